// The one failure of the file services that is not the file system's own.
#include "library/FileWriterError.h"

#include <string>

namespace orbiscribe {

namespace {

class FileWriterErrorCategory final : public std::error_category
{
public:
    const char *name() const noexcept override { return "file services"; }

    std::string message(int value) const override
    {
        switch (static_cast<FileWriterError>(value)) {
        case FileWriterError::urlOutsideOfDocuments:
            return "path outside of the Documents folder";
        }
        return "unknown file services error";
    }
};

} // namespace

const std::error_category &fileWriterErrorCategory()
{
    static const FileWriterErrorCategory category;
    return category;
}

std::error_code make_error_code(FileWriterError error)
{
    return {static_cast<int>(error), fileWriterErrorCategory()};
}

} // namespace orbiscribe
