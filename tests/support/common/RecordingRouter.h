// A router that only writes down what it was asked to show.
#pragma once

#include "navigation/Router.h"
#include "pipelines/TimelapseImagePipelineConfiguration.h"

#include <string>
#include <vector>

namespace orbiscribe::test {

// Each show method appends one fixed name to calls and ignores its arguments. Tests can therefore
// check the order and number of navigations, but not what was shown.
class RecordingRouter final : public Router
{
public:
    // The camera and the flag are dropped, so showCamera and showCameraConfiguration differ only
    // by the name each appends.
    void showCamera(std::shared_ptr<AnyCamera>, bool) override { calls.push_back("camera"); }
    void showCameraConfiguration(std::shared_ptr<AnyCamera>) override
    {
        calls.push_back("cameraConfiguration");
    }
    void showImagePreview() override { calls.push_back("imagePreview"); }
    void showImageBrowser(bool) override { calls.push_back("imageBrowser"); }
    void showImage(const std::filesystem::path &) override { calls.push_back("image"); }
    void showImageProcessor(const std::vector<std::filesystem::path> &) override
    {
        calls.push_back("imageProcessor");
    }
    void showTimelapseProcessor(const std::vector<std::filesystem::path> &,
                                const TimelapseImagePipelineConfiguration &) override
    {
        calls.push_back("timelapseProcessor");
    }
    void showSettings(bool) override { calls.push_back("settings"); }
    void showThemeConfigurer() override { calls.push_back("themeConfigurer"); }
    void showAboutApp() override { calls.push_back("aboutApp"); }
    void showLogs() override { calls.push_back("logs"); }
    void showTipJar() override { calls.push_back("tipJar"); }
    void showDocumentation(Documentation) override { calls.push_back("documentation"); }

    // Holds the names in call order; a navigation asked for twice appears twice.
    std::vector<std::string> calls;
};

} // namespace orbiscribe::test
