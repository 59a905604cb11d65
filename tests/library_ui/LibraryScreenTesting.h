// What the browser and save-location tests share: a Documents folder of real files, the real
// file services on manual queues, and fakes for thumbnails and the router.
#pragma once

#include "fixtures/common/TemporaryFolder.h"
#include "library/AppleFileReader.h"
#include "library/AppleFileWriter.h"
#include "library/FileManager.h"
#include "library/ThumbnailService.h"
#include "navigation/Router.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <QApplication>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace orbiscribe::test {

/// Keeps every request; the test answers them, as the main queue would.
class FakeThumbnailService final : public ThumbnailService
{
public:
    // One stored call: the path asked for and the completion to answer it with.
    struct Request
    {
        std::filesystem::path url;
        Completion completion;
    };

    // Answers nothing itself; the completion waits in requests until the test calls it.
    void thumbnail(std::filesystem::path url, Completion completion) override
    {
        requests.push_back({std::move(url), std::move(completion)});
    }

    std::vector<Request> requests;
};

// Ignores every route except showImage and showImageProcessor, whose arguments it records in call
// order.
class RecordingRouter final : public Router
{
public:
    void showCamera(std::shared_ptr<AnyCamera>, bool) override {}
    void showCameraConfiguration(std::shared_ptr<AnyCamera>) override {}
    void showImagePreview() override {}
    void showImageBrowser(bool) override {}
    void showImage(const std::filesystem::path &url) override { shownImages.push_back(url); }
    void showImageProcessor(const std::vector<std::filesystem::path> &urls) override
    {
        processed.push_back(urls);
    }
    void showTimelapseProcessor(const std::vector<std::filesystem::path> &,
                                const TimelapseImagePipelineConfiguration &) override
    {}
    void showSettings(bool) override {}
    void showThemeConfigurer() override {}
    void showAboutApp() override {}
    void showLogs() override {}
    void showTipJar() override {}
    void showDocumentation(Documentation) override {}

    std::vector<std::filesystem::path> shownImages;
    std::vector<std::vector<std::filesystem::path>> processed;
};

/// A Documents folder in a temporary folder, with the program's own reader and writer.
struct DocumentsFixture
{
    // Members are initialized in declaration order. So the folder exists before documents is
    // derived from it, and each queue exists before the services built on it.
    TemporaryFolder folder;
    std::filesystem::path documents = folder / "Documents";
    // Jobs posted to these wait until runAll, so the test decides when file work and its answers
    // happen.
    ManualQueue work;
    ManualQueue main;
    std::shared_ptr<OperationQueue> workQueue = std::make_shared<OperationQueue>("work", work);
    std::shared_ptr<OperationQueue> mainQueue = std::make_shared<OperationQueue>("main", main);
    std::shared_ptr<const FileManager> fileManager = std::make_shared<FileManager>(documents);
    std::shared_ptr<AppleFileReader> reader =
        std::make_shared<AppleFileReader>(fileManager, workQueue, mainQueue);
    std::shared_ptr<AppleFileWriter> writer =
        std::make_shared<AppleFileWriter>(fileManager, workQueue, mainQueue);
    std::shared_ptr<FakeThumbnailService> thumbnails = std::make_shared<FakeThumbnailService>();

    // Members are built before this body runs, so the file manager is made before the Documents
    // folder exists on disk.
    DocumentsFixture() { std::filesystem::create_directories(documents); }

    /// Runs the file work and its answers until nothing is left.
    void settle()
    {
        // Each round delivers Qt events and runs every job on both queues, since a job on one may
        // post to the other. The loop stops after a round that ran nothing and left nothing
        // waiting. The cap of 100 rounds ends a chain of jobs that keeps posting more.
        for (int round = 0; round < 100; ++round) {
            QApplication::processEvents();
            const std::size_t ran = work.runAll() + main.runAll();
            if (ran == 0 && work.pending() == 0 && main.pending() == 0)
                break;
        }
        // Delivers any events posted by the last jobs run.
        QApplication::processEvents();
    }

    // Creates any missing parent folders, writes the contents as bytes and returns the full path
    // under Documents.
    std::filesystem::path makeFile(const std::filesystem::path &relative,
                                   const std::string &contents = "raw")
    {
        const auto path = documents / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }

    std::filesystem::path makeFolder(const std::filesystem::path &relative)
    {
        const auto path = documents / relative;
        std::filesystem::create_directories(path);
        return path;
    }

    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    static std::string contents(const std::filesystem::path &path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

} // namespace orbiscribe::test
