/*
 * Copies the picture compiled into the program into a new folder under the system temporary
 * directory, then keeps either the file's path or the reason it could not be made. picture() hands
 * out one or the other, and the destructor deletes the folder.
 */
#include "app/SimulatedCameraPicture.h"

#include "camera/MockCameraFinder.h"
#include "foundation/Logger.h"
#include "platform/storage/DownloadFolder.h"

#include <QFile>

#include <cstdint>
#include <span>

namespace orbiscribe {

SimulatedCameraPicture::SimulatedCameraPicture(Logger &logger)
{
    const QString name = QString::fromUtf8(MockCameraFinder::imageResourceName.data(),
                                           qsizetype(MockCameraFinder::imageResourceName.size()));
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    // makeDownloadFolder runs only when the temporary directory was found, so its error describes
    // making the folder and not finding the directory.
    auto folder = error ? std::unexpected(error)
                        : makeDownloadFolder(temporary, simulatedPictureFolderPrefix);
    if (!folder) {
        logger.error("The simulated camera has no picture: " + folder.error().message());
        // A refusal is kept only when the temporary directory was known, so the message can name
        // that place.
        if (!error)
            refusal_ = temporaryFolderRefusal(temporary, folder.error());
        return;
    }
    folder_ = std::move(*folder);
    // Written as a camera's download is, so that the next start knows the file as the
    // program's own where a kill left it.
    QFile resource(QStringLiteral(":/") + name);
    const QByteArray bytes = resource.open(QIODevice::ReadOnly) ? resource.readAll() : QByteArray();
    auto picture = DownloadFile::begin(folder_, name.toStdString(),
                                       static_cast<std::uint64_t>(bytes.size()));
    // Each later step runs only while `written` holds no error, so the first failure is the one
    // logged.
    std::error_code written = picture ? std::error_code() : picture.error();
    // An unopenable or empty resource gives zero bytes and is reported as a missing file, not as
    // an empty picture.
    if (picture && bytes.isEmpty())
        written = std::make_error_code(std::errc::no_such_file_or_directory);
    if (!written)
        written = picture->write(std::as_bytes(
            std::span(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
    if (!written)
        written = picture->finish();
    if (written) {
        logger.error("The simulated camera has no picture: unable to write " +
                     (folder_ / name.toStdString()).string() + ": " + written.message());
        // A resource missing from the program is no fault of the folder.
        if (!picture || !bytes.isEmpty())
            refusal_ = temporaryFolderRefusal(temporary, written);
        return;
    }
    // path_ is set only after begin, write and finish all succeed.
    path_ = folder_ / picture->name();
}

std::expected<std::filesystem::path, CameraError> SimulatedCameraPicture::picture() const
{
    if (refusal_)
        return std::unexpected(*refusal_);
    return path_;
}

SimulatedCameraPicture::~SimulatedCameraPicture()
{
    std::error_code ignored;
    // folder_ stays empty when making the folder failed, so there is nothing to remove. Errors are
    // swallowed because a destructor cannot report them.
    if (!folder_.empty())
        std::filesystem::remove_all(folder_, ignored);
}

} // namespace orbiscribe
