// The focus analysis, the latest-exposure preview and the camera configuration screens.
#include "app/CompositionRoot.h"

#include "analysis/BahtinovImageAnalyzer.h"
#include "analysis/HoughTransformer.h"
#include "camera/AnyCamera.h"
#include "camera/CameraPropertyAssociator.h"
#include "foundation/AccessibilityNotifier.h"
#include "foundation/Logger.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/BlankViewController.h"
#include "foundation/ui/ListSelectionViewController.h"
#include "navigation/SizeClassDetector.h"
#include "navigation/ui/DefaultSplitViewController.h"
#include "navigation/ui/NavigationController.h"
#include "platform/dispatch/OperationQueue.h"
#include "shooting/ImagePreviewer.h"
#include "shooting/ui/CameraConfigurationDetailViewController.h"
#include "shooting/ui/CameraConfigurationViewController.h"
#include "shooting/ui/ImagePreviewViewController.h"

#include <QPointer>

#include <functional>

namespace orbiscribe {

namespace {

using RoleSelection = std::function<void(const AssociatedProperty &)>;

/// The previewer the shooting screens hand their frames to: the program's one preview screen
/// while it is there. The window owns that screen; a frame that comes once it has gone (the
/// window closed while a series still runs) is dropped.
class ShownPreview final : public ImagePreviewer
{
public:
    // Holds the screen through a QPointer, which Qt nulls when the screen is destroyed; the
    // previewer never owns the screen.
    explicit ShownPreview(ImagePreviewViewController &screen)
        : screen_(&screen)
    {
    }

    void show(const std::vector<std::byte> &data) override
    {
        if (screen_)
            screen_->show(data);
    }

    ImagePreviewViewController *screen() const { return screen_; }

private:
    QPointer<ImagePreviewViewController> screen_;
};

} // namespace

// Answers the preview screen only when the previewer is this file's ShownPreview. Any other
// implementation, such as one a test puts in its place, gives null, and so does a ShownPreview
// whose screen was destroyed.
ImagePreviewViewController *previewScreenOf(const ImagePreviewer &previewer)
{
    const auto *shown = dynamic_cast<const ShownPreview *>(&previewer);
    return shown ? shown->screen() : nullptr;
}

void registerPreviewScreens(Container &container)
{
    // The analyzer takes the queues and the transformer by reference. Their shared pointers are
    // given to keepingAlive with it, so nothing else has to hold them.
    container.registerService<ImageAnalyzer>([](Resolver &r) {
        auto workQueue = makeWorkQueue("com.tarnwik.umbravigil.bahtinovAnalyzer");
        auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
        auto transformer = std::make_shared<HoughTransformer>();
        return keepingAlive<ImageAnalyzer>(
            std::make_shared<BahtinovImageAnalyzer>(*workQueue, *mainQueue, *transformer,
                                                    /*acceptableFocus=*/1.0),
            {workQueue, mainQueue, transformer});
    });
    // One preview for the program: the shooting screen hands its frames to the same screen the
    // router shows.
    container.registerService<ImagePreviewViewController>(
        [](Resolver &r) {
            auto logger = r.require<Logger>();
            auto themeManager = r.require<ThemeManager>();
            auto notifier = r.require<AccessibilityNotifier>();
            // Decoding a 24-megapixel frame takes a while: it has a queue of its own.
            auto workQueue = makeWorkQueue("com.tarnwik.umbravigil.imagePreview");
            auto mainQueue = r.requireNamed<OperationQueue>(kMainQueue);
            // The split view registers itself once the window exists; before that there is none.
            auto sizeClassDetector = r.resolve<SizeClassDetector>();
            auto *controller = new ImagePreviewViewController(
                *logger, *themeManager, r.require<ImageAnalyzer>(), *notifier,
                sizeClassDetector.get(), *workQueue, *mainQueue);
            // The controller holds plain references to these, and tying their shared pointers to
            // the widget keeps them for its lifetime. The analyzer goes in as a shared pointer and
            // is not listed.
            keepWithWidget(*controller, {workQueue, mainQueue, notifier, themeManager, logger});
            return adoptWidget(controller);
        },
        ObjectScope::container);
    // Resolving the previewer resolves the container-scoped screen, so the previewer and the
    // router see one widget. The screen's shared pointer travels with the handle.
    container.registerService<ImagePreviewer>(
        [](Resolver &r) {
            auto screen = r.require<ImagePreviewViewController>();
            // The handle keeps a preview that no window has taken yet.
            return keepingAlive<ImagePreviewer>(std::make_unique<ShownPreview>(*screen), {screen});
        },
        ObjectScope::container);

    // A list screen picks one AssociatedProperty and reports it through the callback.
    container.registerService<ListSelectionViewController<AssociatedProperty>,
                              SelectionListContents<AssociatedProperty>, RoleSelection>(
        [](Resolver &r, SelectionListContents<AssociatedProperty> contents,
           RoleSelection onSelect) {
            return adoptWidget(new ListSelectionViewController<AssociatedProperty>(
                *r.require<Logger>(), *r.require<ThemeManager>(), std::move(contents),
                std::move(onSelect)));
        });
    Container *c = &container;
    // Each detail screen gets one camera property, the camera and a name, plus a factory for the
    // list screens it opens.
    container.registerService<CameraConfigurationDetailViewController, CameraPropertyList,
                              std::shared_ptr<Camera>, std::string>(
        [c](Resolver &r, CameraPropertyList property, std::shared_ptr<Camera> camera,
            std::string name) {
            // Each call resolves a new list screen from the container rather than from r, so it
            // works after this resolution has ended; the container must outlive the detail screen.
            auto listSelection = [c](SelectionListContents<AssociatedProperty> contents,
                                     RoleSelection onSelect) -> Screen {
                return Resolver(*c).require<ListSelectionViewController<AssociatedProperty>>(
                    std::move(contents), std::move(onSelect));
            };
            return adoptWidget(new CameraConfigurationDetailViewController(
                *r.require<ThemeManager>(), std::move(property),
                r.require<CameraPropertyAssociator>(), std::move(camera), name,
                std::move(listSelection)));
        });
    container.registerService<CameraConfigurationViewController, std::shared_ptr<AnyCamera>>(
        [c](Resolver &r, std::shared_ptr<AnyCamera> camera) {
            auto themeManager = r.require<ThemeManager>();
            // Captures the theme manager's shared pointer, which keeps it alive while the closure
            // lives. Each detail screen comes back wrapped in a navigation screen.
            auto detail = [c, themeManager](const CameraPropertyList &property,
                                            std::shared_ptr<Camera> configured,
                                            const std::string &name) {
                return navigationScreen(
                    Resolver(*c).require<CameraConfigurationDetailViewController>(
                        property, std::move(configured), name),
                    themeManager.get());
            };
            return adoptWidget(
                new CameraConfigurationViewController(std::move(camera), *themeManager, detail));
        });
}

// Builds a two-column split view: the camera's property list goes in the primary column and a
// blank screen in the secondary, each inside a navigation screen.
Screen makeCameraConfigurationScreen(Container &container, std::shared_ptr<AnyCamera> camera)
{
    Resolver resolver(container);
    auto themeManager = resolver.require<ThemeManager>();
    auto list = resolver.require<CameraConfigurationViewController>(std::move(camera));
    auto *splitView =
        new DefaultSplitViewController(SplitViewStyle::doubleColumn, themeManager.get());
    // The title is copied from the list now, so a later change to the list's title is not
    // followed.
    splitView->setWindowTitle(list->windowTitle());
    splitView->setPreferredDisplayMode(SplitViewDisplayMode::twoBesideSecondary);
    splitView->setViewController(navigationScreen(list, themeManager.get()),
                                 SplitViewColumn::primary);
    splitView->setViewController(
        navigationScreen(resolver.require<BlankViewController>(), themeManager.get()),
        SplitViewColumn::secondary);
    return adoptScreen(splitView);
}

} // namespace orbiscribe
