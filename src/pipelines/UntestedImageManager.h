// The PNG writer of the pipelines.
#pragma once

#include "pipelines/ImageManager.h"

namespace orbiscribe {

/// Writes 8-bit RGBA PNG files (sRGB) into a new folder of the Documents folder's temporary
/// area, named by a fresh identifier. A failed write leaves nothing behind and answers the
/// file's bytes with the disk's reason. Stateless and thread-safe.
class UntestedImageManager final : public ImageManager
{
public:
    [[nodiscard]] std::expected<std::filesystem::path, ImageWriteFailure>
    write(const PipelineImage &image) override;
    void discard(const std::filesystem::path &file) override;

    /// Where the results wait until they are saved or dropped.
    static std::filesystem::path temporaryArea();
};

} // namespace orbiscribe
