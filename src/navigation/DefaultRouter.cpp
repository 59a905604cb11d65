// The router's steps on the split view, one function per operation.
#include "navigation/DefaultRouter.h"

#include <utility>

namespace orbiscribe {

using Column = SplitViewColumn;
using DisplayMode = SplitViewDisplayMode;

DefaultRouter::DefaultRouter(SplitViewController &splitViewController, Factories factories)
    : splitViewController_(splitViewController)
    , factories_(std::move(factories))
{
    // As delegate, the router answers topColumnForCollapsingToProposedTopColumn when the split
    // view collapses.
    splitViewController_.setDelegate(this);
    // One handler for every observed source: an action is performed once, however many
    // publishers feed the subject.
    currentActionSubject_
        .sink([this](const RouterAction &action) {
            // While showDocumentation announces, the action it sends is not performed a second
            // time.
            if (!announcing_)
                perform(action);
        })
        .store(cancellables_);
}

DefaultRouter::~DefaultRouter()
{
    // Subscriptions end first so no handler reaches a router being destroyed, then the split view
    // drops its pointer to it.
    cancellables_.clear();
    splitViewController_.setDelegate(nullptr);
}

void DefaultRouter::observe(Publisher<RouterAction> &publisher)
{
    // Each observed publisher only forwards into the subject; the constructor's single sink
    // performs.
    publisher.sink([this](const RouterAction &action) { currentActionSubject_.send(action); })
        .store(cancellables_);
}

Screen DefaultRouter::lazily(Screen &stored, const std::function<Screen()> &factory)
{
    // Kept: the column hides it when another screen takes its place, and it comes back as it was.
    if (!stored)
        stored = factory().kept();
    // The factory runs once per slot; later calls return the same kept screen.
    return stored;
}

void DefaultRouter::perform(const RouterAction &action)
{
    // showCamera, showImageBrowser and showSettings reset the preferred display mode when reached
    // as actions.
    switch (action.kind) {
    case RouterAction::Case::showCamera:
        showCamera(action.camera, /*resetDisplayMode=*/true);
        return;
    case RouterAction::Case::showCameraLoading:
        showCameraLoading();
        return;
    case RouterAction::Case::showImageBrowser:
        showImageBrowser(/*resetDisplayMode=*/true);
        return;
    case RouterAction::Case::showSettings:
        showSettings(/*resetDisplayMode=*/true);
        return;
    case RouterAction::Case::showDocumentation:
        // Opens the page without announcing it, unlike showDocumentation.
        openDocumentation(action.documentation);
        return;
    }
}

void DefaultRouter::showCameraLoading()
{
    currentMode_ = Mode::camera;
    // A new blank page each time; only the looking-for-cameras screen is kept.
    splitViewController_.setViewController(factories_.blankVCFactory(), Column::secondary);
    splitViewController_.setViewController(
        lazily(lookingForCameras_, factories_.lookingForCamerasFactory), Column::supplementary);
    splitViewController_.showColumn(Column::supplementary);
    splitViewController_.showColumn(Column::secondary);
    splitViewController_.setShowsSecondaryOnlyButton(false);
    // The display mode is always reset here, unlike showCamera.
    splitViewController_.setPreferredDisplayMode(DisplayMode::twoBesideSecondary);
}

void DefaultRouter::showCamera(std::shared_ptr<AnyCamera> camera, bool resetDisplayMode)
{
    currentMode_ = Mode::camera;
    // The preview screen is kept and reused for every camera; the control column is built anew for
    // each camera.
    splitViewController_.setViewController(lazily(cameraPreview_, factories_.cameraPreviewFactory),
                                           Column::secondary);
    splitViewController_.setViewController(factories_.cameraControlFactory(std::move(camera)),
                                           Column::supplementary);
    splitViewController_.showColumn(Column::supplementary);
    splitViewController_.showColumn(Column::secondary);
    splitViewController_.setShowsSecondaryOnlyButton(false);
    if (resetDisplayMode)
        splitViewController_.setPreferredDisplayMode(DisplayMode::twoBesideSecondary);
}

void DefaultRouter::showCameraConfiguration(std::shared_ptr<AnyCamera> camera)
{
    // The camera columns are set up without resetting the display mode; camera is copied here
    // because it is moved into the configuration factory next.
    showCamera(camera, /*resetDisplayMode=*/false);
    splitViewController_.present(factories_.cameraConfigurationFactory(std::move(camera)),
                                 /*animated=*/true);
}

void DefaultRouter::showImagePreview()
{
    // Only the secondary column is replaced; the supplementary column keeps whatever it showed.
    currentMode_ = Mode::imagePreview;
    splitViewController_.setViewController(lazily(cameraPreview_, factories_.cameraPreviewFactory),
                                           Column::secondary);
    splitViewController_.showColumn(Column::supplementary);
    splitViewController_.showColumn(Column::secondary);
    splitViewController_.setShowsSecondaryOnlyButton(false);
    splitViewController_.setPreferredDisplayMode(DisplayMode::twoBesideSecondary);
}

void DefaultRouter::showImageBrowser(bool resetDisplayMode)
{
    currentMode_ = Mode::browser;
    splitViewController_.setViewController(lazily(imageBrowser_, factories_.imageBrowserFactory),
                                           Column::supplementary);
    splitViewController_.setViewController(
        editingResult_ ? editingResult_ : factories_.blankVCFactory(), Column::secondary);
    splitViewController_.showColumn(Column::secondary);
    splitViewController_.showColumn(Column::supplementary);
    splitViewController_.setShowsSecondaryOnlyButton(false);
    if (resetDisplayMode)
        splitViewController_.setPreferredDisplayMode(DisplayMode::twoBesideSecondary);
    // A window too narrow for two columns would show only the chooser: a stack or timelapse
    // kept under Editing (perhaps waiting at its sliders) comes first, the chooser one step back.
    if (editingResult_)
        splitViewController_.showColumn(Column::secondary);
}

void DefaultRouter::showBesideEditing(Mode mode, Screen screen)
{
    currentMode_ = mode;
    splitViewController_.setViewController(std::move(screen), Column::secondary);
    splitViewController_.showColumn(Column::secondary);
    splitViewController_.showColumn(Column::supplementary);
    // Unlike browser mode, the secondary-only button is offered and the display mode is always
    // set.
    splitViewController_.setShowsSecondaryOnlyButton(true);
    splitViewController_.setPreferredDisplayMode(DisplayMode::oneBesideSecondary);
    // In a window that shows one column at a time the last shown is the one on screen: the
    // exposure, stack or timelapse just opened, not the column it was chosen in (a stack would
    // otherwise wait at its sliders out of sight). Beside each other, nothing changes.
    splitViewController_.showColumn(Column::secondary);
}

void DefaultRouter::showImage(const Path &url)
{
    // The browser columns come first so the chooser sits in the supplementary column beside the
    // image.
    showImageBrowser(/*resetDisplayMode=*/false);
    // The image screen is not kept in editingResult_, so a later showImageBrowser brings back the
    // stored result or a blank page.
    showBesideEditing(Mode::image, factories_.imageScreenFactory(url));
}

void DefaultRouter::showEditingResult(Mode mode, const std::function<Screen()> &factory)
{
    // The result before goes: given up, the column deletes it as the blank page replaces it.
    if (editingResult_)
        splitViewController_.setViewController(std::exchange(editingResult_, nullptr).released(),
                                               Column::secondary);
    // editingResult_ is null now, so showImageBrowser puts a blank page in the secondary column,
    // not the old result.
    showImageBrowser(/*resetDisplayMode=*/false);
    // Kept, so later showImageBrowser calls bring this result back.
    editingResult_ = factory().kept();
    showBesideEditing(mode, editingResult_);
}

void DefaultRouter::showImageProcessor(const std::vector<Path> &urls)
{
    // The lambda captures urls by reference; showEditingResult calls it before returning, while
    // urls still lives.
    showEditingResult(Mode::stackProcessor,
                      [&] { return factories_.imageProcessorFactory(urls); });
}

void DefaultRouter::showTimelapseProcessor(const std::vector<Path> &urls,
                                           const TimelapseImagePipelineConfiguration &configuration)
{
    // Captured by reference as in showImageProcessor, and called before this function returns.
    showEditingResult(Mode::timelapseProcessor, [&] {
        return factories_.timelapseProcessorFactory(urls, configuration);
    });
}

void DefaultRouter::showSettings(bool resetDisplayMode)
{
    currentMode_ = Mode::settings;
    splitViewController_.setViewController(lazily(settings_, factories_.settingsFactory),
                                           Column::supplementary);
    // Settings always clears the secondary column to a blank page.
    splitViewController_.setViewController(factories_.blankVCFactory(), Column::secondary);
    splitViewController_.showColumn(Column::secondary);
    splitViewController_.showColumn(Column::supplementary);
    if (resetDisplayMode)
        splitViewController_.setPreferredDisplayMode(DisplayMode::twoBesideSecondary);
    splitViewController_.setShowsSecondaryOnlyButton(false);
}

void DefaultRouter::showBesideSettings(Screen screen)
{
    // The display mode is not reset, since oneBesideSecondary is set right after.
    showSettings(/*resetDisplayMode=*/false);
    // Replaces the blank page that showSettings just set.
    splitViewController_.setViewController(std::move(screen), Column::secondary);
    splitViewController_.showColumn(Column::secondary);
    splitViewController_.setPreferredDisplayMode(DisplayMode::oneBesideSecondary);
}

void DefaultRouter::showThemeConfigurer()
{
    // The theme configurer, about and logs screens are kept and reused; the tip jar and
    // documentation pages are built anew each time.
    showBesideSettings(lazily(themeConfigurer_, factories_.themeConfigurerFactory));
}

void DefaultRouter::showAboutApp()
{
    showBesideSettings(lazily(aboutApp_, factories_.aboutAppFactory));
}

void DefaultRouter::showLogs()
{
    showBesideSettings(lazily(logsController_, factories_.logsControllerFactory));
}

void DefaultRouter::showTipJar()
{
    showBesideSettings(factories_.tipJarFactory());
}

void DefaultRouter::openDocumentation(Documentation documentation)
{
    showBesideSettings(factories_.documentationFactory(documentation));
}

void DefaultRouter::showDocumentation(Documentation documentation)
{
    openDocumentation(documentation);
    // Tells the sidebar; the page is open already, so the handler leaves it alone.
    announcing_ = true;
    // The subject's own sink sees announcing_ and skips perform, so the page is not opened twice.
    currentActionSubject_.send(RouterAction::showDocumentation(documentation));
    announcing_ = false;
}

SplitViewColumn DefaultRouter::topColumnForCollapsingToProposedTopColumn(
    SplitViewController &, SplitViewColumn proposedTopColumn)
{
    // In a collapsed window camera and browser show the supplementary column, settings and preview
    // keep the split view's proposal, and image and editing modes show the secondary column.
    switch (currentMode_) {
    case Mode::camera:
    case Mode::browser:
        return Column::supplementary;
    case Mode::settings:
    case Mode::imagePreview:
        return proposedTopColumn;
    case Mode::image:
    case Mode::stackProcessor:
    case Mode::timelapseProcessor:
        return Column::secondary;
    }
    // Reached only for a mode value outside the listed cases.
    return proposedTopColumn;
}

} // namespace orbiscribe
