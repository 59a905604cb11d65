// A series on a fake camera, clock and writer into a scratch Documents folder: the rig the
// behaviour's tests share.
#pragma once

#include "FakeCamera.h"
#include "FakeFileWriter.h"
#include "camera/AnyCamera.h"
#include "fixtures/common/FakeSeriesClock.h"
#include "fixtures/common/TemporaryFolder.h"
#include "fixtures/common/TestLogger.h"
#include "platform/dispatch/ManualQueue.h"
#include "shooting/DefaultCameraBehavior.h"
#include "shooting/FrameNames.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <vector>

namespace orbiscribe::test {

class SeriesRig : public ::testing::Test
{
protected:
    SeriesRig()
    {
        std::filesystem::create_directories(folder());
        behavior->setCollectionDirectoryUrl(folder());
    }
    ~SeriesRig() override
    {
        behavior.reset();
        mainThread.runAll();
        // A completion the camera still holds keeps its run, and the run the camera, alive.
        camera->forget();
    }

    std::filesystem::path documents() const { return scratch.path() / "Documents"; }
    std::filesystem::path folder() const { return documents() / "Night"; }

    void begin()
    {
        values.clear();
        completions = 0;
        subscription = behavior->start(AnyCamera(camera))->sink(
            [this](const SeriesFrameResult &value) { values.push_back(value); },
            [this] { ++completions; });
    }

    /// Runs the main queue until the loop rests and nothing is left to run.
    void settle()
    {
        do
            clock->awaitIdle();
        while (mainThread.runAll() > 0);
    }

    void advance(double seconds)
    {
        clock->advance(std::chrono::duration<double>(seconds));
        settle();
    }

    TemporaryFolder scratch;
    ManualQueue mainThread;
    OperationQueue mainQueue{"kMainQueue", mainThread};
    std::shared_ptr<FakeSeriesClock> clock = std::make_shared<FakeSeriesClock>();
    TestLogger logger;
    FakeFileWriter writer{mainQueue};
    std::shared_ptr<FakeCamera> camera = std::make_shared<FakeCamera>();
    std::shared_ptr<FrameNames> frameNames = std::make_shared<FrameNames>();
    std::unique_ptr<DefaultCameraBehavior> behavior = std::make_unique<DefaultCameraBehavior>(
        logger, writer, mainQueue, clock, documents(), frameNames);
    AnyCancellable subscription;
    std::vector<SeriesFrameResult> values;
    int completions = 0;
};

} // namespace orbiscribe::test
