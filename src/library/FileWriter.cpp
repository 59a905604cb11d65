// Writing, deleting, creating and moving items inside the Documents folder.
#include "library/FileWriter.h"

#include <memory>

namespace orbiscribe {

FileWriter::~FileWriter() = default;
FileWriter::OpenDocuments::~OpenDocuments() = default;

// The promise is shared with the completion, which write may run later from the main queue after
// this function has returned; the future becomes ready only when set_value runs there.
std::future<FileResult> write(FileWriter &writer, std::vector<std::byte> data,
                              std::filesystem::path url, FileWriter::WriteMode mode)
{
    auto promise = std::make_shared<std::promise<FileResult>>();
    auto future = promise->get_future();
    writer.write(
        std::move(data), std::move(url),
        [promise](FileResult result) { promise->set_value(std::move(result)); }, mode);
    return future;
}

} // namespace orbiscribe
