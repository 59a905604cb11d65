// Opens the program's help on giving it access to cameras.
#pragma once

namespace orbiscribe {

/// There is no per-program settings page on Linux desktops: openSettings shows the program's own
/// page on camera permissions instead, and returns without waiting.
class URLOpener
{
public:
    virtual ~URLOpener() = default;

    virtual void openSettings() = 0;
};

} // namespace orbiscribe
