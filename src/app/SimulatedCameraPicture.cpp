#include "app/SimulatedCameraPicture.h"

#include "camera/MockCameraFinder.h"
#include "foundation/Logger.h"

#include <QFile>

namespace orbiscribe {

SimulatedCameraPicture::SimulatedCameraPicture(Logger &logger)
{
    const QString name = QString::fromUtf8(MockCameraFinder::imageResourceName.data(),
                                           qsizetype(MockCameraFinder::imageResourceName.size()));
    if (!folder_.isValid()) {
        logger.error("The simulated camera has no picture: " + folder_.errorString().toStdString());
        return;
    }
    const QString target = folder_.filePath(name);
    path_ = target.toStdString();
    if (!QFile::copy(QStringLiteral(":/") + name, target))
        logger.error("The simulated camera has no picture: unable to write " + path_.string());
}

} // namespace orbiscribe
