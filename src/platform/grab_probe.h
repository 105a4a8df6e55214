#pragma once
// Asks the desktop whether another program already holds a key combination
// (a passive key grab), so the settings dialog can warn before the user
// relies on it. Nothing is grabbed for longer than the question takes.
#include <memory>

namespace pictorum {

class IGrabProbe {
public:
    virtual ~IGrabProbe() = default;
    // True when another client has grabbed the combination of a shortcut
    // value; false when it is free, when the value is 0 or its key unknown,
    // and when the desktop cannot be asked.
    virtual bool heldByAnotherClient(int shortcut) = 0;
};

// The X11 probe; needs a display (a probe that always answers false
// without one).
std::unique_ptr<IGrabProbe> createGrabProbe();

} // namespace pictorum
