// The program's own page on giving it access to USB cameras, opened in place of a settings page.
#pragma once

#include "foundation/URLOpener.h"

#include <QPointer>

#include <memory>

class QDialog;

namespace orbiscribe {

class ThemeManager;

/// Shows the page in a window of its own over the active window, once: opening it again brings
/// the open one forward. Closed, it gives the keyboard back to the control it was opened from.
/// Main thread.
class PermissionsHelp final : public URLOpener
{
public:
    explicit PermissionsHelp(std::shared_ptr<ThemeManager> themeManager);
    ~PermissionsHelp() override;

    void openSettings() override;
    /// The page's Markdown, compiled into the program.
    static QString markdown();
    QDialog *window() const { return window_; }

private:
    std::shared_ptr<ThemeManager> themeManager_;
    QPointer<QDialog> window_;
};

} // namespace orbiscribe
