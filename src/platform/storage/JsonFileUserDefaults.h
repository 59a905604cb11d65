// The settings store as one JSON file, rewritten atomically on every change.
#pragma once

#include "platform/storage/UserDefaults.h"

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

namespace orbiscribe {

/// One JSON object of key to Base64 text. Read once at construction; every change rewrites the
/// whole file through a temporary file, fsync and rename, so a crash leaves the old file or the
/// new one. A file that cannot be read back is moved aside (never overwritten), reported, and
/// treated as empty. A value typed in by hand as plain text (one that is not Base64, such as
/// "52.37,4.89") is read as that text and written back as it was; a member that is no text at
/// all is reported, ignored and written back unchanged, and costs the others nothing. Failures
/// are reported through `onError` and leave the value in memory.
class JsonFileUserDefaults final : public UserDefaults
{
public:
    using ErrorHandler = std::function<void(const std::string &message)>;

    explicit JsonFileUserDefaults(std::filesystem::path file, ErrorHandler onError = {});

    std::optional<std::vector<std::byte>> data(std::string_view key) const override;
    void setData(std::string_view key, std::span<const std::byte> bytes) override;
    void removeObject(std::string_view key) override;

    const std::filesystem::path &file() const { return file_; }

private:
    void load();
    void moveAside(const std::string &reason);
    void save();
    void report(const std::string &message) const;

    std::filesystem::path file_;
    ErrorHandler onError_;
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::byte>, std::less<>> values_;
    // Members read as plain text; they are written back as text while they keep their value.
    std::set<std::string, std::less<>> plainText_;
    // Members that are no text, as JSON, written back as they came.
    std::map<std::string, std::string, std::less<>> unreadable_;
    // Set when a bad file could not be moved aside: we then never write over it.
    bool writable_ = true;
};

} // namespace orbiscribe
