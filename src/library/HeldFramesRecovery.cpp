// The start-up's save of held frames, off the main thread, and again in this run for those the
// disk did not take.
#include "library/HeldFramesRecovery.h"

#include <algorithm>
#include <utility>

namespace orbiscribe {

// The first pass tries every frame and reports progress; later passes run only while frames
// remain, each after a pause, stopping at the first frame the disk refuses.
HeldFramesRecovery::HeldFramesRecovery(std::vector<HeldFrameFile> frames,
                                       std::filesystem::path documents, HeldFrameNaming naming,
                                       Progress progress, Finished finished, Pause pause,
                                       HeldFrameNumberKept keptBySeries)
    : total_(frames.size())
    , pause_(std::move(pause))
{
    // Started last: the thread reads the members above.
    thread_ = std::jthread([this, frames = std::move(frames), documents = std::move(documents),
                            naming = std::move(naming), progress = std::move(progress),
                            finished = std::move(finished),
                            keptBySeries = std::move(keptBySeries)](std::stop_token stop) mutable {
        const auto total = frames.size();
        // sofar accumulates across passes: each later pass adds its saved, found and given-up
        // frames to it.
        HeldFramesSaved sofar = saveHeldFrames(frames, documents, naming, stop,
                                               [&](std::size_t done) {
                                                   if (progress)
                                                       progress(done, total);
                                               },
                                               /*stopAtFirstFailure=*/false, keptBySeries);
        // Frames that can never be saved in this run are tried, and read, no more.
        const auto dropGivenUp = [&frames](const HeldFramesSaved &saved) {
            // Given-up frames are matched by their held file's path.
            std::erase_if(frames, [&](const HeldFrameFile &held) {
                return std::ranges::find(saved.givenUp, held.file,
                                         &HeldFramesSaved::GivenUp::file) != saved.givenUp.end();
            });
        };
        dropGivenUp(sofar);
        if (finished)
            finished(sofar);
        // Pauses grow with the pass: pass 0 waits 5 s, pass 1 waits 30 s, and pass 2 onwards waits
        // 120 s, since the index is capped at the last entry.
        for (std::size_t pass = 0; sofar.remaining > 0 && !stop.stop_requested(); ++pass) {
            const auto pauses = std::size(retryPauses);
            const auto wait = retryPauses[std::min(pass, pauses - 1)];
            // A false answer means the wait was stopped, which ends the retries.
            if (!(pause_ ? pause_(wait, stop) : waitFor(wait, stop)))
                break;
            // The frames still in their files, in the order they were taken.
            std::erase_if(frames, [](const HeldFrameFile &held) {
                std::error_code error;
                // A file whose existence cannot be checked is kept, so only frames surely gone
                // leave the list.
                return !std::filesystem::exists(held.file, error) && !error;
            });
            const auto saved = saveHeldFrames(frames, documents, naming, stop, {},
                                              /*stopAtFirstFailure=*/true, keptBySeries);
            dropGivenUp(saved);
            // frames already lacks the given-up ones, so, for example, 10 left with 3 saved and 1
            // found saved leaves 6.
            sofar.remaining = frames.size() - saved.saved - saved.foundSaved;
            // A pass that reports no cause keeps the earlier one.
            sofar.cause = sofar.remaining > 0 && saved.cause ? saved.cause : sofar.cause;
            if (sofar.remaining == 0)
                sofar.cause.clear();
            sofar.givenUp.insert(sofar.givenUp.end(), saved.givenUp.begin(), saved.givenUp.end());
            // A pass that changed nothing does not call finished.
            if (saved.saved == 0 && saved.foundSaved == 0 && saved.givenUp.empty())
                continue;
            sofar.saved += saved.saved;
            sofar.foundSaved += saved.foundSaved;
            for (const auto &folder : saved.folders)
                if (std::ranges::find(sofar.folders, folder) == sofar.folders.end())
                    sofar.folders.push_back(folder);
            if (finished)
                finished(sofar);
        }
    });
}

HeldFramesRecovery::~HeldFramesRecovery()
{
    // The stop also ends a waitFor in progress, since its wait watches the same stop token.
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

void HeldFramesRecovery::tryAgainNow()
{
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex, so a poke that comes between waits is not lost: the next wait
        // returns at once.
        poked_ = true;
    }
    wake_.notify_all();
    // An injected pause is the caller's own: it is told nothing.
}

bool HeldFramesRecovery::waitFor(std::chrono::seconds pause, std::stop_token stop)
{
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, pause, [this] { return poked_; });
    // Cleared so that one poke ends only one wait.
    poked_ = false;
    // True after a timeout or a poke.
    return !stop.stop_requested();
}

} // namespace orbiscribe
