# bash completion for pictorum. The names --grab takes come from the
# program itself (its --help), so every capture it knows is offered.
_pictorum()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
    case $prev in
    --grab)
        local names
        names=$("${COMP_WORDS[0]}" --help 2>/dev/null | sed -n 's/.*NAME is one of: //p' | tr -d ',')
        COMPREPLY=($(compgen -W "$names" -- "$cur"))
        return
        ;;
    -p)
        COMPREPLY=($(compgen -d -- "$cur"))
        return
        ;;
    esac
    COMPREPLY=($(compgen -W '-h -p --grab --wait --help --version' -- "$cur"))
}
complete -F _pictorum pictorum
