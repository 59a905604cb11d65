#include "app/SimulatedCameraPicture.h"

#include "camera/MockCameraFinder.h"
#include "foundation/Logger.h"
#include "platform/storage/DownloadFolder.h"

#include <QFile>

namespace orbiscribe {

SimulatedCameraPicture::SimulatedCameraPicture(Logger &logger)
{
    const QString name = QString::fromUtf8(MockCameraFinder::imageResourceName.data(),
                                           qsizetype(MockCameraFinder::imageResourceName.size()));
    std::error_code error;
    const auto temporary = std::filesystem::temp_directory_path(error);
    auto folder = error ? std::unexpected(error)
                        : makeDownloadFolder(temporary, simulatedPictureFolderPrefix);
    if (!folder) {
        logger.error("The simulated camera has no picture: " + folder.error().message());
        return;
    }
    folder_ = std::move(*folder);
    path_ = folder_ / name.toStdString();
    if (!QFile::copy(QStringLiteral(":/") + name, QString::fromStdString(path_.string())))
        logger.error("The simulated camera has no picture: unable to write " + path_.string());
}

SimulatedCameraPicture::~SimulatedCameraPicture()
{
    std::error_code ignored;
    if (!folder_.empty())
        std::filesystem::remove_all(folder_, ignored);
}

} // namespace orbiscribe
