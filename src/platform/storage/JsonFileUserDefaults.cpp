// The settings store as one JSON file, rewritten atomically on every change.
#include "platform/storage/JsonFileUserDefaults.h"

#include "platform/io/DescriptorIO.h"
#include "platform/storage/Base64.h"

#include <fcntl.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

namespace orbiscribe {

namespace {

std::string errnoText()
{
    return std::strerror(errno);
}

/// Writes all of `text` to a new file and flushes it to the disk.
bool writeDurably(const std::filesystem::path &path, const std::string &text, std::string &error)
{
    // O_TRUNC lets a temporary file left behind by an earlier failed save under the same name be
    // overwritten rather than refused.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = "cannot create " + path.string() + ": " + errnoText();
        return false;
    }
    // writeAll answers a nonzero error_code on failure; its message is taken before close, so
    // close cannot change what is reported.
    if (const auto written = writeAll(fd, text)) {
        error = "cannot write " + path.string() + ": " + written.message();
        ::close(fd);
        return false;
    }
    // The contents are flushed before the caller renames the file into place, so after a crash the
    // settings file holds either the old text or the whole new text, never a truncated one.
    if (::fsync(fd) != 0) {
        error = "cannot flush " + path.string() + ": " + errnoText();
        ::close(fd);
        return false;
    }
    if (::close(fd) != 0) {
        error = "cannot close " + path.string() + ": " + errnoText();
        return false;
    }
    return true;
}

// Makes the rename in `directory` durable; failures to open or flush are ignored, because the new
// file is already in place.
void syncDirectory(const std::filesystem::path &directory)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// Reading happens once, here; later changes live in values_ and are written back by save on every
// change.
JsonFileUserDefaults::JsonFileUserDefaults(std::filesystem::path file, ErrorHandler onError)
    : file_(std::move(file))
    , onError_(std::move(onError))
{
    load();
}

// Answers a copy of the stored bytes, taken under the lock.
std::optional<std::vector<std::byte>> JsonFileUserDefaults::data(std::string_view key) const
{
    std::lock_guard lock(mutex_);
    if (auto found = values_.find(key); found != values_.end())
        return found->second;
    return std::nullopt;
}

void JsonFileUserDefaults::setData(std::string_view key, std::span<const std::byte> bytes)
{
    std::lock_guard lock(mutex_);
    // A key set here loses its plain-text and unreadable marks below: it is written back as Base64
    // from now on, and its old JSON no longer replaces the new value in save, where unreadable_ is
    // written last.
    values_.insert_or_assign(std::string(key), std::vector<std::byte>(bytes.begin(), bytes.end()));
    if (auto plain = plainText_.find(key); plain != plainText_.end())
        plainText_.erase(plain);
    if (auto unreadable = unreadable_.find(key); unreadable != unreadable_.end())
        unreadable_.erase(unreadable);
    save();
}

// A key found in neither map returns without a save, so removing an absent key never rewrites the
// file.
void JsonFileUserDefaults::removeObject(std::string_view key)
{
    std::lock_guard lock(mutex_);
    auto found = values_.find(key);
    auto unreadable = unreadable_.find(key);
    if (found == values_.end() && unreadable == unreadable_.end())
        return;
    if (found != values_.end())
        values_.erase(found);
    if (unreadable != unreadable_.end())
        unreadable_.erase(unreadable);
    if (auto plain = plainText_.find(key); plain != plainText_.end())
        plainText_.erase(plain);
    save();
}

// A missing file leaves the store empty and writable; the first change then creates the file.
void JsonFileUserDefaults::load()
{
    std::error_code error;
    if (!std::filesystem::exists(file_, error))
        return;
    std::ifstream stream(file_, std::ios::binary);
    if (!stream) {
        // Unreadable but present: keep our hands off it.
        writable_ = false;
        report("settings file " + file_.string() + " cannot be read; changes stay in memory");
        return;
    }
    const std::string text{std::istreambuf_iterator<char>(stream),
                           std::istreambuf_iterator<char>()};
    // Without exceptions, bad JSON parses to a discarded value, which is not an object, so it is
    // moved aside like any non-object.
    const auto document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!document.is_object()) {
        moveAside("is not a JSON object");
        return;
    }
    for (const auto &[key, value] : document.items()) {
        // A non-text member is kept as its dumped JSON and written back unchanged by save.
        if (!value.is_string()) {
            // Nothing we wrote; keep it for whoever did, and read the rest.
            unreadable_.emplace(key, value.dump());
            report("settings member \"" + key + "\" in " + file_.string() + " is a " +
                   value.type_name() + ", not text; it is ignored and kept as it is");
            continue;
        }
        const auto &text = value.get_ref<const std::string &>();
        // Base64 is tried first, so a hand-typed text that also decodes as Base64 is read as the
        // decoded bytes.
        if (auto bytes = base64Decode(text)) {
            values_.emplace(key, std::move(*bytes));
            continue;
        }
        // Typed in by hand, as the documented settings are: the text is the value.
        const auto *begin = reinterpret_cast<const std::byte *>(text.data());
        values_.emplace(key, std::vector<std::byte>(begin, begin + text.size()));
        // The key is marked so that save writes it back as the same text rather than as Base64.
        plainText_.insert(key);
    }
}

void JsonFileUserDefaults::moveAside(const std::string &reason)
{
    const auto stamp = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
    std::filesystem::path aside = file_;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code error;
    for (int attempt = 1; std::filesystem::exists(aside, error); ++attempt) {
        aside = file_;
        aside += ".corrupt-" + std::to_string(stamp) + "-" + std::to_string(attempt);
    }
    std::filesystem::rename(file_, aside, error);
    if (error) {
        // The store stops writing, so later saves never replace the bad file that is still in
        // place.
        writable_ = false;
        report("settings file " + file_.string() + " " + reason + " and cannot be moved aside (" +
               error.message() + "); changes stay in memory");
        return;
    }
    // The store stays writable and empty, and the next change writes a fresh file.
    report("settings file " + file_.string() + " " + reason + "; moved aside to " + aside.string());
}

// Callers hold mutex_; the whole file is rebuilt from values_ and unreadable_ on each call.
void JsonFileUserDefaults::save()
{
    if (!writable_)
        return;
    nlohmann::json document = nlohmann::json::object();
    for (const auto &[key, bytes] : values_) {
        if (plainText_.contains(key))
            document[key] = std::string(reinterpret_cast<const char *>(bytes.data()), bytes.size());
        else
            document[key] = base64Encode(bytes);
    }
    for (const auto &[key, json] : unreadable_)
        document[key] = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    // Keys are ours and ASCII, but a key with broken UTF-8 must not throw.
    const std::string text =
        document.dump(2, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::replace) +
        "\n";

    std::error_code error;
    const auto directory = file_.parent_path();
    if (!directory.empty())
        std::filesystem::create_directories(directory, error);
    if (error) {
        report("cannot create settings folder " + directory.string() + ": " + error.message());
        return;
    }
    std::filesystem::path temporary = file_;
    // The process id keeps two processes from writing to the same temporary file; within one
    // process, mutex_ keeps saves from overlapping.
    temporary += ".tmp-" + std::to_string(::getpid());
    std::string failure;
    if (!writeDurably(temporary, text, failure)) {
        std::filesystem::remove(temporary, error);
        report(failure);
        return;
    }
    // The rename replaces the file in one step, so a reader sees either the old file or the new
    // one.
    std::filesystem::rename(temporary, file_, error);
    if (error) {
        const std::string reason = error.message();
        std::filesystem::remove(temporary, error);
        report("cannot replace settings file " + file_.string() + ": " + reason);
        return;
    }
    // A bare file name has an empty parent, so the current directory is flushed instead.
    syncDirectory(directory.empty() ? std::filesystem::path(".") : directory);
}

// Without a handler, problems pass silently.
void JsonFileUserDefaults::report(const std::string &message) const
{
    if (onError_)
        onError_(message);
}

} // namespace orbiscribe
