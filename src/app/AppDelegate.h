// The program's delegate: owns the container, finishes launching and shapes the menu.
#pragma once

#include "app/LaunchOptions.h"

#include <QObject>

#include <functional>

#include <memory>

class QMenuBar;
class QWidget;

namespace orbiscribe {

class Container;

/// One for the process; main thread.
class AppDelegate final : public QObject
{
    Q_OBJECT

public:
    explicit AppDelegate(LaunchOptions options, QObject *parent = nullptr);
    ~AppDelegate() override;

    const LaunchOptions &options() const { return options_; }
    /// Built on first use and kept for the delegate's life.
    Container &container();

    /// Nothing is loaded from outside the program: updates come with the system's packages.
    bool didFinishLaunching();
    /// The application menu: About (when a handler is given), Check for Updates... right after
    /// it, then Quit. No Format, Services or Toolbar menus.
    void buildMenu(QMenuBar &menuBar, std::function<void()> showAbout);
    /// Says that updates come with the package; checks nothing and loads nothing.
    void checkForUpdates(QWidget *parent);

private:
    LaunchOptions options_;
    std::unique_ptr<Container> container_;
};

} // namespace orbiscribe
