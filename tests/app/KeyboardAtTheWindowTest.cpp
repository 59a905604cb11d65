// The keyboard at the running window, in process and offscreen: after the folder dialog of the
// shooting screen, the control with focus wears its ring in either theme, Tab moves it, and
// Space presses the button it is on; Return presses the focused button or row of every screen,
// and Tab reaches every ⓘ.
#include "RunningProgram.h"
#include "fixtures/common/NightTheme.h"
#include "foundation/Theme.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/CollectionDirectoryPicker.h"
#include "foundation/ui/FocusMark.h"
#include "foundation/ui/QtColor.h"
#include "foundation/ui/ThemePalette.h"
#include "foundation/ui/TitleAccessoryRow.h"
#include "foundation/ui/TitleAccessoryUIView.h"
#include "foundation/ui/TitleButton.h"
#include "foundation_ui/ScreenTesting.h"
#include "pipelines/ui/ImagePipelineSelectionViewController.h"
#include "shooting/ui/CameraControlView.h"

#include <QApplication>
#include <QFileDialog>
#include <QComboBox>
#include <QImage>
#include <QLabel>

#include <cstdlib>
#include <functional>
#include <vector>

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
        for (const QPoint side :
             {QPoint(r.left() - 1, r.center().y()), QPoint(r.right() + 1, r.center().y())}) {
            const QColor seen = shot.pixelColor(
                control.parentWidget()->mapTo(scene.window(), side) * shot.devicePixelRatio());
            if (std::abs(seen.red() - accent.red()) > 2 ||
                std::abs(seen.green() - accent.green()) > 2 ||
                std::abs(seen.blue() - accent.blue()) > 2)
                return false;
        }
        return true;
    }

    /// The controls Tab stops at, once round the window from `first`; each is checked to wear
    /// its ring.
    std::vector<QWidget *> tabStopsFrom(QWidget &first)
    {
        first.setFocus(Qt::TabFocusReason);
        std::vector<QWidget *> stops;
        for (int tab = 0; tab < 200; ++tab) {
            QWidget *focus = QApplication::focusWidget();
            if (!focus || std::ranges::find(stops, focus) != stops.end())
                break;
            stops.push_back(focus);
            EXPECT_EQ(focusMarkedWidget(), focus)
                << focus->metaObject()->className() << " (" << focus->accessibleName().toStdString()
                << ") wears no ring";
            QTest::keyClick(focus, Qt::Key_Tab);
        }
        return stops;
    }

    static bool contains(const std::vector<QWidget *> &stops, const QWidget *control)
    {
        return std::ranges::find(stops, control) != stops.end();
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

// Return presses the focused button or row, as Space does, on each screen a night goes through by
// the keyboard: a sidebar row shows its screen, the "Stacking" and "Timelapse" segments are
// chosen, an ⓘ shows its help and "Choose Images..." asks for the images.
TEST_P(KeyboardAtTheWindow, ReturnPressesTheFocusedButtonOrRow)
{
    if (GetParam())
        themeManager().setTheme(test::nightTheme());
    scene.window()->resize(1200, 800);
    ASSERT_TRUE(runUntil([&] { return scene.sidebarView()->isVisible(); }));
    const auto selection = [&] {
        return shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    };
    const auto sidebarRow = [&](const QString &title) -> QWidget * {
        for (auto *row : scene.sidebarView()->rows())
            if (row->text() == title)
                return row;
        return nullptr;
    };
    const auto resizeModeRow = [&] {
        QWidget *row = selection()->selectionView()->resizeModePicker();
        while (row && !qobject_cast<TitleAccessoryRow *>(row))
            row = row->parentWidget();
        return qobject_cast<TitleAccessoryRow *>(row);
    };
    struct Case
    {
        const char *name;
        std::function<QWidget *()> control;
        std::function<bool()> pressed;
    };
    const Case cases[] = {
        {"the sidebar's Editing row", [&] { return sidebarRow("Editing"); },
         [&] {
             // The keyboard stays on the row, which the sidebar rebuilt: not lost in the list.
             QWidget *row = sidebarRow("Editing");
             return selection() != nullptr && QApplication::focusWidget() == row &&
                    focusMarkedWidget() == row;
         }},
        {"Stacking", [&] { return selection()->selectionView()->stackingButton(); },
         [&] { return selection()->selectionView()->stackingButton()->isChecked(); }},
        {"Timelapse", [&] { return selection()->selectionView()->timelapseButton(); },
         [&] { return selection()->selectionView()->timelapseRows()->isVisible(); }},
        {"the \u24d8 of Resize Mode", [&] { return resizeModeRow()->labelButton(); },
         [&] { return resizeModeRow()->helpLabel()->isVisible(); }},
        {"Choose Images...", [&] { return selection()->selectionView()->chooseImagesButton(); },
         [&] { return picks == 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(runUntil([&] { return c.control() && c.control()->isVisible(); }));
        QWidget *control = c.control();
        control->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), control);
        EXPECT_EQ(focusMarkedWidget(), control);
        ASSERT_FALSE(c.pressed());
        QTest::keyClick(control, Qt::Key_Return);
        EXPECT_TRUE(runUntil(c.pressed));
    }
}

// Tab reaches every ⓘ: those of the shooting screen's fields (Exposures, Delay) as well as those
// of its buttons, and Resize Mode's; each stop wears the ring.
TEST_P(KeyboardAtTheWindow, TabReachesEveryInfoSymbol)
{
    if (GetParam())
        themeManager().setTheme(test::nightTheme());
    selectCamera();
    auto *view = shootingScreen()->view();
    QWidget &first = *view->collectionName()->accessory()->showDocumentPickerButton();
    std::vector<QWidget *> stops = tabStopsFrom(first);
    clickSidebarRow("Editing");
    auto *selection = shown<ImagePipelineSelectionViewController>(SplitViewColumn::supplementary);
    ASSERT_NE(selection, nullptr);
    QTest::mouseClick(selection->selectionView()->timelapseButton(), Qt::LeftButton);
    const std::vector<QWidget *> editing =
        tabStopsFrom(*selection->selectionView()->stackingButton());
    stops.insert(stops.end(), editing.begin(), editing.end());

    std::vector<TitleButton *> infos;
    for (QWidget *screen : {static_cast<QWidget *>(view), static_cast<QWidget *>(selection)})
        for (TitleButton *title : screen->findChildren<TitleButton *>())
            if (title->showsInfoSymbol() && title->isVisible())
                infos.push_back(title);
    ASSERT_FALSE(infos.empty());
    for (TitleButton *info : infos) {
        SCOPED_TRACE(info->text().toStdString());
        EXPECT_TRUE(contains(stops, info));
    }
    for (QWidget *field : {static_cast<QWidget *>(view->exposureCount()->labelButton()),
                           static_cast<QWidget *>(view->timelapseSecondsPerFrame()->labelButton())})
        EXPECT_TRUE(contains(stops, field)) << "Exposures and Delay, named";
}

INSTANTIATE_TEST_SUITE_P(BothThemes, KeyboardAtTheWindow, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) {
                             return info.param ? "night" : "standard";
                         });

} // namespace
} // namespace orbiscribe
