// The writer of a pipeline's result.
#pragma once

#include "pipelines/PipelineImage.h"
#include "platform/imaging/ImageError.h"

#include <expected>
#include <filesystem>

namespace orbiscribe {

/// Writes a pipeline's result to a file of its own.
class ImageManager
{
public:
    virtual ~ImageManager() = default;

    /// Writes the image to a new file and answers its path. Called on a worker.
    [[nodiscard]] virtual std::expected<std::filesystem::path, ImageError>
    write(const PipelineImage &image) = 0;
    /// Removes a file that write made (and what write made for it), for a result its screen
    /// is done with unsaved, or a run that was cancelled. Other paths are left alone.
    virtual void discard(const std::filesystem::path &file) = 0;
};

} // namespace orbiscribe
