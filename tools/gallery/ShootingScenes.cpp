/*
 * Renders the camera control screen in each of its gallery states, writing a PNG named
 * "shooting-screen-" followed by the state. A Scene bundles one render's camera, scripted
 * behavior, estimator, camera list and sun position. A block first sets fields on the camera and
 * behavior. Scene::render then builds a CameraControlViewController in its navigation stack and
 * passes it to a `prepare` callback, which drives it into its state, for example by starting
 * exposures and feeding frames. The night blocks switch the application theme to the night theme
 * and restore the caller's theme afterwards.
 */
#include "ShootingScenes.h"

#include "GalleryWindow.h"
#include "fixtures/common/NightTheme.h"
#include "fixtures/common/ShootingScreenFakes.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "foundation/ui/ProgressView.h"
#include "foundation/ui/ThemePalette.h"
#include "navigation/ui/NavigationController.h"
#include "shooting/ShootingSession.h"
#include "shooting/ui/CameraControlView.h"
#include "shooting/ui/CameraControlViewController.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace orbiscribe {

namespace {

// Holds references to the logger and theme manager for the screen's list picker and colours. The
// camera, behavior and estimator are fresh objects for each Scene, so no state carries from one
// render to the next.
struct Scene
{
    Scene(Logger &logger_, ThemeManager &themeManager_, const Theme &theme_)
        : logger(logger_)
        , themeManager(themeManager_)
        , theme(theme_)
    {
    }

    Logger &logger;
    ThemeManager &themeManager;
    const Theme &theme;
    test::ListedCameras finder;
    test::IdleSunPosition sun;
    // Shared: the finder's list, the AnyCamera and the screen all refer to this one object, so
    // fields set on scene.camera before render() show on the screen.
    std::shared_ptr<test::ScreenCamera> camera = std::make_shared<test::ScreenCamera>();
    std::shared_ptr<test::ScriptedBehavior> behavior = std::make_shared<test::ScriptedBehavior>();
    std::shared_ptr<test::RecordingEstimator> estimator =
        std::make_shared<test::RecordingEstimator>();

    // Order matters here. The camera is published to `finder` before the controller is built.
    // `prepare` runs only after the screen sits in its window, so whatever it changes is part of
    // the rendered picture.
    bool render(const RenderScene &renderScene, const QString &state,
                const std::function<void(CameraControlViewController &)> &prepare)
    {
        auto any = std::make_shared<AnyCamera>(camera);
        // The session runs the scripted behavior against the same camera, so the behavior->frame()
        // calls in `prepare` advance this screen's series.
        auto session = std::make_shared<ShootingSession>(behavior, any, nullptr);
        finder.cameras.send({camera});
        GalleryWindow window(QString::fromStdString(camera->name()), theme);
        // Pickers the screen opens are ListSelectionViewControllers over string values, built with
        // this Scene's logger and theme manager.
        auto *screen = new CameraControlViewController(
            finder, themeManager, {}, sun, nullptr, estimator, session,
            [this](SelectionListContents<std::string> contents,
                   std::function<void(const std::string &)> select) -> QWidget * {
                return new ListSelectionViewController<std::string>(
                    logger, themeManager, std::move(contents), std::move(select));
            },
            any, "/home/astro/Documents");
        window.contentLayout()->setContentsMargins(0, 0, 0, 0);
        // In its navigation stack, as the router shows it: the title bar carries the "photo"
        // button to the preview (the window is compact).
        auto navigation = navigationScreen(adoptScreen(screen), &themeManager);
        window.contentLayout()->addWidget(navigation.get());
        auto *view = screen->view();
        // The time-of-day row gets a set text and is shown by hand, so every render has the same
        // row.
        view->timeOfDay()->accessory()->setText(QStringLiteral("Astronomical twilight"));
        view->timeOfDay()->show();
        prepare(*screen);
        const bool rendered =
            renderScene(QStringLiteral("shooting-screen-") + state, window, QSize(420, 900));
        return rendered;
    }
};

/// A series of 120 frames with 37 of them taken, as the screen in `theme` shows it.
bool definiteSeriesScene(const RenderScene &render, const QString &state, Logger &logger,
                         ThemeManager &themeManager, const Theme &theme)
{
    // Called twice, once in the default theme and once in the night theme, with the same series,
    // so only the colours differ.
    Scene scene{logger, themeManager, theme};
    scene.behavior->images = ImagesToTake::defined(120);
    scene.behavior->seconds = 35;
    scene.behavior->name = "m31";
    return scene.render(render, state, [&](auto &screen) {
        // Exposures start before any frame is fed, so the 37 frame() calls count toward the
        // series.
        screen.startExposures();
        for (int frame = 0; frame < 37; ++frame)
            scene.behavior->frame();
        auto *info = screen.view()->exposureInformation();
        // The bar and the remaining-time text are set directly; 37 of 120 gives a fraction of
        // about 0.308.
        info->progress()->setProgress(37.0f / 120.0f);
        info->estimatedTimeRemaining()->setText(QStringLiteral("About 48 minutes remaining"));
    });
}

} // namespace

// Each block builds its own Scene, so camera and behavior settings never carry over. `ok` turns
// false if any render fails, yet all of them still run.
bool shootingScenes(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                    const Theme &theme)
{
    bool ok = true;
    {
        Scene scene{logger, themeManager, theme};
        scene.behavior->images = ImagesToTake::defined(120);
        scene.behavior->seconds = 35;
        scene.behavior->name = "m31";
        ok &= scene.render(render, QStringLiteral("idle"), [](auto &) {});
    }
    {
        Scene scene{logger, themeManager, theme};
        // A 180 s bulb exposure, with the exposure mode list offering M and Bulb, for a series of
        // 40 frames.
        scene.camera->bulb = true;
        scene.camera->bulbSeconds = 180;
        scene.camera->exposureMode = test::propertyList(0x500e, {"M", "Bulb"}, 1);
        scene.behavior->images = ImagesToTake::defined(40);
        scene.behavior->seconds = 185;
        scene.behavior->name = "orion";
        ok &= scene.render(render, QStringLiteral("bulb"), [](auto &) {});
    }
    ok &= definiteSeriesScene(render, QStringLiteral("exposing-definite"), logger, themeManager,
                              theme);
    {
        // The same series in the night theme, as the photographer keeps it in the field.
        ThemeManager nightManager(nullptr);
        nightManager.assignTheme(test::nightTheme());
        applyApplicationTheme(nightManager.theme());
        ok &= definiteSeriesScene(render, QStringLiteral("exposing-definite-night"), logger,
                                  nightManager, nightManager.theme());
        applyApplicationTheme(theme);
    }
    {
        Scene scene{logger, themeManager, theme};
        // An indefinite series fed 212 frames, so the screen runs with no end count.
        scene.behavior->images = ImagesToTake::indefinite();
        scene.behavior->seconds = 10;
        scene.behavior->name = "meteors";
        ok &= scene.render(render, QStringLiteral("exposing-indefinite"), [&](auto &screen) {
            screen.startExposures();
            for (int frame = 0; frame < 212; ++frame)
                scene.behavior->frame();
        });
    }
    {
        // Documents full, the private folder over its quota after 40 frames: the screen counts
        // where the frames wait, and those in memory only are lost if the program ends.
        Scene scene{logger, themeManager, theme};
        scene.behavior->images = ImagesToTake::defined(120);
        scene.behavior->seconds = 35;
        scene.behavior->name = "m31";
        ok &= scene.render(render, QStringLiteral("unsaved-frames"), [&](auto &screen) {
            screen.startExposures();
            for (int frame = 0; frame < 65; ++frame)
                scene.behavior->frame();
            // After 65 frames the behavior reports its unsaved frames: 1 on the card, 35 held in
            // the folder given as keptIn, 9 in memory only and none lost, each group with its
            // cause.
            scene.behavior->unsaved->send(
                {.onCard = 1,
                 .held = 35,
                 .inMemoryOnly = 9,
                 .lost = 0,
                 .cause = "the disk is full",
                 .keptIn = "/home/astro/.config/orbiscribe/held-frames",
                 .inMemoryCause = "your disk quota is used up"});
        });
    }
    {
        // At night: a collection name too long for the file names of the frames' disk, refused
        // as it is typed, and the camera's aperture not known since the camera stayed busy.
        ThemeManager nightManager(nullptr);
        nightManager.assignTheme(test::nightTheme());
        applyApplicationTheme(nightManager.theme());
        {
            Scene scene{logger, nightManager, nightManager.theme()};
            scene.behavior->images = ImagesToTake::defined(120);
            scene.behavior->seconds = 35;
            scene.behavior->name = "m31";
            ok &= scene.render(render, QStringLiteral("collection-name-too-long-night"),
                               [](auto &screen) {
                                   // In Qt, setText alone does not emit textEdited. The signal is
                                   // therefore emitted by hand so the screen checks the name as if
                                   // it had been typed.
                                   auto *field = screen.view()
                                                     ->collectionName()
                                                     ->accessory()
                                                     ->documentNameField();
                                   const QString name =
                                       QStringLiteral("Andromeda Galaxy M31 ").repeated(12);
                                   field->setText(name);
                                   emit field->textEdited(name);
                               });
        }
        {
            Scene scene{logger, nightManager, nightManager.theme()};
            // Only the f-number is marked as not read; every other camera value stays as
            // ScreenCamera gives it.
            scene.camera->fNumber->valueNotRead = true;
            scene.behavior->images = ImagesToTake::defined(120);
            scene.behavior->seconds = 35;
            scene.behavior->name = "m31";
            ok &= scene.render(render, QStringLiteral("waiting-for-camera-night"), [](auto &) {});
        }
        // Restores the caller's theme after both night scenes, before the next block builds its
        // Scene with `themeManager`.
        applyApplicationTheme(theme);
    }
    {
        Scene scene{logger, themeManager, theme};
        // A flat battery and a three-frame series. One good frame followed by one failed frame
        // drive the screen into its error state.
        scene.camera->battery = 0;
        scene.behavior->images = ImagesToTake::defined(3);
        ok &= scene.render(render, QStringLiteral("error"), [&](auto &screen) {
            screen.startExposures();
            scene.behavior->frame();
            scene.behavior->failedFrame();
        });
    }
    return ok;
}

} // namespace orbiscribe
