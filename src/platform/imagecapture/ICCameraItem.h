// Errors, items and download options of the camera device layer.
#pragma once

#include "platform/storage/DownloadFolder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace orbiscribe {

enum class ICErrorCode {
    timeout,
    deviceRemoved,
    communicationError, ///< USB I/O failure or a stalled pipe
    protocolError,      ///< the camera answered with something that is not PTP
    accessDenied,
    deviceBusy,
    sessionNotOpen,
    sessionAlreadyOpen,
    commandRejected, ///< the camera answered with a response code other than OK
    downloadFailed,
    fileSystemError,
    invalidCommand,
};

struct ICError
{
    ICErrorCode code = ICErrorCode::communicationError;
    std::string localizedDescription;
    /// The camera's PTP response code when it answered with one (0 when it did not answer).
    std::uint16_t responseCode = 0;
    /// For fileSystemError: the system's error, where it came from the file system.
    std::error_code cause{};
};

/// An object on the camera, as announced after an ObjectAdded event.
class ICCameraItem
{
public:
    ICCameraItem(std::string name, std::uint32_t objectHandle, std::uint16_t objectFormat)
        : name_(std::move(name))
        , objectHandle_(objectHandle)
        , objectFormat_(objectFormat)
    {}
    virtual ~ICCameraItem() = default;

    /// The camera's file name, reduced to a safe base name (see sanitizedCameraFileName).
    const std::string &name() const { return name_; }
    std::uint32_t objectHandle() const { return objectHandle_; }
    std::uint16_t objectFormat() const { return objectFormat_; }
    /// The TransactionID of the ObjectAdded event that announced the object (many cameras name
    /// the InitiateCapture it answers there); 0 when none was given.
    std::uint32_t announcingTransaction() const { return announcingTransaction_; }
    void setAnnouncingTransaction(std::uint32_t transactionID)
    {
        announcingTransaction_ = transactionID;
    }

private:
    std::string name_;
    std::uint32_t objectHandle_;
    std::uint16_t objectFormat_;
    std::uint32_t announcingTransaction_ = 0;
};

class ICCameraFolder final : public ICCameraItem
{
public:
    using ICCameraItem::ICCameraItem;
};

class ICCameraFile : public ICCameraItem
{
public:
    /// `fileSize` is the size ObjectInfo declared, or nothing when it did not fit 32 bits.
    /// `captureDate`: ObjectInfo's CaptureDate as the camera wrote it (empty when it gave none).
    ICCameraFile(std::string name, std::uint32_t objectHandle, std::uint16_t objectFormat,
                 std::optional<std::uint64_t> fileSize, std::string captureDate = {})
        : ICCameraItem(std::move(name), objectHandle, objectFormat)
        , fileSize_(fileSize)
        , captureDate_(std::move(captureDate))
    {}

    std::optional<std::uint64_t> fileSize() const { return fileSize_; }
    /// The camera's own text, unchecked: its clock may be unset, off or in another zone.
    const std::string &captureDate() const { return captureDate_; }

private:
    std::optional<std::uint64_t> fileSize_;
    std::string captureDate_;
};

/// The options of a download request; the completion receives them back with `savedFilename`.
struct ICDownloadOptions
{
    bool deleteAfterSuccessfulDownload = false;
    bool overwrite = false;
    std::filesystem::path downloadsDirectory;
    std::optional<std::string> savedFilename;
    /// Where the program means to save the file, noted in the download folder's ledger.
    std::optional<DownloadPlace> place = std::nullopt;
};

enum class ICAuthorizationStatus {
    notDetermined,
    restricted,
    denied,
    authorized,
};

} // namespace orbiscribe
