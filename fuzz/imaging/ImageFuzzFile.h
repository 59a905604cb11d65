// The fuzzer's bytes as a file in a private folder, named with the extension the first byte
// picks: the file loaders tell formats by content and, for TIFF-based raw files, by name. The
// folder goes with the file.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>

namespace orbiscribe::fuzz {

class ImageFuzzFile
{
public:
    ImageFuzzFile(const std::uint8_t *data, std::size_t size)
    {
        static constexpr std::array<const char *, 6> extensions = {".jpg", ".png", ".tif",
                                                                   ".nef", ".dng", ".cr2"};
        const std::size_t pick = size > 0 ? data[0] % extensions.size() : 0;
        std::string pattern =
            (std::filesystem::temp_directory_path() / "orbiscribe-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            __builtin_trap();
        folder_ = pattern;
        path_ = folder_ / (std::string("input") + extensions[pick]);
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        if (size > 1)
            file.write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
    }
    ImageFuzzFile(const ImageFuzzFile &) = delete;
    ImageFuzzFile &operator=(const ImageFuzzFile &) = delete;
    ~ImageFuzzFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    const std::filesystem::path &path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
};

} // namespace orbiscribe::fuzz
