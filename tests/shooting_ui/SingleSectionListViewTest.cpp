// The one-section list: key commands follow the highlight, choosing calls back once.
#include "shooting/ui/SingleSectionListView.h"

#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation_ui/ScreenTesting.h"

#include <QListWidget>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

// A minimal item for the list: a title and empty icons. Defaulted equality lets tests compare the
// rows that were chosen.
struct Row
{
    std::string text;

    std::string title() const { return text; }
    QIcon image() const { return {}; }
    QIcon selectedImage() const { return {}; }

    friend bool operator==(const Row &, const Row &) = default;
};

struct ListFixture : testing::Test
{
    ThemeManager themeManager{nullptr};
    std::vector<Row> chosen;
    // The selection callback records each chosen row, so chosen's size counts how often choosing
    // fired.
    SingleSectionListView<Row> list{ListAppearance::plain, themeManager,
                                    [this](const Row &row) { chosen.push_back(row); }};

    /// The titles of the commands offered, in order.
    std::vector<LocalizedString> offered() const
    {
        std::vector<LocalizedString> titles;
        for (const KeyCommand &command : list.keyCommands())
            titles.push_back(command.title);
        return titles;
    }
};

using Titles = std::vector<LocalizedString>;
// Short names for the four command titles the list can offer, used to spell out the expected
// command lists.
constexpr auto first = LocalizedString::singleSectionListViewKeyCommandsHighlightFirst;
constexpr auto next = LocalizedString::singleSectionListViewKeyCommandsHighlightNext;
constexpr auto previous = LocalizedString::singleSectionListViewKeyCommandsHighlightPrevious;
constexpr auto select = LocalizedString::singleSectionListViewKeyCommandsSelect;

TEST_F(ListFixture, EmptyListOffersOnlyHighlightFirstAndDownDoesNothing)
{
    // With nothing highlighted, the only command offered is highlight first, whether or not rows
    // exist.
    EXPECT_EQ(offered(), Titles{first});
    list.moveSelectionDown();
    EXPECT_FALSE(list.highlightedRow());
    EXPECT_TRUE(chosen.empty());
}

TEST_F(ListFixture, ArrowsMoveTheHighlightWithoutChoosingAndStopAtTheEnds)
{
    list.setItems({{"ISO"}, {"Aperture"}, {"Shutter"}});
    EXPECT_EQ(offered(), Titles{first});

    // The first Down highlights row 0 without choosing it. Select always comes first, previous
    // appears when a row lies above, and next when a row lies below. Up on row 0 and Down on row 2
    // leave the highlight where it is.
    list.moveSelectionDown();
    EXPECT_EQ(list.highlightedRow(), 0);
    EXPECT_EQ(offered(), (Titles{select, next})) << "no previous on the first row";
    list.moveSelectionUp();
    EXPECT_EQ(list.highlightedRow(), 0) << "no wrap-around";

    list.moveSelectionDown();
    EXPECT_EQ(offered(), (Titles{select, previous, next}));
    list.moveSelectionDown();
    EXPECT_EQ(list.highlightedRow(), 2);
    EXPECT_EQ(offered(), (Titles{select, previous})) << "no next on the last row";
    list.moveSelectionDown();
    EXPECT_EQ(list.highlightedRow(), 2) << "no wrap-around";
    list.moveSelectionUp();
    EXPECT_EQ(list.highlightedRow(), 1);
    EXPECT_TRUE(chosen.empty()) << "the arrows only highlight";
}

TEST_F(ListFixture, ReturnAndClickChooseOnce)
{
    list.setItems({{"ISO"}, {"Aperture"}, {"Shutter"}});
    // Real key and mouse events need the widget shown, active and focused. Two Down keys pass row
    // 0 and land on row 1, so Return chooses "Aperture".
    test::showActive(list);
    list.setFocus();
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Down);
    QTest::keyClick(&list, Qt::Key_Return);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().text, "Aperture");

    chosen.clear();
    QListWidget &rows = *list.listView();
    // The click lands at the centre of the third row's rectangle, in viewport coordinates, and on
    // its own chooses that row once.
    const QRect third = rows.visualItemRect(rows.item(2));
    QTest::mouseClick(rows.viewport(), Qt::LeftButton, {}, third.center());
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen.front().text, "Shutter");
}

TEST_F(ListFixture, SetItemsClearsTheHighlight)
{
    const std::vector<Row> rows{{"ISO"}, {"Aperture"}};
    // Setting the same rows again still drops the highlight, so selectHighlightedOption afterwards
    // has nothing to choose.
    list.setItems(rows);
    list.moveSelectionDown();
    list.moveSelectionDown();
    list.setItems(rows);
    EXPECT_FALSE(list.highlightedRow());
    EXPECT_EQ(offered(), Titles{first});
    list.selectHighlightedOption();
    EXPECT_TRUE(chosen.empty());
}

// Rows are told apart by position: equal items must not merge or pick each other.
TEST_F(ListFixture, RowsWithTheSameTitleStayDistinct)
{
    // Both "Auto" rows are kept, giving 3 rows, and the second Down lands on the second "Auto" as
    // its own position.
    list.setItems({{"Auto"}, {"Auto"}, {"Daylight"}});
    EXPECT_EQ(list.rowCount(), 3);
    list.moveSelectionDown();
    list.moveSelectionDown();
    EXPECT_EQ(list.highlightedRow(), 1);
    EXPECT_EQ(offered(), (Titles{select, previous, next}));
}

TEST_F(ListFixture, ListWithoutOnSelectIgnoresReturn)
{
    // Without an onSelect callback, selecting does nothing and the highlight stays on row 0.
    SingleSectionListView<Row> labels{ListAppearance::plain, themeManager};
    labels.setItems({{"f/2.8"}, {"f/4"}});
    labels.moveSelectionDown();
    labels.selectHighlightedOption();
    EXPECT_EQ(labels.highlightedRow(), 0);
}

TEST(SingleSectionListView, SidebarAppearancesHaveNoSeparators)
{
    ThemeManager themeManager(nullptr);
    const struct
    {
        ListAppearance appearance;
        bool separators;
    } cases[] = {{ListAppearance::plain, true},
                 {ListAppearance::insetGrouped, true},
                 {ListAppearance::sidebar, false},
                 {ListAppearance::sidebarPlain, false}};
    // Sidebar appearances hide separators while plain and inset grouped show them. On failure the
    // appearance is printed as an int.
    for (const auto &c : cases) {
        SingleSectionListView<Row> list(c.appearance, themeManager);
        EXPECT_EQ(list.showsSeparators(), c.separators) << int(c.appearance);
    }
}

} // namespace
} // namespace orbiscribe
