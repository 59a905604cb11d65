// Widget tests need an application object. They always run offscreen: test discovery runs the
// program without the environment ctest gives the tests. What the desktop keeps for the user
// (a file dialog's history) goes into folders of the program's own.
#include "fixtures/common/PrivateUserFolders.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const orbiscribe::test::PrivateUserFolders userFolders;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
