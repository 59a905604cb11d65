/*
 * Runs one behaviour's exposure series on one camera and keeps one such session per camera. begin
 * starts the behaviour and the estimator, then subscribes to the series: each frame goes to the
 * previewer and the observers, and completion runs finish, which resets the progress and tells the
 * observers. end only asks the behaviour to stop, and completion then arrives through that same
 * subscription. A weak copy of the alive flag lets callbacks that outlive the session do nothing.
 * ShootingSessions keys sessions by camera pointer and drops those of cameras that left the list
 * once their series is not running.
 */
#include "shooting/ShootingSession.h"

#include "camera/AnyCamera.h"
#include "shooting/ExposureTimeEstimator.h"
#include "shooting/ImagePreviewer.h"

#include <algorithm>
#include <limits>
#include <variant>

namespace orbiscribe {

ShootingSession::ShootingSession(std::shared_ptr<CameraBehavior> behavior,
                                 std::shared_ptr<AnyCamera> camera,
                                 std::shared_ptr<ImagePreviewer> previewer,
                                 std::shared_ptr<ExposureTimeEstimator> estimator)
    : behavior_(std::move(behavior))
    , camera_(std::move(camera))
    , previewer_(std::move(previewer))
    , estimator_(std::move(estimator))
    , alive_(std::make_shared<bool>(true))
{}

ShootingSession::~ShootingSession()
{
    *alive_ = false;
}

bool ShootingSession::begin()
{
    // Refuses, answering false, while a series is under way here or the camera is already
    // exposing.
    if (progress_ || camera_->isExposing())
        return false;
    const ImagesToTake images = behavior_->imagesToTake();
    Progress progress;
    progress.indefinite = std::holds_alternative<ImagesToTake::Indefinite>(images.value);
    if (const auto *defined = std::get_if<ImagesToTake::Defined>(&images.value))
        progress.initialCount = defined->count;
    progress_ = progress;
    ending_ = false;
    if (estimator_ && !progress.indefinite) {
        // The estimator takes a signed count, so larger counts are clamped: UINT64_MAX becomes
        // INT64_MAX.
        constexpr auto largest =
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        estimator_->start(camera_->camera,
                          static_cast<std::int64_t>(std::min(progress.initialCount, largest)), {},
                          {});
    }
    auto publisher = behavior_->start(*camera_);
    // The sink's closures capture this; the weak copy expires once the session's members are
    // destroyed, so late frames or completion do nothing.
    std::weak_ptr<bool> alive = alive_;
    series_ = publisher->sink(
        [this, alive](const SeriesFrameResult &result) {
            if (!alive.expired())
                receive(result);
        },
        [this, alive] {
            if (!alive.expired())
                finish();
        });
    return true;
}

void ShootingSession::end()
{
    // Ignored when no series is under way or a stop was already asked for, so the behaviour is
    // stopped once.
    if (!progress_ || ending_)
        return;
    ending_ = true;
    // The behaviour's stop also stops the camera's exposure and completes the frames, which
    // finishes the series here.
    behavior_->stop();
}

void ShootingSession::receive(const SeriesFrameResult &result)
{
    // Frames arriving after finish has reset the progress are dropped.
    if (!progress_)
        return;
    ++progress_->received;
    if (estimator_ && !progress_->indefinite)
        estimator_->imageReceived();
    // Only a result holding a frame is previewed; a failed one still reaches the observers.
    if (result && previewer_)
        previewer_->show(*result);
    // Observers may end their own subscription from inside.
    const auto observers = observers_;
    // The copy keeps the loop valid while observers_ changes; contains skips one cancelled earlier
    // in this pass.
    for (const auto &[id, observer] : observers)
        if (observers_.contains(id) && observer.frame)
            observer.frame(result);
}

void ShootingSession::finish()
{
    if (!progress_)
        return;
    if (estimator_ && !progress_->indefinite)
        estimator_->stop();
    // Reset before the observers hear of the end, so begin's guard on progress_ no longer refuses
    // a new series from inside their callbacks.
    progress_.reset();
    ending_ = false;
    const auto observers = observers_;
    for (const auto &[id, observer] : observers)
        if (observers_.contains(id) && observer.finished)
            observer.finished();
}

ExposureTimeEstimator *ShootingSession::estimator() const
{
    // Exposed only while a series with a defined count runs; null otherwise.
    return progress_ && !progress_->indefinite ? estimator_.get() : nullptr;
}

AnyCancellable ShootingSession::observe(std::function<void(const SeriesFrameResult &)> frame,
                                        std::function<void()> finished)
{
    // Ids increase, so cancelling an old subscription erases only its own entry.
    const int id = nextObserver_++;
    observers_[id] = Observer{std::move(frame), std::move(finished)};
    std::weak_ptr<bool> alive = alive_;
    // Cancelling after the session is destroyed does nothing.
    return AnyCancellable([this, alive, id] {
        if (!alive.expired())
            observers_.erase(id);
    });
}

ShootingSessions::ShootingSessions(BehaviorFactory makeBehavior,
                                   std::shared_ptr<ImagePreviewer> previewer,
                                   EstimatorFactory makeEstimator)
    : makeBehavior_(std::move(makeBehavior))
    , previewer_(std::move(previewer))
    , makeEstimator_(std::move(makeEstimator))
{}

std::shared_ptr<ShootingSession> ShootingSessions::session(const std::shared_ptr<AnyCamera> &camera)
{
    // The session holds its camera, so the key cannot come back for another camera.
    Entry &entry = sessions_[camera->camera.get()];
    if (!entry.session) {
        // Created on first request, with a fresh behaviour and an estimator only when a factory
        // was given.
        entry.session = std::make_shared<ShootingSession>(
            makeBehavior_(), camera, previewer_, makeEstimator_ ? makeEstimator_() : nullptr);
        // A camera unplugged during its series goes when the series ends. Not from inside the
        // session's own report of that end: the session and its behaviour are still at work.
        entry.seriesEnds = entry.session->observe({}, [this, alive = std::weak_ptr(alive_)] {
            // Before followCameras sets the queue, a series end prunes nothing.
            if (mainQueue_)
                mainQueue_->async([this, alive] {
                    if (!alive.expired())
                        forgetUnlistedCameras();
                });
        });
    }
    // Marks a camera already in the latest list, so a session made after that list arrived can
    // still be pruned later.
    if (std::ranges::find(listed_, camera->camera.get()) != listed_.end())
        everListed_.insert(camera->camera.get());
    return entry.session;
}

void ShootingSessions::followCameras(Publisher<CameraList> &cameras, DispatchQueue &mainQueue)
{
    mainQueue_ = &mainQueue;
    // Each new list replaces listed_ and prunes at once.
    camerasToken_ = cameras.sink([this](const CameraList &list) { forgetUnlistedCameras(list); });
}

void ShootingSessions::forgetUnlistedCameras(const CameraList &cameras)
{
    listed_.clear();
    for (const auto &camera : cameras)
        listed_.push_back(camera.get());
    forgetUnlistedCameras();
}

// A camera that was never listed (one a test or a screen made itself) is not taken for gone.
void ShootingSessions::forgetUnlistedCameras()
{
    for (auto entry = sessions_.begin(); entry != sessions_.end();) {
        const Camera *camera = entry->first;
        if (std::ranges::find(listed_, camera) != listed_.end()) {
            everListed_.insert(camera);
            ++entry;
            continue;
        }
        // Sessions of never-listed cameras stay, and running ones wait for their series end to
        // trigger another pass.
        if (!everListed_.contains(camera) || entry->second.session->isRunning()) {
            ++entry;
            continue;
        }
        everListed_.erase(camera);
        // Erasing releases the session, its end subscription and its hold on the camera.
        entry = sessions_.erase(entry);
    }
}

std::vector<std::shared_ptr<ShootingSession>> ShootingSessions::running() const
{
    std::vector<std::shared_ptr<ShootingSession>> result;
    for (const auto &[camera, entry] : sessions_)
        if (entry.session->isRunning())
            result.push_back(entry.session);
    return result;
}

std::vector<std::shared_ptr<ShootingSession>> ShootingSessions::withUnsavedFrames() const
{
    std::vector<std::shared_ptr<ShootingSession>> result;
    for (const auto &[camera, entry] : sessions_)
        if (entry.session->behavior().unsavedFrames().count() > 0)
            result.push_back(entry.session);
    return result;
}

} // namespace orbiscribe
