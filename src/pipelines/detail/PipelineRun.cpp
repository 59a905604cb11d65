// Reading a run's files.
#include "pipelines/detail/PipelineRun.h"

namespace orbiscribe::detail {

// Reads the paths in order, so the result keeps their order. A file that fails to decode is logged
// with its name and the error's message, recorded with its reason when leftOut is non-null, and
// skipped, so the result may be empty.
PipelineImages loadImages(const std::vector<std::filesystem::path> &urls, Logger &logger,
                          std::vector<LeftOutExposure> *leftOut)
{
    PipelineImages images;
    for (const auto &url : urls) {
        auto image = Image::fromFile(url);
        if (!image) {
            logger.warning("Left out " + url.filename().string() + ": " +
                           imageErrorMessage(image.error()));
            if (leftOut)
                leftOut->push_back({url, leftOutReason(image.error()), image.error()});
            continue;
        }
        images.push_back(PipelineImage::fromEncoded(std::move(*image)));
    }
    return images;
}

} // namespace orbiscribe::detail
