// The router that fills the root split view's middle and right columns from screen factories.
#pragma once

#include "navigation/Router.h"
#include "navigation/RouterAction.h"
#include "navigation/Screen.h"
#include "navigation/SplitViewController.h"
#include "platform/reactive/AnyCancellable.h"
#include "platform/reactive/PassthroughSubject.h"

#include <functional>
#include <vector>

namespace orbiscribe {

/// Puts screens into the supplementary and secondary columns; the primary column (the sidebar)
/// is never touched. Screens named "lazily built" are made on first use and kept for the
/// router's life, the last stack or timelapse until the next one; every other factory is called
/// anew each time. Main thread only.
class DefaultRouter final : public Router, public SplitViewControllerDelegate
{
public:
    using Path = std::filesystem::path;

    /// The screen factories, in the order the assembly hands them over. Each returns its screen
    /// inside a navigation stack of its own, except cameraConfigurationFactory.
    struct Factories
    {
        std::function<Screen()> blankVCFactory;
        std::function<Screen()> lookingForCamerasFactory;
        std::function<Screen(std::shared_ptr<AnyCamera>)> cameraControlFactory;
        std::function<Screen()> cameraPreviewFactory;
        std::function<Screen()> imageBrowserFactory;
        std::function<Screen()> settingsFactory;
        std::function<Screen(const Path &)> imageScreenFactory;
        std::function<Screen(const std::vector<Path> &)> imageProcessorFactory;
        std::function<Screen(const std::vector<Path> &,
                             const TimelapseImagePipelineConfiguration &)>
            timelapseProcessorFactory;
        std::function<Screen()> themeConfigurerFactory;
        std::function<Screen()> aboutAppFactory;
        std::function<Screen(Documentation)> documentationFactory;
        std::function<Screen()> tipJarFactory;
        std::function<Screen()> logsControllerFactory;
        std::function<Screen(std::shared_ptr<AnyCamera>)> cameraConfigurationFactory;
    };

    /// Makes itself the split view's delegate. The split view must outlive the router.
    DefaultRouter(SplitViewController &splitViewController, Factories factories);
    ~DefaultRouter() override;

    DefaultRouter(const DefaultRouter &) = delete;
    DefaultRouter &operator=(const DefaultRouter &) = delete;

    /// Feeds the publisher's actions into currentActionSubject, whose one handler performs each
    /// of them once, however many publishers are observed. The publisher must outlive the
    /// router (or complete).
    void observe(Publisher<RouterAction> &publisher);
    /// Every action performed from an observed publisher, and the documentation pages opened on
    /// request, so that the sidebar can follow what is on screen.
    Publisher<RouterAction> &currentActionSubject() { return currentActionSubject_; }

    void showCamera(std::shared_ptr<AnyCamera> camera, bool resetDisplayMode) override;
    void showCameraConfiguration(std::shared_ptr<AnyCamera> camera) override;
    void showImagePreview() override;
    void showImageBrowser(bool resetDisplayMode) override;
    void showImage(const Path &url) override;
    void showImageProcessor(const std::vector<Path> &urls) override;
    void showTimelapseProcessor(const std::vector<Path> &urls,
                                const TimelapseImagePipelineConfiguration &configuration) override;
    void showSettings(bool resetDisplayMode) override;
    void showThemeConfigurer() override;
    void showAboutApp() override;
    void showLogs() override;
    void showTipJar() override;
    void showDocumentation(Documentation documentation) override;

    SplitViewColumn topColumnForCollapsingToProposedTopColumn(
        SplitViewController &splitViewController, SplitViewColumn proposedTopColumn) override;

private:
    enum class Mode { camera, browser, settings, image, stackProcessor, timelapseProcessor, imagePreview };

    void perform(const RouterAction &action);
    void showCameraLoading();
    /// The settings column beside a new page, without telling the sidebar.
    void openDocumentation(Documentation documentation);
    /// Shared by the image, stacking and timelapse screens: the editing column beside `screen`.
    void showBesideEditing(Mode mode, Screen screen);
    /// A new stack or timelapse from `factory` beside the editing column, kept in place of the
    /// one before.
    void showEditingResult(Mode mode, const std::function<Screen()> &factory);
    /// Shared by the theme editor, about page, log viewer and tip jar.
    void showBesideSettings(Screen screen);
    Screen lazily(Screen &stored, const std::function<Screen()> &factory);

    SplitViewController &splitViewController_;
    std::vector<AnyCancellable> cancellables_;
    Mode currentMode_ = Mode::camera;
    Factories factories_;
    Screen lookingForCameras_;
    Screen cameraPreview_;
    Screen imageBrowser_;
    Screen settings_;
    Screen themeConfigurer_;
    Screen aboutApp_;
    Screen logsController_;
    /// The last stack or timelapse, kept under Editing while the photographer is elsewhere, so
    /// that leaving Editing never throws away a result that is not saved (or the sliders' work
    /// on a stack); it goes when the next stack or timelapse takes its place.
    Screen editingResult_;
    PassthroughSubject<RouterAction> currentActionSubject_;
    // True while the router announces a page it has already opened itself.
    bool announcing_ = false;
};

} // namespace orbiscribe
