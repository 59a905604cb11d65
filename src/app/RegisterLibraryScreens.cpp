// The exposure library's screens: the image viewer, the exposure browser and the save-location
// screen with the two factories other screens open it through.
#include "app/CompositionRoot.h"
#include "foundation/Logger.h"
#include "foundation/ThemeManager.h"
#include "library/FileManager.h"
#include "library/FileReader.h"
#include "library/FileWriter.h"
#include "library/ImageLoader.h"
#include "library/ThumbnailService.h"
#include "library/ui/ImageBrowserViewController.h"
#include "library/ui/ImageViewController.h"
#include "library/ui/SaveLocationViewController.h"
#include "navigation/Router.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/OperationQueue.h"

#include <filesystem>
#include <optional>

namespace orbiscribe {

namespace {

using Path = std::filesystem::path;

// Builds one browser: with no url for the default browser, or with a folder. Its two displayers
// resolve through the container, not through r, so they can run long after this resolution has
// finished; the container must outlive the browser.
std::shared_ptr<ImageBrowserViewController> makeBrowser(Container &container, Resolver &r,
                                                        std::optional<Path> url)
{
    Container *c = &container;
    // Each factory returns the screen itself; the browser pushes it onto its own stack.
    auto imageDisplayer = [c](const Path &file) -> Screen {
        // An image opened from the browser gets a fresh viewer from the Path registration below.
        return Resolver(*c).require<ImageViewController, Path>(file);
    };
    auto directoryDisplayer = [c](const Path &folder) -> Screen {
        // A folder opened from the browser resolves this same factory again, so each nested folder
        // is a new browser with its own drop queue.
        return Resolver(*c).require<ImageBrowserViewController, Path>(folder);
    };
    // Each browser makes its own work queue for drops, while the main queue is the container's one
    // named kMainQueue.
    return adoptWidget(new ImageBrowserViewController(
        r.require<ThumbnailService>(), *r.require<ThemeManager>(), r.require<FileReader>(),
        r.require<FileWriter>(), r.resolve<Router>(), *r.require<Logger>(),
        r.require<FileManager>(), makeWorkQueue("com.tarnwik.umbravigil.imageBrowserDrops"),
        r.requireNamed<OperationQueue>(kMainQueue), std::move(url), imageDisplayer,
        directoryDisplayer));
}

} // namespace

// Services are keyed by type and argument types. The browser is registered twice, and which
// factory runs depends on whether the caller passes a Path.
void registerLibraryScreens(Container &container)
{
    // The viewer is built on each resolve, with the file it shows.
    container.registerService<ImageViewController, Path>([](Resolver &r, Path url) {
        return adoptWidget(new ImageViewController(std::move(url), r.require<ImageLoader>(),
                                                   *r.require<ThemeManager>()));
    });

    Container *c = &container;
    // The Documents folder's browser, and the browser of one folder.
    container.registerService<ImageBrowserViewController>(
        [c](Resolver &r) { return makeBrowser(*c, r, std::nullopt); });
    container.registerService<ImageBrowserViewController, Path>(
        [c](Resolver &r, Path url) { return makeBrowser(*c, r, std::move(url)); });

    using OnSelect = SaveLocationViewController::OnSelect;
    container.registerService<SaveLocationViewController, std::string, OnSelect>(
        [](Resolver &r, std::string startLocation, OnSelect onSelect) {
            return adoptWidget(new SaveLocationViewController(
                *r.require<Logger>(), r.require<FileReader>(), r.require<FileWriter>(),
                *r.require<ThemeManager>(), r.require<ThumbnailService>(), std::move(startLocation),
                std::move(onSelect)));
        });
    container.registerService<SaveLocationFactory>([c](Resolver &) {
        auto factory = std::make_shared<SaveLocationFactory>();
        // Both factories resolve a fresh save-location screen on each call, set its mode, then
        // call updateForMode before handing the screen back.
        factory->templateMode = [c](const std::string &startLocation, OnSelect onSelect) {
            auto screen = Resolver(*c).require<SaveLocationViewController, std::string, OnSelect>(
                startLocation, std::move(onSelect));
            screen->setMode(SaveLocationViewController::Template{});
            screen->updateForMode();
            return screen;
        };
        // The one-file mode starts from an empty location and carries only the file extension: a
        // caller passing "mp4" gets Individual{"mp4"}.
        factory->individual = [c](const std::string &fileExtension, OnSelect onSelect) {
            auto screen = Resolver(*c).require<SaveLocationViewController, std::string, OnSelect>(
                std::string(), std::move(onSelect));
            screen->setMode(SaveLocationViewController::Individual{fileExtension});
            screen->updateForMode();
            return screen;
        };
        return factory;
    });
}

} // namespace orbiscribe
