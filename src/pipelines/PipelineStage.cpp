// Error names and run tokens of the pipelines.
#include "pipelines/PipelineStage.h"

#include "pipelines/ImageProcessorPipelineDelegate.h"
#include "pipelines/RunToken.h"

#include <utility>

namespace orbiscribe {

const char *imageAnalyzerErrorName(ImageAnalyzerError error)
{
    switch (error) {
    case ImageAnalyzerError::unableToProcessData:
        return "unableToProcessData";
    case ImageAnalyzerError::imageDoesntMatch:
        return "imageDoesntMatch";
    }
    std::unreachable();
}

LeftOutReason leftOutReason(ImageError error)
{
    switch (error) {
    case ImageError::tooLarge:
    case ImageError::outOfMemory:
        return LeftOutReason::tooLarge;
    case ImageError::fileNotFound:
    case ImageError::linkLoop:
    case ImageError::unreadable:
    case ImageError::truncated:
    case ImageError::damaged:
    case ImageError::unsupportedFormat:
    case ImageError::emptyImage:
    case ImageError::writeFailed:
    case ImageError::decoderStopped:
        return LeftOutReason::unreadable;
    case ImageError::notPermitted:
        return LeftOutReason::notPermitted;
    }
    std::unreachable();
}

std::shared_ptr<RunToken> RunTokens::start()
{
    auto token = std::make_shared<RunToken>();
    std::lock_guard lock(mutex_);
    std::erase_if(tokens_, [](const auto &weak) { return weak.expired(); });
    tokens_.push_back(token);
    return token;
}

void RunTokens::cancelAll()
{
    std::vector<std::weak_ptr<RunToken>> running;
    {
        std::lock_guard lock(mutex_);
        running.swap(tokens_);
    }
    for (const auto &weak : running)
        if (auto token = weak.lock())
            token->cancel();
}

} // namespace orbiscribe
