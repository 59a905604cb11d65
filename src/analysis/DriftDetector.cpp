// The completion that detectors deliver for inputs they do not run on.
#include "analysis/DriftDetector.h"

#include "platform/dispatch/OperationQueue.h"

namespace orbiscribe {

void completeDetection(OperationQueue &mainQueue, DriftCompletion completion, DriftResult result)
{
    mainQueue.addOperation([completion = std::move(completion), result = std::move(result)] {
        if (completion)
            completion(result);
    });
}

} // namespace orbiscribe
