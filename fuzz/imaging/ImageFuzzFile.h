// The fuzzer's bytes as a file in a private folder, named with the extension the first byte
// picks: the file loaders tell formats by content and, for TIFF-based raw files, by name. The
// folder is made once and removed as the fuzzer ends (one per input would cost more than most
// decodes do).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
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
        path_ = Folder::made().path() / (std::string("input") + extensions[pick]);
        std::ofstream file(path_, std::ios::binary | std::ios::trunc);
        if (size > 1)
            file.write(reinterpret_cast<const char *>(data + 1), std::streamsize(size - 1));
    }
    ImageFuzzFile(const ImageFuzzFile &) = delete;
    ImageFuzzFile &operator=(const ImageFuzzFile &) = delete;
    ~ImageFuzzFile()
    {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }

    const std::filesystem::path &path() const { return path_; }

private:
    class Folder
    {
    public:
        static const Folder &made()
        {
            static const Folder folder;
            return folder;
        }
        Folder(const Folder &) = delete;
        Folder &operator=(const Folder &) = delete;
        ~Folder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }

        const std::filesystem::path &path() const { return path_; }

    private:
        Folder()
        {
            std::string pattern =
                (std::filesystem::temp_directory_path() / "orbiscribe-fuzz-XXXXXX").string();
            if (::mkdtemp(pattern.data()) == nullptr)
                __builtin_trap();
            path_ = pattern;
        }

        std::filesystem::path path_;
    };

    std::filesystem::path path_;
};

} // namespace orbiscribe::fuzz
