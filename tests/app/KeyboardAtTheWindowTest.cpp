// The keyboard at the running window, in process and offscreen: after the folder dialog of the
// shooting screen, the control with focus wears its ring in either theme, Tab moves it, and
// Space presses the button it is on.
#include "RunningProgram.h"

#include "fixtures/common/NightTheme.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "foundation_ui/ScreenTesting.h"
#include "shooting/ui/CameraControlView.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>

#include <cstdlib>

namespace orbiscribe {
namespace {

class KeyboardAtTheWindow : public test::RunningProgram, public testing::WithParamInterface<bool>
{
protected:
    KeyboardAtTheWindow()
    {
        scene.willConnect();
        test::showActive(*scene.window());
    }

    ThemeManager &themeManager()
    {
        return *Resolver(appDelegate.container()).require<ThemeManager>();
    }

    QFileDialog *folderDialog() const
    {
        for (auto *dialog : scene.window()->findChildren<QFileDialog *>())
            if (dialog->isVisible())
                return dialog;
        return nullptr;
    }

    /// Whether the window shows the ring around `control`: the button colour just outside its
    /// left and right edges.
    bool showsRing(const QWidget &control) const
    {
        const QImage shot = scene.window()->grab().toImage();
        const Theme &theme = const_cast<KeyboardAtTheWindow *>(this)->themeManager().theme();
        const QColor accent = composited(toQColor(theme.button), toQColor(theme.background));
        const QRect r = control.geometry();
        for (const QPoint side : {QPoint(r.left() - 1, r.center().y()),
                                  QPoint(r.right() + 1, r.center().y())}) {
            const QColor seen = shot.pixelColor(
                control.parentWidget()->mapTo(scene.window(), side) * shot.devicePixelRatio());
            if (std::abs(seen.red() - accent.red()) > 2 ||
                std::abs(seen.green() - accent.green()) > 2 ||
                std::abs(seen.blue() - accent.blue()) > 2)
                return false;
        }
        return true;
    }
};

TEST_P(KeyboardAtTheWindow, AfterTheFolderDialogFocusShowsAndSpacePressesTheButton)
{
    if (GetParam())
        themeManager().setTheme(test::nightTheme());
    selectCamera();
    auto *view = shootingScreen()->view();
    QPushButton *choose = view->collectionName()->accessory()->showDocumentPickerButton();
    choose->setFocus(Qt::TabFocusReason);
    QTest::keyClick(choose, Qt::Key_Space);
    ASSERT_TRUE(runUntil([&] { return folderDialog() != nullptr; })) << "Space opens the dialog";
    QTest::keyClick(folderDialog(), Qt::Key_Escape);
    ASSERT_TRUE(runUntil([&] { return folderDialog() == nullptr; }));
    EXPECT_TRUE(runUntil([&] { return QApplication::activeWindow() == scene.window(); }))
        << "the keyboard is back";
    ASSERT_EQ(QApplication::focusWidget(), choose);
    EXPECT_EQ(focusMarkedWidget(), choose);
    EXPECT_TRUE(showsRing(*choose));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QPushButton *start = view->exposureControl()->startButton();
    ASSERT_EQ(QApplication::focusWidget(), start);
    EXPECT_EQ(focusMarkedWidget(), start);
    EXPECT_TRUE(showsRing(*start));
    EXPECT_FALSE(showsRing(*choose));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(runUntil([&] { return session->progress().has_value(); }))
        << "Space starts the series";
}

INSTANTIATE_TEST_SUITE_P(BothThemes, KeyboardAtTheWindow, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "night" : "standard";
                         });

} // namespace
} // namespace orbiscribe
