// Widget tests need an application object. They always run offscreen: test discovery runs the
// program without the environment ctest gives the tests. What the desktop keeps for the user
// (a file dialog's history) goes into folders of the program's own. The program's end stops
// what the tests left running and joins every queue's thread, as the program's own main does.
#include "app/ProgramEnd.h"
#include "fixtures/common/PrivateUserFolders.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    const orbiscribe::test::PrivateUserFolders userFolders;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const orbiscribe::ProgramEnd end;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
