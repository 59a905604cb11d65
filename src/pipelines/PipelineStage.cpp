// Error names and run tokens of the pipelines.
#include "pipelines/PipelineStage.h"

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
