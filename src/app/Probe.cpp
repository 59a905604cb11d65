// Polls the window's state on the event loop and reports each change once.
#include "app/Probe.h"

#include "app/SceneDelegate.h"
#include "foundation/LogRecorder.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "navigation/ui/SidebarView.h"
#include "shooting/ui/ZeroCamerasView.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace orbiscribe {

// Both children are parented to the probe and go with it. The timer reports every 50 ms, and the
// notifier calls readCommand whenever standard input has data or has reached its end.
Probe::Probe(SceneDelegate &scene, LogRecorder &logRecorder, QObject *parent)
    : QObject(parent)
    , scene_(scene)
    , logRecorder_(logRecorder)
    , timer_(new QTimer(this))
    , input_(new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this))
{
    connect(timer_, &QTimer::timeout, this, &Probe::report);
    // The state is polled, not signalled, so a state that comes and goes within one 50 ms tick is
    // never printed.
    timer_->start(50);
    connect(input_, &QSocketNotifier::activated, this, &Probe::readCommand);
}

void Probe::print(const QString &what, const QString &state, QString &last)
{
    // Each last-seen field starts empty, and an empty QString equals a null one. So an empty
    // sidebar, column, card or notice is not printed until something else was shown there before
    // it.
    if (state == last)
        return;
    last = state;
    std::printf("probe: %s %s\n", qPrintable(what), qPrintable(state));
    // Flushed at once, because standard output into a pipe is buffered and the test reads it while
    // the program runs.
    std::fflush(stdout);
}

void Probe::report()
{
    QMainWindow *window = scene_.window();
    // A hidden or absent window reads as "(none)", which differs from the empty start, so it
    // prints on the first tick.
    print(QStringLiteral("window"),
          window && window->isVisible() ? window->windowTitle() : QStringLiteral("(none)"), window_);

    QStringList entries;
    if (SidebarView *sidebar = scene_.sidebarView())
        for (const auto *row : sidebar->rows())
            entries << row->text();
    print(QStringLiteral("sidebar"), entries.join(QStringLiteral(" | ")), sidebar_);

    QString column;
    QString card;
    if (auto *splitView = scene_.splitViewController()) {
        const Screen screen = splitView->viewController(SplitViewColumn::supplementary);
        if (auto *navigation = qobject_cast<NavigationController *>(screen.get())) {
            column = navigation->title();
            auto *noCamera = qobject_cast<ZeroCamerasView *>(navigation->topViewController());
            if (noCamera && noCamera->viewData())
                card = noCamera->titleLabel()->text();
        }
    }
    print(QStringLiteral("supplementary"), column, supplementary_);
    print(QStringLiteral("card"), card, card_);
    const auto *held = window ? window->findChild<QLabel *>(QStringLiteral("heldFramesNotice"))
                              : nullptr;
    print(QStringLiteral("heldFrames"), held ? held->text() : QString(), heldFrames_);
}

void Probe::readCommand()
{
    char buffer[256];
    const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
    // Up to 256 bytes are read per wakeup, and "quit\n" trims to "quit". A read of 0 (end of
    // input) or -1 falls through to quitting too. Any other text is ignored, including several
    // lines that arrive in one read.
    const QString command = count > 0 ? QString::fromUtf8(buffer, int(count)).trimmed() : QString();
    if (count > 0 && command != QStringLiteral("quit"))
        return;
    // Disabled first: at end of input the descriptor stays readable, and the notifier would keep
    // firing.
    input_->setEnabled(false);
    // One last report, so that the final state comes before the error count.
    report();
    const auto messages = logRecorder_.messages();
    const auto errors = std::ranges::count_if(
        messages, [](const auto &message) { return message.level == LogLevel::error; });
    std::printf("probe: errors %ld\n", static_cast<long>(errors));
    std::fflush(stdout);
    QApplication::closeAllWindows();
    QApplication::quit();
}

} // namespace orbiscribe
