#include "shooting/ShootingSession.h"

#include "camera/AnyCamera.h"
#include "shooting/ImagePreviewer.h"

#include <variant>

namespace orbiscribe {

ShootingSession::ShootingSession(std::shared_ptr<CameraBehavior> behavior,
                                 std::shared_ptr<AnyCamera> camera,
                                 std::shared_ptr<ImagePreviewer> previewer)
    : behavior_(std::move(behavior))
    , camera_(std::move(camera))
    , previewer_(std::move(previewer))
    , alive_(std::make_shared<bool>(true))
{
}

ShootingSession::~ShootingSession()
{
    *alive_ = false;
}

bool ShootingSession::begin()
{
    if (progress_ || camera_->isExposing())
        return false;
    const ImagesToTake images = behavior_->imagesToTake();
    Progress progress;
    progress.indefinite = std::holds_alternative<ImagesToTake::Indefinite>(images.value);
    if (const auto *defined = std::get_if<ImagesToTake::Defined>(&images.value))
        progress.initialCount = defined->count;
    progress_ = progress;
    ending_ = false;
    auto publisher = behavior_->start(*camera_);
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
    if (!progress_ || ending_)
        return;
    ending_ = true;
    // The behaviour's stop also stops the camera's exposure and completes the frames, which
    // finishes the series here.
    behavior_->stop();
}

void ShootingSession::receive(const SeriesFrameResult &result)
{
    if (!progress_)
        return;
    ++progress_->received;
    if (result && previewer_)
        previewer_->show(*result);
    // Observers may end their own subscription from inside.
    const auto observers = observers_;
    for (const auto &[id, observer] : observers)
        if (observers_.contains(id) && observer.frame)
            observer.frame(result);
}

void ShootingSession::finish()
{
    if (!progress_)
        return;
    progress_.reset();
    ending_ = false;
    const auto observers = observers_;
    for (const auto &[id, observer] : observers)
        if (observers_.contains(id) && observer.finished)
            observer.finished();
}

AnyCancellable ShootingSession::observe(std::function<void(const SeriesFrameResult &)> frame,
                                        std::function<void()> finished)
{
    const int id = nextObserver_++;
    observers_[id] = Observer{std::move(frame), std::move(finished)};
    std::weak_ptr<bool> alive = alive_;
    return AnyCancellable([this, alive, id] {
        if (!alive.expired())
            observers_.erase(id);
    });
}

ShootingSessions::ShootingSessions(BehaviorFactory makeBehavior,
                                   std::shared_ptr<ImagePreviewer> previewer)
    : makeBehavior_(std::move(makeBehavior))
    , previewer_(std::move(previewer))
{
}

std::shared_ptr<ShootingSession> ShootingSessions::session(const std::shared_ptr<AnyCamera> &camera)
{
    // The session holds its camera, so the key cannot come back for another camera.
    auto &session = sessions_[camera->camera.get()];
    if (!session)
        session = std::make_shared<ShootingSession>(makeBehavior_(), camera, previewer_);
    return session;
}

} // namespace orbiscribe
