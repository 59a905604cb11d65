// A file writer for the shooting tests: writes for real into the test's folder (so names on
// disk are taken), answers through the main queue, and can fail or hold its answers.
#pragma once

#include "library/FileWriter.h"
#include "platform/dispatch/OperationQueue.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace orbiscribe::test {

class FakeFileWriter final : public FileWriter
{
public:
    explicit FakeFileWriter(OperationQueue &mainQueue)
        : mainQueue_(mainQueue)
    {}

    void write(std::vector<std::byte> data, std::filesystem::path url, Completion completion,
               WriteMode mode) override
    {
        paths.push_back(url);
        if (holdWrites) {
            held.push_back([this, data = std::move(data), url = std::move(url), completion, mode] {
                completion(store(data, url, mode));
            });
            return;
        }
        FileResult result = store(data, url, mode);
        if (holdCompletions) {
            held.push_back([completion, result] { completion(result); });
            return;
        }
        mainQueue_.addOperation([completion, result] { completion(result); });
    }
    void delete_(std::string, Completion completion) override { refuse(std::move(completion)); }
    void createDirectory(std::string, std::string, Completion completion) override
    {
        refuse(std::move(completion));
    }
    void move(std::filesystem::path, std::string, URLCompletion completion) override
    {
        mainQueue_.addOperation([completion] {
            completion(std::unexpected(std::make_error_code(std::errc::not_supported)));
        });
    }
    FileURLResult moveIntoFolder(const std::filesystem::path &, const std::string &) override
    {
        return std::unexpected(std::make_error_code(std::errc::not_supported));
    }
    FileResult copyIntoFolder(const std::filesystem::path &, const std::string &) override
    {
        return std::unexpected(std::make_error_code(std::errc::not_supported));
    }

    /// Answers the held writes (and, with holdWrites, makes them) through the main queue.
    void release()
    {
        for (auto &answer : std::exchange(held, {}))
            mainQueue_.addOperation(std::move(answer));
    }

    std::optional<std::error_code> failWith;
    /// How many writes fail with failWith; negative: every one.
    int failures = -1;
    bool holdCompletions = false;
    /// Held writes reach the disk only once released, as on a disk that takes its time.
    bool holdWrites = false;
    int writes = 0;
    /// Where each write went, in order.
    std::vector<std::filesystem::path> paths;
    std::vector<std::function<void()>> held;

private:
    FileResult store(const std::vector<std::byte> &data, const std::filesystem::path &url,
                     WriteMode mode)
    {
        FileResult result;
        std::error_code error;
        if (failWith && failures != 0) {
            result = std::unexpected(*failWith);
            if (failures > 0)
                --failures;
        } else if (mode == WriteMode::createNew && std::filesystem::exists(url, error)) {
            result = std::unexpected(std::make_error_code(std::errc::file_exists));
        } else {
            std::filesystem::create_directories(url.parent_path(), error);
            std::ofstream file(url, std::ios::binary);
            file.write(reinterpret_cast<const char *>(data.data()),
                       static_cast<std::streamsize>(data.size()));
        }
        ++writes;
        return result;
    }

    void refuse(Completion completion)
    {
        mainQueue_.addOperation([completion] {
            completion(std::unexpected(std::make_error_code(std::errc::not_supported)));
        });
    }

    OperationQueue &mainQueue_;
};

} // namespace orbiscribe::test
