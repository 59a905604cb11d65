// The start-up's save of held frames, off the main thread.
#include "library/HeldFramesRecovery.h"

#include <utility>

namespace orbiscribe {

HeldFramesRecovery::HeldFramesRecovery(std::vector<HeldFrameFile> frames,
                                       std::filesystem::path documents, HeldFrameNaming naming,
                                       Progress progress, Finished finished)
    : total_(frames.size())
    , thread_([frames = std::move(frames), documents = std::move(documents),
               naming = std::move(naming), progress = std::move(progress),
               finished = std::move(finished)](std::stop_token stop) {
        const auto total = frames.size();
        const auto saved = saveHeldFrames(frames, documents, naming, stop, [&](std::size_t done) {
            if (progress)
                progress(done, total);
        });
        if (finished)
            finished(saved);
    })
{}

HeldFramesRecovery::~HeldFramesRecovery()
{
    thread_.request_stop();
    if (thread_.joinable())
        thread_.join();
}

} // namespace orbiscribe
