// A camera's exposure series, kept apart from the screen that shows it, so that the series
// runs on (and every frame is saved) while the user looks at another screen.
#pragma once

#include "camera/CameraFinder.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/reactive/AnyCancellable.h"
#include "shooting/CameraBehavior.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace orbiscribe {

class AnyCamera;
class Camera;
class ExposureTimeEstimator;
class ImagePreviewer;

/// One camera's series settings and its running series. Frames go to the previewer, and a
/// series of known length is timed by the estimator, whether or not a screen watches; a screen
/// shows the estimate on its own displays. Main thread only.
class ShootingSession
{
public:
    /// How far the running series has come.
    struct Progress
    {
        /// The frames it takes; 0 for a series without a limit.
        std::uint64_t initialCount = 0;
        std::uint64_t received = 0;
        bool indefinite = false;
    };

    ShootingSession(std::shared_ptr<CameraBehavior> behavior, std::shared_ptr<AnyCamera> camera,
                    std::shared_ptr<ImagePreviewer> previewer,
                    std::shared_ptr<ExposureTimeEstimator> estimator = nullptr);
    ~ShootingSession();

    CameraBehavior &behavior() { return *behavior_; }
    const std::shared_ptr<AnyCamera> &camera() const { return camera_; }
    /// From begin until the series' frames have ended.
    bool isRunning() const { return progress_.has_value(); }
    /// None while no series runs.
    const std::optional<Progress> &progress() const { return progress_; }
    /// The estimate of the running series; none while no series of known length runs.
    ExposureTimeEstimator *estimator() const;
    /// end() was called and the series has not finished yet.
    bool isEnding() const { return ending_; }

    /// Starts a series with the behaviour's settings; refused (false) while one runs.
    bool begin();
    /// Ends the running series: no further frame, the camera's exposure is stopped, and the
    /// frames already taken are still saved.
    void end();

    /// Every frame (after the progress has counted it) and the series' end, until the token
    /// ends.
    AnyCancellable observe(std::function<void(const SeriesFrameResult &)> frame,
                           std::function<void()> finished);

private:
    struct Observer
    {
        std::function<void(const SeriesFrameResult &)> frame;
        std::function<void()> finished;
    };

    void receive(const SeriesFrameResult &result);
    void finish();

    std::shared_ptr<CameraBehavior> behavior_;
    std::shared_ptr<AnyCamera> camera_;
    std::shared_ptr<ImagePreviewer> previewer_;
    std::shared_ptr<ExposureTimeEstimator> estimator_;
    std::optional<Progress> progress_;
    bool ending_ = false;
    AnyCancellable series_;
    std::map<int, Observer> observers_;
    int nextObserver_ = 0;
    std::shared_ptr<bool> alive_;
};

/// One session per camera object, made on first request and kept while the camera is there (the
/// camera's screen is made anew on every visit).
class ShootingSessions
{
public:
    using BehaviorFactory = std::function<std::shared_ptr<CameraBehavior>()>;
    using EstimatorFactory = std::function<std::shared_ptr<ExposureTimeEstimator>()>;

    ShootingSessions(BehaviorFactory makeBehavior, std::shared_ptr<ImagePreviewer> previewer,
                     EstimatorFactory makeEstimator = {});

    std::shared_ptr<ShootingSession> session(const std::shared_ptr<AnyCamera> &camera);
    /// The sessions whose series runs now.
    std::vector<std::shared_ptr<ShootingSession>> running() const;
    /// The sessions with frames taken and not saved yet.
    std::vector<std::shared_ptr<ShootingSession>> withUnsavedFrames() const;
    /// Lets go of the session of a camera that the finder listed and lists no more (unplugged),
    /// as soon as it runs no series, so that the camera itself is let go: looked at on every
    /// list the publisher sends and, on `mainQueue` (the one this object is used on), after
    /// every series ends, for as long as this object lives.
    void followCameras(Publisher<CameraList> &cameras, DispatchQueue &mainQueue);

private:
    struct Entry
    {
        std::shared_ptr<ShootingSession> session;
        AnyCancellable seriesEnds;
    };

    void forgetUnlistedCameras(const CameraList &cameras);
    void forgetUnlistedCameras();

    BehaviorFactory makeBehavior_;
    std::shared_ptr<ImagePreviewer> previewer_;
    EstimatorFactory makeEstimator_;
    std::map<const Camera *, Entry> sessions_;
    // The cameras of the latest list, and those of sessions_ that a list has held.
    std::vector<const Camera *> listed_;
    std::set<const Camera *> everListed_;
    AnyCancellable camerasToken_;
    DispatchQueue *mainQueue_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orbiscribe
