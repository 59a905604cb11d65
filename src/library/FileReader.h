// Listing one folder of the Documents folder: its subfolders and image files.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orbiscribe {

/// The entries of a folder, or the failure.
using FileListResult = std::expected<std::vector<std::filesystem::path>, std::error_code>;

class FileReader
{
public:
    using Completion = std::function<void(FileListResult)>;

    virtual ~FileReader();

    /// Lists the folder (absent: the Documents folder; otherwise a path read as FileWriter
    /// reads it, confined to the Documents folder): its subfolders, hidden ones included, and
    /// the files whose extension names an image format, sorted by name (byte order, so "A.jpg"
    /// before "b.png" and "img10.jpg" before "img2.jpg"), folders and files mixed. Runs on the
    /// work queue; the completion is called once from the main queue.
    virtual void contentsOfDirectory(std::optional<std::string> path, Completion completion) = 0;
};

} // namespace orbiscribe
