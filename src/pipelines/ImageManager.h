// The writer of a pipeline's result.
#pragma once

#include "pipelines/PipelineImage.h"
#include "platform/imaging/ImageError.h"

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// Why a result could not be written, and what of it is kept to be saved later.
struct ImageWriteFailure
{
    ImageError error = ImageError::writeFailed;
    /// The file system's reason when the disk refused the file (no space left, no permission);
    /// none when the file could not even be made.
    std::error_code cause;
    /// Where the file was to go.
    std::filesystem::path folder;
    /// The whole file, made before the disk refused it, so that the result can be saved once
    /// the disk takes it or elsewhere; none when it could not be made.
    std::shared_ptr<const std::vector<std::byte>> encoded;
};

/// Writes a pipeline's result to a file of its own.
class ImageManager
{
public:
    virtual ~ImageManager() = default;

    /// Writes the image to a new file and answers its path. Called on a worker.
    [[nodiscard]] virtual std::expected<std::filesystem::path, ImageWriteFailure>
    write(const PipelineImage &image) = 0;
    /// Removes a file that write made (and what write made for it), for a result its screen
    /// is done with unsaved, or a run that was cancelled. Other paths are left alone.
    virtual void discard(const std::filesystem::path &file) = 0;
};

} // namespace orbiscribe
