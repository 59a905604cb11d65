// The one object through which the program navigates.
#pragma once

#include "navigation/Documentation.h"

#include <filesystem>
#include <memory>
#include <vector>

namespace orbiscribe {

// Only declared here, because the interface takes cameras by shared_ptr and the configuration by
// reference; their full types are needed only where the methods are implemented or called.
class AnyCamera;
struct TimelapseImagePipelineConfiguration;

/// Main thread only; no operation fails.
class Router
{
public:
    // Virtual, so that an implementation such as DefaultRouter is destroyed in full when it is
    // deleted through a Router pointer.
    virtual ~Router() = default;

    virtual void showCamera(std::shared_ptr<AnyCamera> camera, bool resetDisplayMode) = 0;
    virtual void showCameraConfiguration(std::shared_ptr<AnyCamera> camera) = 0;
    virtual void showImagePreview() = 0;
    virtual void showImageBrowser(bool resetDisplayMode) = 0;
    virtual void showImage(const std::filesystem::path &url) = 0;
    virtual void showImageProcessor(const std::vector<std::filesystem::path> &urls) = 0;
    virtual void
    showTimelapseProcessor(const std::vector<std::filesystem::path> &urls,
                           const TimelapseImagePipelineConfiguration &configuration) = 0;
    virtual void showSettings(bool resetDisplayMode) = 0;
    virtual void showThemeConfigurer() = 0;
    virtual void showAboutApp() = 0;
    virtual void showLogs() = 0;
    virtual void showTipJar() = 0;
    // DefaultRouter also announces pages opened this way on its action subject, so the sidebar's
    // selection can follow them.
    virtual void showDocumentation(Documentation documentation) = 0;
};

} // namespace orbiscribe
