// A camera plugged in while it is still busy (just switched on, still writing its card), as the
// running window's sidebar shows it: present and waiting, then not ready with the reason, then
// connected by a retry from the sidebar or by a later plug-in.
#include "ProgramHome.h"
#include "RunningProgram.h"
#include "app/AppDelegate.h"
#include "app/SceneDelegate.h"
#include "camera/CameraFinder.h"
#include "fixtures/simcamera/SimulatedCamera.h"
#include "fixtures/simcamera/SimulatedUsbDevice.h"
#include "navigation/ui/SidebarView.h"
#include "platform/di/Container.h"
#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/imagecapture/ICDeviceBrowser.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace orbiscribe {
namespace {

using namespace std::chrono_literals;

constexpr std::uint16_t openSession = 0x1002;
constexpr std::uint16_t getDeviceInfo = 0x1001;
constexpr std::uint16_t getStorageIDs = 0x1004;

/// The program's window over a simulated USB bus whose device loops run on a queue the test
/// turns, with the PTP layer's timers on a fake clock.
class ConnectingCameraWindow : public testing::Test
{
protected:
    ConnectingCameraWindow()
    {
        Container &container = appDelegate.container();
        container.registerService<TimerFactory>(
            [factory = clock.timerFactory()](Resolver &) {
                return std::make_shared<TimerFactory>(factory);
            },
            ObjectScope::container);
        container.registerService<ICDeviceBrowser>(
            [this](Resolver &) {
                auto owned = std::make_unique<test::SimulatedUsbMonitor>();
                monitor = owned.get();
                return std::make_shared<ICDeviceBrowser>(
                    std::move(owned), deviceQueue, [this](const std::string &) {
                        return std::shared_ptr<DispatchQueue>(&deviceQueue,
                                                              [](DispatchQueue *) {});
                    });
            },
            ObjectScope::container);
        test::useFixedPlace(container);
        scene.willConnect();
        Resolver(container).require<CameraFinder>()->requestControlAuthorization();
        pass(200ms);
    }

    /// Lets `span` of the camera's time pass, a tenth of a second at a time, turning the device
    /// loops and the window's event loop.
    void pass(std::chrono::milliseconds span)
    {
        for (auto passed = 0ms; passed <= span; passed += 100ms) {
            for (int turn = 0; turn < 3; ++turn) {
                deviceQueue.runAll();
                QCoreApplication::processEvents();
            }
            deviceQueue.advance(100ms);
            clock.advance(0.1);
        }
    }

    /// The sidebar's row of the camera, if it shows one.
    SelectableItemView *cameraRow() const
    {
        for (SelectableItemView *row : scene.sidebarView()->rows())
            if (row->text() == "Sim")
                return row;
        return nullptr;
    }

    std::shared_ptr<test::SimulatedUsbDevice>
    plugIn(const std::shared_ptr<test::SimulatedCamera> &camera)
    {
        auto usb = std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(0x1234, 0x0100, "Sim", "A"), camera);
        monitor->plugIn(usb);
        return usb;
    }

    test::ProgramHome home;
    FakeClock clock;
    ManualQueue deviceQueue;
    test::SimulatedUsbMonitor *monitor = nullptr;
    AppDelegate appDelegate{LaunchOptions{}};
    SceneDelegate scene{appDelegate};
};

TEST_F(ConnectingCameraWindow, ABusyCameraShowsAsWaitingThenNotReadyAndConnectsAgain)
{
    enum class Remedy { retryButton, plugInAgain };
    struct Case
    {
        const char *name;
        std::uint16_t busyOperation;
        Remedy remedy;
    };
    const Case cases[] = {
        {"busy at OpenSession, retried from the sidebar", openSession, Remedy::retryButton},
        {"busy at GetDeviceInfo, retried from the sidebar", getDeviceInfo, Remedy::retryButton},
        // The last step of the connect, after the properties were read.
        {"busy at GetStorageIDs, retried from the sidebar", getStorageIDs, Remedy::retryButton},
        {"busy at OpenSession, plugged in again", openSession, Remedy::plugInAgain},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = std::make_shared<test::SimulatedCamera>();
        camera->setClock([this] { return deviceQueue.now(); });
        camera->setBusySpell({45s, c.busyOperation, std::nullopt});
        auto usb = plugIn(camera);
        pass(2s);

        SelectableItemView *row = cameraRow();
        ASSERT_NE(row, nullptr) << "the camera is shown at once";
        EXPECT_EQ(row->detailText(), "Waiting for the camera");
        EXPECT_EQ(row->retryButton(), nullptr);

        pass(30s);
        row = cameraRow();
        ASSERT_NE(row, nullptr) << "a camera that is not ready is still shown";
        EXPECT_TRUE(row->detailText().startsWith("Not ready: Sim stayed busy for 30 s"))
            << row->detailText().toStdString();
        ASSERT_NE(row->retryButton(), nullptr);
        EXPECT_FALSE(row->retryButton()->isHidden());

        // Ready again at 45 s.
        pass(15s);
        if (c.remedy == Remedy::retryButton) {
            QTest::mouseClick(row->retryButton(), Qt::LeftButton);
        } else {
            monitor->pullOut(usb);
            pass(1s);
            EXPECT_EQ(cameraRow(), nullptr) << "unplugged";
            usb = plugIn(camera);
        }
        pass(2s);
        row = cameraRow();
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->detailText().isEmpty()) << row->detailText().toStdString();
        EXPECT_EQ(row->retryButton(), nullptr);
        EXPECT_TRUE(camera->isSessionOpen());

        monitor->pullOut(usb);
        pass(1s);
        ASSERT_EQ(cameraRow(), nullptr);
    }
}

// A step of the connect refused, or left unanswered, shows the camera not ready with the reason
// at once, never "connecting" for good; the sidebar's Retry connects it.
TEST_F(ConnectingCameraWindow, AConnectStepRefusedOrUnansweredShowsNotReadyAndRetryConnects)
{
    struct Case
    {
        const char *name;
        bool unanswered;
        const char *reason;
    };
    const Case cases[] = {
        {"GetStorageIDs answered GeneralError", false,
         "Not ready: Sim refused when asked for its storage: it reported a general error"},
        {"GetStorageIDs unanswered", true,
         "Not ready: Sim did not answer when asked for its storage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = std::make_shared<test::SimulatedCamera>();
        camera->setClock([this] { return deviceQueue.now(); });
        auto usb = std::make_shared<test::SimulatedUsbDevice>(
            test::stillImageDescription(0x1234, 0x0100, "Sim", "A"), camera);
        if (c.unanswered) {
            auto opens = std::make_shared<int>(0);
            usb->onOpen([opens](test::SimulatedUsbPipes &pipes) {
                if ((*opens)++ == 0)
                    pipes.dropResponseTo(getStorageIDs);
            });
        } else {
            camera->answerNextWith(getStorageIDs, 0x2002);
        }
        monitor->plugIn(usb);
        pass(2s);

        SelectableItemView *row = cameraRow();
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->detailText().startsWith(c.reason)) << row->detailText().toStdString();
        ASSERT_NE(row->retryButton(), nullptr);
        EXPECT_FALSE(row->retryButton()->isHidden());

        QTest::mouseClick(row->retryButton(), Qt::LeftButton);
        pass(2s);
        row = cameraRow();
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->detailText().isEmpty()) << row->detailText().toStdString();
        EXPECT_EQ(row->retryButton(), nullptr);

        monitor->pullOut(usb);
        pass(1s);
        ASSERT_EQ(cameraRow(), nullptr);
    }
}

} // namespace
} // namespace orbiscribe
