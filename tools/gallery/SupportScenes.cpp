/*
 * Renders the support screens (settings, theme editor, about, documentation, log viewer and tip
 * jar) first in the caller's theme and then again in a night theme. Every screen goes through
 * renderScreen, which wraps it in a NavigationController with large titles inside a GalleryWindow
 * of the scene's size. It then runs an optional `prepare` callback on the framed screen before
 * rendering. renderScreenWithFocus does the same with the window shown and active, so a keyboard
 * focus mark can be drawn. Recording and scripted test doubles, a FakeClock and a ManualQueue let
 * each scene push its screen into a set state.
 */
#include "SupportScenes.h"

#include "GalleryWindow.h"
#include "fixtures/common/FakeTipJar.h"
#include "fixtures/common/NightTheme.h"
#include "fixtures/common/RecordingRouter.h"
#include "fixtures/common/ScriptedPaymentBackend.h"
#include "foundation/LogRecorder.h"
#include "foundation/Settings.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/ThemePalette.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "support/ui/AboutAppViewController.h"
#include "support/ui/DocumentationViewController.h"
#include "support/ui/LogView.h"
#include "support/ui/LogViewModel.h"
#include "support/ui/SettingsViewController.h"
#include "support/ui/ThemeViewController.h"
#include "support/ui/TipJarViewController.h"

#include <QApplication>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <functional>
#include <sstream>

namespace orbiscribe {

namespace {

/// Puts the screen in its navigation stack, with the large title, filling `window`.
void frameScreen(GalleryWindow &window, ThemeManager &themeManager, QWidget *screen, QSize size)
{
    // Margins are zeroed so the navigation controller fills the window; the window is then resized
    // to the scene's size.
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    auto *navigation = new NavigationController(adoptScreen(screen), &themeManager);
    navigation->setPrefersLargeTitles(true);
    // addWidget makes the window the navigation controller's parent, so it is destroyed together
    // with the window.
    window.contentLayout()->addWidget(navigation);
    window.resize(size);
}

/// A red-on-black palette, as a photographer keeps it to save night vision.
/// The screen in its navigation stack, with the large title, in a window frame.
bool renderScreen(const RenderScene &render, ThemeManager &themeManager, const QString &name,
                  QWidget *screen, QSize size, const std::function<void()> &prepare = {})
{
    // The window takes its title from the screen and its colours from themeManager's current
    // theme, so the night manager gives a night window as well.
    GalleryWindow window(screen->windowTitle(), themeManager.theme());
    frameScreen(window, themeManager, screen, size);
    // `prepare` runs after framing, so whatever it sends reaches a screen already placed in its
    // window.
    if (prepare)
        prepare();
    return render(name, window, size);
}

/// As renderScreen, the window active and `focus()` (a control of the screen) given keyboard
/// focus as Tab gives it, so that its mark shows.
bool renderScreenWithFocus(const RenderScene &render, ThemeManager &themeManager,
                           const QString &name, QWidget *screen, QSize size,
                           const std::function<void()> &prepare,
                           const std::function<QWidget *()> &focus)
{
    // `prepare` and `focus` are called without an emptiness check, so both must be set; calling an
    // empty std::function throws std::bad_function_call.
    GalleryWindow window(screen->windowTitle(), themeManager.theme());
    frameScreen(window, themeManager, screen, size);
    prepare();
    // Shown off screen so the window can become the active one. The focus mark needs a shown,
    // active window, and processEvents lets the focus change paint before the render.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::setActiveWindow(&window);
    focus()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    return render(name, window, size);
}

bool settingsScenes(const RenderScene &render, ThemeManager &themeManager)
{
    // One router and one backend serve both settings scenes; paymentsAllowed is set before each
    // controller is built.
    test::RecordingRouter router;
    test::ScriptedPaymentBackend backend;
    bool ok = true;
    {
        Settings settings;
        backend.paymentsAllowed = false;
        ok &= renderScreen(render, themeManager, QStringLiteral("settings-default"),
                           new SettingsViewController(router, settings, themeManager, backend),
                           QSize(380, 560));
    }
    {
        // With these flags on and payments allowed, the window is 700 high instead of 560.
        Settings settings;
        settings.showFeatureFlags = true;
        settings.showTipJar = true;
        settings.enableImageAlignment = true;
        settings.drawDetectedStars = true;
        backend.paymentsAllowed = true;
        ok &= renderScreen(render, themeManager, QStringLiteral("settings-feature-flags"),
                           new SettingsViewController(router, settings, themeManager, backend),
                           QSize(380, 700));
    }
    return ok;
}

// Renders the log viewer from one LogRecorder in several states: empty, then after six messages at
// debug level and at warning level. Only when `suffix` is empty does it also render with a text
// that matches no message. `suffix` is appended to every name, so the night pass writes, for
// example, log-viewer-empty-night.
bool logScenes(const RenderScene &render, ThemeManager &themeManager, const QString &suffix)
{
    ManualQueue mainQueue;
    // The recorder works through this OperationQueue on top of mainQueue. Nothing posted there
    // reaches a view until a `prepare` callback calls mainQueue.runAll().
    OperationQueue operationQueue("kMainQueue", mainQueue);
    std::ostringstream sink;
    using namespace std::chrono;
    system_clock::time_point when = sys_days{year{2026} / December / 13} + hours{22} + minutes{14};
    // Each time the recorder asks for the time, the lambda adds 7 s to `when` and returns it, so
    // consecutive messages are 7 s apart and each run gives the same times.
    LogRecorder recorder(
        operationQueue, [&when] { return when += seconds{7}; }, sink);
    bool ok = true;
    {
        // Built before any message is recorded, so it shows the empty log.
        LogViewModel model(recorder, "", LogLevel::debug, mainQueue);
        ok &= renderScreen(render, themeManager, QStringLiteral("log-viewer-empty") + suffix,
                           new LogView(model, themeManager), QSize(520, 420),
                           [&mainQueue] { mainQueue.runAll(); });
    }
    // Six messages: four debug, one warning and one error. The models built after this point see
    // all of them.
    recorder.debug("Found camera \"Nikon Z 6\" on USB bus 3, device 7");
    recorder.debug("Session opened; 142 properties read");
    recorder.warning("Camera battery at 18%: the series may end early");
    recorder.debug("Exposure 12 of 40 saved as img_000012.NEF (24.6 MB)");
    recorder.error("Download of frame 13 failed: the camera went away mid-transfer; "
                   "the 12 frames already saved are kept");
    recorder.debug("Camera reconnected after 4 s; the series goes on with frame 13");
    {
        LogViewModel model(recorder, "", LogLevel::debug, mainQueue);
        ok &= renderScreen(render, themeManager, QStringLiteral("log-viewer-messages") + suffix,
                           new LogView(model, themeManager), QSize(520, 560),
                           [&mainQueue] { mainQueue.runAll(); });
    }
    {
        // Warning chosen, and keyboard focus on the Debug switch beside it.
        LogViewModel model(recorder, "", LogLevel::warning, mainQueue);
        auto *view = new LogView(model, themeManager);
        // `focus` returns the Debug level button, which takes Tab focus only after `prepare` has
        // drained the queue.
        ok &= renderScreenWithFocus(
            render, themeManager, QStringLiteral("log-viewer-warning-focus") + suffix, view,
            QSize(520, 420), [&mainQueue] { mainQueue.runAll(); },
            [view] { return view->levelButton(LogLevel::debug); });
    }
    // The night pass stops here, so the no-match scene is rendered only once, in the default
    // theme.
    if (!suffix.isEmpty())
        return ok;
    {
        // The text "focus" appears in none of the six messages, which gives the no-match render.
        LogViewModel model(recorder, "focus", LogLevel::warning, mainQueue);
        ok &= renderScreen(render, themeManager, QStringLiteral("log-viewer-no-match"),
                           new LogView(model, themeManager), QSize(520, 380),
                           [&mainQueue] { mainQueue.runAll(); });
    }
    return ok;
}

bool tipJarScenes(const RenderScene &render, ThemeManager &themeManager)
{
    bool ok = true;
    FakeClock clock;
    // Sends the same four offers to each manager, so all three tip jar scenes show one offer list.
    auto offer = [](test::FakeTipJarManager &manager) {
        manager.tips.send({std::make_shared<test::FixedTip>("\U0001F642 Small tip", "0.99"),
                           std::make_shared<test::FixedTip>("\u263A\uFE0F Medium tip", "1.99"),
                           std::make_shared<test::FixedTip>("\U0001F970 Large tip", "4.99"),
                           std::make_shared<test::FixedTip>("\U0001F60D Giant tip", "9.99")});
    };
    {
        test::FakeTipJarManager manager;
        offer(manager);
        // Two earlier tips in two locales, as the record the first scene shows.
        manager.record = {Tip{*Decimal::parse("2.98"), Locale{"en_US"}},
                          Tip{*Decimal::parse("1.09"), Locale{"de_DE"}}};
        ok &= renderScreen(render, themeManager, QStringLiteral("tip-jar-offers"),
                           new TipJarViewController(themeManager, manager, clock.timerFactory()),
                           QSize(420, 420));
    }
    {
        test::FakeTipJarManager manager;
        offer(manager);
        auto *screen = new TipJarViewController(themeManager, manager, clock.timerFactory());
        ok &= renderScreen(render, themeManager, QStringLiteral("tip-jar-error"), screen,
                           QSize(420, 420), [&manager] {
                               // The failure is sent in `prepare`, after the screen is framed, so
                               // the screen receives it as a purchase result.
                               manager.results.send(std::unexpected(
                                   PurchaseError::unableToPurchase("Unable to purchase")));
                           });
    }
    {
        test::FakeTipJarManager manager;
        offer(manager);
        auto *screen = new TipJarViewController(themeManager, manager, clock.timerFactory());
        ok &= renderScreen(render, themeManager, QStringLiteral("tip-jar-thanks"), screen,
                           QSize(420, 420), [&manager, &clock] {
                               const Tip tip{*Decimal::parse("1.99"), Locale{"en_US"}};
                               // The record is set before the success result is sent. The shared
                               // clock then moves 0.6 s, so timers made by clock.timerFactory()
                               // that fall due by then fire before the render.
                               manager.record = {tip};
                               manager.results.send(tip);
                               clock.advance(0.6);
                           });
    }
    return ok;
}

} // namespace

bool supportScenes(const RenderScene &render, ThemeManager &themeManager, const Theme &theme)
{
    // Every support scene runs in the caller's theme first and then the night set follows; `ok`
    // ends false if any PNG failed.
    bool ok = settingsScenes(render, themeManager);
    ok &= renderScreen(render, themeManager, QStringLiteral("theme-editor"),
                       new ThemeViewController(themeManager), QSize(420, 520));
    using namespace std::chrono;
    // The date oracle returns a constant, so the about page gets the same date on every run.
    const DateOracle today = [] { return sys_days{year{2026} / December / 13} + hours{22}; };
    ok &= renderScreen(render, themeManager, QStringLiteral("about"),
                       new AboutAppViewController(themeManager, "0.1.0", "412", today),
                       QSize(460, 760));
    ok &= renderScreen(
        render, themeManager, QStringLiteral("documentation-external-camera"),
        new DocumentationViewController(Documentation::useExternalCamera, themeManager),
        QSize(520, 760));
    ok &= logScenes(render, themeManager, QString());
    ok &= tipJarScenes(render, themeManager);

    // The same screens in a night palette: dark, red, and still legible. A theme manager of their
    // own, so the change reaches only them and not the screens earlier scenes left behind.
    ThemeManager nightManager(nullptr);
    // assignTheme loads the night theme into nightManager, and applyApplicationTheme sets the
    // application-wide style to it for these renders.
    nightManager.assignTheme(test::nightTheme());
    applyApplicationTheme(nightManager.theme());
    {
        test::RecordingRouter router;
        test::ScriptedPaymentBackend backend;
        Settings settings;
        // Only the feature flags are on for the night settings scene, which is rendered 620 high.
        settings.showFeatureFlags = true;
        ok &= renderScreen(render, nightManager, QStringLiteral("settings-night"),
                           new SettingsViewController(router, settings, nightManager, backend),
                           QSize(380, 620));
    }
    ok &= renderScreen(render, nightManager, QStringLiteral("theme-editor-night"),
                       new ThemeViewController(nightManager), QSize(420, 520));
    ok &= renderScreen(
        render, nightManager, QStringLiteral("about-documentation-night"),
        new DocumentationViewController(Documentation::useExternalCamera, nightManager),
        QSize(520, 620));
    // The log viewer again, each name with the "-night" suffix and without the no-match scene.
    ok &= logScenes(render, nightManager, QStringLiteral("-night"));
    // Puts back the caller's theme so later scenes render in it.
    applyApplicationTheme(theme);
    return ok;
}

} // namespace orbiscribe
