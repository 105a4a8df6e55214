#pragma once
// The rule for names on a server that hands out links: a name made from a
// pattern with a counter or a date never replaces a file already there (a
// link given out earlier must keep showing its picture), so "-1", "-2", …
// go before the extension until a name is free. A fixed name keeps
// replacing. The same walk serves every target that stores under a name.
#include <QString>
#include <functional>

namespace pictorum {

// Whether names made from pattern must not replace existing files: it holds
// "%n" or "%d" (any letter case).
bool PatternKeepsNames(const QString &pattern);

// name with "-<n>" before its extension ("shot-7.jpg", 2 → "shot-7-2.jpg");
// n == 0 gives name. The extension is a last ".xyz" of letters and digits
// holding a letter (a date's ".2009_9-05-07" is none).
QString NameWithSuffix(const QString &name, int n);

// How one upload names its remote copy.
struct RemoteNaming {
    // The name made from the pattern, recorded before the first try.
    QString planned;
    // PatternKeepsNames of the pattern.
    bool keepExisting = false;
    // The name an earlier try of the same upload began to store under (it
    // may hold a part of the file): used again, as it is this upload's own.
    QString claimed;
    // Called with the chosen name just before the store begins, so a retry
    // after a kill finds it (see claimed).
    std::function<void(const QString &name)> onClaim;
};

// What a look at one remote name found.
enum class RemoteProbe {
    Free,     // no file of that name
    Same,     // a file with exactly the local content: this upload's own
    Other,    // a file of another content
    Failed,   // the look itself failed (reason given by the caller)
};

// What a store under a chosen name did.
enum class RemoteStore {
    Stored,
    Taken,    // another client took the name first (a conditional store refused)
    Failed,
};

struct PlacedName {
    enum class Outcome { Stored, AlreadyThere, Failed };
    Outcome outcome = Outcome::Failed;
    QString name;
};

// Longest walk of "-n" names before giving up.
inline constexpr int kRemoteNameTries = 1000;

// Chooses the name and stores: the claimed name first when there is one;
// with keepExisting the walk planned, planned-1, … stops at the first name
// that is free (stored there) or holds the same content (counts as done);
// without, the planned name is stored (replacing). probe is asked only when
// the name matters.
PlacedName PlaceUnderFreeName(const RemoteNaming &naming,
                              const std::function<RemoteProbe(const QString &)> &probe,
                              const std::function<RemoteStore(const QString &)> &store);

} // namespace pictorum
