// The list selection screen: key commands at each highlight, and choices only on click or Return.
#include "foundation/ui/ListSelectionViewController.h"

#include "fixtures/common/TestLogger.h"
#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation_ui/ScreenTesting.h"

#include <QAction>
#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace orbiscribe {
namespace {

using Contents = SelectionListContents<int>;

// Builds four rows valued 100, 200, 400 and 800, each labelled with its own number. The current
// label decides which row starts highlighted: "200" starts on row 1, and a label such as "1600",
// which matches no row, leaves nothing highlighted.
Contents isoContents(std::string current)
{
    return Contents{std::move(current), {{100, "100"}, {200, "200"}, {400, "400"}, {800, "800"}}};
}

// Holds the screen along with the logger, theme manager and record of choices that the screen is
// built with, so each test gets a fresh, shown screen in one line.
struct ListFixture
{
    // The choice callback appends every chosen value in order, so tests can check both what was
    // chosen and that nothing was.
    explicit ListFixture(Contents contents)
        : screen(logger, themeManager, std::move(contents),
                 [this](const int &value) { chosen.push_back(value); })
    {
        // A fixed size gives the rows a real geometry that mouse clicks can hit.
        screen.resize(240, 320);
        // The screen must be the active window, or key clicks and its shortcuts never reach it.
        test::showActive(screen);
    }

    // Collects the offered keys in the order the screen lists them. Along the way it checks that
    // every command is a bare key with no modifiers and that its title equals its discoverability
    // title.
    std::vector<Qt::Key> keys() const
    {
        std::vector<Qt::Key> result;
        for (const KeyCommand &command : screen.keyCommands()) {
            EXPECT_EQ(command.modifiers, Qt::NoModifier);
            EXPECT_EQ(command.title, command.discoverabilityTitle);
            result.push_back(command.input);
        }
        return result;
    }

    // Returns the row of the first selected item, or -1 when nothing is selected.
    int highlighted() const
    {
        const QList<QListWidgetItem *> selected = screen.tableView()->selectedItems();
        return selected.isEmpty() ? -1 : screen.tableView()->row(selected.front());
    }

    test::TestLogger logger;
    ThemeManager themeManager{nullptr};
    std::vector<int> chosen;
    // Declared last because members are built in declaration order, and its constructor takes the
    // logger and theme manager while its callback writes to chosen.
    ListSelectionViewController<int> screen;
};

// Escape is always offered. Up and Down appear only where the highlight can move that way, and
// Return only while the highlight is off the current row.
TEST(ListSelectionViewController, OffersTheCommandsThatFitTheHighlight)
{
    struct Case
    {
        const char *name;
        std::string current;
        std::vector<Qt::Key> keys;
    };
    // Every case starts with the highlight on the current row, so Return is absent. "1600" matches
    // no row, which leaves only Escape.
    const Case cases[] = {
        {"first row, current", "100", {Qt::Key_Escape, Qt::Key_Down}},
        {"middle row, current", "200", {Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down}},
        {"last row, current", "800", {Qt::Key_Escape, Qt::Key_Up}},
        {"no current row", "1600", {Qt::Key_Escape}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ListFixture fixture(isoContents(c.current));
        EXPECT_EQ(fixture.keys(), c.keys);
    }

    // Away from the current row, Return is offered too.
    ListFixture fixture(isoContents("200"));
    // From row 1 (200) down to row 2 (400) gives Up, Down and now Return. One more step reaches
    // the last row (800), where Down drops out.
    fixture.screen.moveSelectionDown();
    EXPECT_EQ(fixture.keys(),
              (std::vector<Qt::Key>{Qt::Key_Escape, Qt::Key_Up, Qt::Key_Down, Qt::Key_Return}));
    fixture.screen.moveSelectionDown();
    EXPECT_EQ(fixture.keys(), (std::vector<Qt::Key>{Qt::Key_Escape, Qt::Key_Up, Qt::Key_Return}));
}

TEST(ListSelectionViewController, ArrowsMoveTheHighlightWithoutChoosingAndStopAtTheEnds)
{
    ListFixture fixture(isoContents("200"));
    EXPECT_EQ(fixture.highlighted(), 1);
    // Key clicks and the direct move calls are mixed to show that both reach the same highlight.
    QTest::keyClick(&fixture.screen, Qt::Key_Up);
    EXPECT_EQ(fixture.highlighted(), 0);
    QTest::keyClick(&fixture.screen, Qt::Key_Up);
    fixture.screen.moveSelectionUp();
    // Two Up presses from row 1 plus a direct move still leave row 0.
    EXPECT_EQ(fixture.highlighted(), 0) << "no wrap-around";
    // Five Down presses and a direct move from row 0 end on row 3, the last of four rows.
    for (int step = 0; step < 5; ++step)
        QTest::keyClick(&fixture.screen, Qt::Key_Down);
    fixture.screen.moveSelectionDown();
    EXPECT_EQ(fixture.highlighted(), 3);
    // Moving the highlight, however far, never runs the choice callback.
    EXPECT_TRUE(fixture.chosen.empty());
}

TEST(ListSelectionViewController, ReturnAndClicksChooseAndTheScreenStays)
{
    ListFixture fixture(isoContents("200"));
    // The highlight starts on the current row "200", where Return is not offered, so the key
    // chooses nothing.
    QTest::keyClick(&fixture.screen, Qt::Key_Return);
    EXPECT_TRUE(fixture.chosen.empty()) << "Return is not offered on the current row";

    // After Down the highlight sits on 400, and Return chooses it.
    QTest::keyClick(&fixture.screen, Qt::Key_Down);
    QTest::keyClick(&fixture.screen, Qt::Key_Return);
    EXPECT_EQ(fixture.chosen, std::vector<int>{400});

    // A click chooses at once, also on the current row.
    QListWidget *table = fixture.screen.tableView();
    // Row 1 holds the current value 200. Clicking its centre chooses it even though Return would
    // not.
    const QRect currentRow = table->visualItemRect(table->item(1));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, currentRow.center());
    EXPECT_EQ(fixture.chosen, (std::vector<int>{400, 200}));
    // Choosing does not close the screen.
    EXPECT_TRUE(fixture.screen.isVisible());
}

TEST(ListSelectionViewController, EmptyListsAndDuplicateLabels)
{
    // An empty list builds no rows and offers only Escape.
    ListFixture empty(Contents{"100", {}});
    EXPECT_EQ(empty.screen.tableView()->count(), 0);
    EXPECT_EQ(empty.keys(), std::vector<Qt::Key>{Qt::Key_Escape});

    // Rows 1 and 2 both carry the current label "same", and the highlight starts on row 1.
    ListFixture duplicates(Contents{"same", {{1, "other"}, {2, "same"}, {3, "same"}}});
    EXPECT_EQ(duplicates.highlighted(), 1) << "the first matching label starts highlighted";
}

TEST(ListSelectionViewController, EscapeDismissesOnlyWhenPresented)
{
    // The presenter is shown and active so that the child screen and the popup can get key events.
    QWidget presenter;
    presenter.resize(400, 400);
    test::showActive(presenter);
    test::TestLogger logger;
    ThemeManager themeManager(nullptr);

    // Embedded as a child: Escape does nothing.
    auto *embedded = new ListSelectionViewController<int>(logger, themeManager, isoContents("100"),
                                                          {}, &presenter);
    // This screen is a plain child of the presenter with an empty choice handler, and Escape
    // leaves it visible. Both screens end up parented to the presenter, which deletes them when it
    // goes out of scope.
    embedded->show();
    embedded->setFocus();
    QTest::keyClick(embedded, Qt::Key_Escape);
    EXPECT_TRUE(embedded->isVisible());

    // Presented as a popover over the presenter: Escape closes it.
    auto *presented =
        new ListSelectionViewController<int>(logger, themeManager, isoContents("100"), {});
    // Reparenting as a Qt::Popup over the presenter counts as presenting it, and in that case
    // Escape hides it.
    presented->setParent(&presenter, Qt::Popup);
    test::showActive(*presented);
    QTest::keyClick(presented, Qt::Key_Escape);
    EXPECT_FALSE(presented->isVisible());
}

TEST(ListSelectionViewController, AThemeChangePutsTheHighlightBackOnTheCurrentRow)
{
    // Down moves the highlight from the current row 1 to row 2. Assigning a new theme through the
    // manager puts it back on row 1, and the screen keeps the new theme.
    ListFixture fixture(isoContents("200"));
    QTest::keyClick(&fixture.screen, Qt::Key_Down);
    EXPECT_EQ(fixture.highlighted(), 2);
    Theme changed = fixture.themeManager.theme();
    // Only the background changes, which is enough to tell the applied theme from the old one.
    changed.background = Color{0.05, 0, 0, 1};
    fixture.themeManager.assignTheme(changed);
    EXPECT_EQ(fixture.highlighted(), 1);
    ASSERT_TRUE(fixture.screen.theme().has_value());
    EXPECT_EQ(fixture.screen.theme()->background, changed.background);
}

} // namespace
} // namespace orbiscribe
