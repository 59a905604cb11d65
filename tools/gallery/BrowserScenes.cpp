// Gallery scenes of the exposure browser and the save-location screen, over a Documents folder
// of generated star-field frames.
#include "BrowserScenes.h"

#include "fixtures/starfield/StarField.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LayoutHelpers.h"
#include "library/ThumbnailService.h"
#include "library/ui/ImageBrowserViewController.h"
#include "library/ui/SaveLocationViewController.h"
#include "library_ui/LibraryScreenTesting.h"
#include "navigation/ui/NavigationController.h"

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <opencv2/imgcodecs.hpp>

#include <filesystem>

namespace orbiscribe {

namespace {

namespace fs = std::filesystem;

/// A night's folder: calibration folders and a series of drifting star-field frames.
void writeNight(const fs::path &documents)
{
    // Four subfolders. Darks stays empty and serves the empty-browser scene; Stacks is a
    // save-location start.
    for (const char *folder : {"Darks", "Flats", "M42 Orion Nebula", "Stacks"})
        fs::create_directories(documents / folder);
    // Frames of 600 by 400 with 140 stars kept 40 pixels from the edges, each with a FWHM of 2.6.
    test::StarFieldOptions options;
    options.width = 600;
    options.height = 400;
    options.starCount = 140;
    options.margin = 40;
    options.fwhm = 2.6;
    const test::StarField sky(options);
    // Frame n is rendered with 0.002·n, an offset of (3n, 1.5n) and seed n. For example, frame 4
    // uses 0.008, (12, 6) and seed 4.
    for (int frame = 1; frame <= 9; ++frame) {
        const auto rendered = sky.renderFrame(0.002 * frame, {3.0 * frame, 1.5 * frame},
                                              static_cast<unsigned>(frame));
        cv::Mat bgr8;
        // Scaled by 255 into 8-bit, with saturation, so source values from 0 to 1 fill the range
        // from 0 to 255.
        rendered.pixels.convertTo(bgr8, CV_8U, 255.0);
        char name[32];
        // Zero-padded to six digits, e.g. frame 7 becomes "m42_000007.png".
        std::snprintf(name, sizeof name, "m42_%06d.png", frame);
        cv::imwrite((documents / "M42 Orion Nebula" / name).string(), bgr8);
        // The first three frames are also written to the Documents root, so the top-level scene
        // shows loose images beside the folders.
        if (frame <= 3)
            cv::imwrite((documents / name).string(), bgr8);
    }
}

/// The program's own file services over a generated night, with real thumbnails.
struct Library
{
    test::DocumentsFixture files;
    // Refers into the fixture, which is declared first and so is built before this reference and
    // the thumbnail service.
    fs::path &documents = files.documents;
    std::shared_ptr<InMemoryCacheThumbnailService> thumbnails =
        std::make_shared<InMemoryCacheThumbnailService>(files.workQueue, files.mainQueue);

    // The night is written at construction, before any screen reads the folders.
    Library() { writeNight(documents); }

    void settle() { files.settle(); }
};

std::shared_ptr<ImageBrowserViewController> makeBrowser(Library &library, Logger &logger,
                                                        ThemeManager &themeManager,
                                                        std::optional<fs::path> url)
{
    return adoptWidget(new ImageBrowserViewController(
        library.thumbnails, themeManager, library.files.reader, library.files.writer, {}, logger,
        library.files.fileManager, library.files.workQueue, library.files.mainQueue,
        std::move(url), [](const fs::path &) { return Screen(); },
        [](const fs::path &) { return Screen(); }));
}

// The library is a local, so the generated folders and services outlive the render call. A given
// folder is made absolute under the generated Documents; nullopt is passed through unchanged.
bool browserScene(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                  const Theme &theme, const QString &name, std::optional<fs::path> folder,
                  const std::function<void(ImageBrowserViewController &)> &prepare)
{
    Library library;
    if (folder)
        folder = library.documents / *folder;
    auto browser = makeBrowser(library, logger, themeManager, folder);
    // A raw pointer is kept for prepare, because the shared pointer is handed to the navigation
    // controller.
    auto *screen = browser.get();
    GalleryWindow window(QStringLiteral("Orbiscribe"), theme);
    auto *navigation = new NavigationController(browser, &themeManager);
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(navigation);
    window.resize(760, 620);
    // The window is shown without appearing on the desktop; processEvents handles the show and
    // layout before the queues settle.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    layoutIfNeeded(window);
    // Settling before prepare lets the listing and thumbnails load. Settling again after it lets
    // prepare's moves take effect before rendering.
    library.settle();
    if (prepare)
        prepare(*screen);
    library.settle();
    return render(name, window, QSize(760, 620));
}

bool saveLocationScene(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                       const Theme &theme, const QString &name, const std::string &start,
                       SaveLocationViewController::Mode mode, const QString &typed)
{
    Library library;
    GalleryWindow window(QStringLiteral("Save location"), theme);
    // Created without a parent; adding it to the content layout makes the window its owner.
    auto *screen =
        new SaveLocationViewController(logger, library.files.reader, library.files.writer,
                                       themeManager, library.thumbnails, start, {});
    // The mode is set first and then applied with updateForMode, before the screen is shown.
    screen->setMode(std::move(mode));
    screen->updateForMode();
    window.contentLayout()->setContentsMargins(0, 0, 0, 0);
    window.contentLayout()->addWidget(screen);
    window.resize(440, 400);
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.show();
    QApplication::processEvents();
    library.settle();
    // A null string means nothing is typed; an empty but non-null string would still be typed.
    if (!typed.isNull()) {
        screen->prefixField()->setText(typed);
        // The edit handler is called directly after the text is set.
        screen->didEditPrefixField();
    }
    library.settle();
    return render(name, window, QSize(440, 400));
}

} // namespace

// Each scene runs even after an earlier one fails; &= makes the result false if any scene failed.
bool browserScenes(const RenderScene &render, Logger &logger, ThemeManager &themeManager,
                   const Theme &theme)
{
    bool ok = true;
    ok &= browserScene(render, logger, themeManager, theme, QStringLiteral("browser-documents"),
                       std::nullopt, {});
    ok &= browserScene(render, logger, themeManager, theme, QStringLiteral("browser-series"),
                       fs::path("M42 Orion Nebula"), {});
    ok &= browserScene(render, logger, themeManager, theme, QStringLiteral("browser-editing"),
                       fs::path("M42 Orion Nebula"), [](ImageBrowserViewController &browser) {
                           browser.moveToNext();
                           browser.selectNext();
                           browser.selectNext();
                       });
    ok &= browserScene(render, logger, themeManager, theme, QStringLiteral("browser-empty"),
                       fs::path("Darks"), {});
    ok &= saveLocationScene(render, logger, themeManager, theme,
                            QStringLiteral("save-location-template"), "M42 Orion Nebula/m42",
                            SaveLocationViewController::Template{}, QString());
    ok &= saveLocationScene(
        render, logger, themeManager, theme, QStringLiteral("save-location-individual"), "",
        SaveLocationViewController::Individual{"png"}, QStringLiteral("m42-stack"));
    // Starts in Stacks with a typed prefix that climbs out with "../".
    ok &= saveLocationScene(
        render, logger, themeManager, theme, QStringLiteral("save-location-refused"), "Stacks/m42",
        SaveLocationViewController::Individual{"png"}, QStringLiteral("../m42"));
    return ok;
}

} // namespace orbiscribe
