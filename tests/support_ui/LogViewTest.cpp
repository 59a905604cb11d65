/*
 * Tests the log viewer at three levels: the pure filtering in LogViewModel::makeMessageState, how
 * new messages reach subscribers through the main queue, and the LogView widget's empty, filtered
 * and list states with its keyboard level shortcuts. LogFixture connects a recorder, a model and a
 * ManualQueue, so each test decides when queued work runs.
 */
#include "support/ui/LogView.h"

#include "foundation/LocalizedString.h"
#include "foundation/ThemeManager.h"
#include "foundation/ui/LocalizedText.h"
#include "foundation_ui/ScreenTesting.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"
#include "support/ui/LogViewModel.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sstream>

namespace orbiscribe {
namespace {

using Message = LogRecorder::Message;
using Kind = LogViewModel::MessageStateKind;

// A random Uuid per message keeps messages with the same text distinct.
Message message(const char *content, LogLevel level)
{
    return Message{Uuid::random(), {}, content, level};
}

// Reduces a state to its message texts, in order, so cases can compare them with a plain vector.
std::vector<std::string> contents(const LogViewModel::MessageState &state)
{
    std::vector<std::string> texts;
    for (const Message &m : state.messages)
        texts.push_back(m.content);
    return texts;
}

// The level works as a threshold: warning keeps warnings and errors. Text matches anywhere,
// ignoring case, unless the pattern is anchored. Of the three lines that contain "camera", only
// the error survives at error level.
TEST(LogViewModel, FiltersByLevelThenByACaseBlindRegularExpression)
{
    const std::vector<Message> messages = {
        message("Camera connected", LogLevel::debug),
        message("Battery low", LogLevel::warning),
        message("Download failed: camera gone", LogLevel::error),
        message("camera battery 40%", LogLevel::debug),
    };
    struct Case
    {
        const char *name;
        std::vector<Message> messages;
        LogViewModel::MessageFilter filter;
        Kind kind;
        std::vector<std::string> expected;
    };
    // An invalid pattern yields filteredAll with no messages. When there are no messages at all,
    // noMessages wins even though the pattern is invalid.
    const Case cases[] = {
        {"everything",
         messages,
         {"", LogLevel::debug},
         Kind::messages,
         {"Camera connected", "Battery low", "Download failed: camera gone", "camera battery 40%"}},
        {"errors only",
         messages,
         {"", LogLevel::error},
         Kind::messages,
         {"Download failed: camera gone"}},
        {"errors and warnings",
         messages,
         {"", LogLevel::warning},
         Kind::messages,
         {"Battery low", "Download failed: camera gone"}},
        {"plain letters in any case",
         messages,
         {"BATTERY", LogLevel::debug},
         Kind::messages,
         {"Battery low", "camera battery 40%"}},
        {"anchored word",
         messages,
         {"^camera", LogLevel::debug},
         Kind::messages,
         {"Camera connected", "camera battery 40%"}},
        {"level and text together",
         messages,
         {"camera", LogLevel::error},
         Kind::messages,
         {"Download failed: camera gone"}},
        {"an invalid expression matches nothing",
         messages,
         {"(", LogLevel::debug},
         Kind::filteredAll,
         {}},
        {"nothing matches", messages, {"focus", LogLevel::debug}, Kind::filteredAll, {}},
        {"no messages at all", {}, {"(", LogLevel::error}, Kind::noMessages, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto state = LogViewModel::makeMessageState(c.messages, c.filter);
        EXPECT_EQ(state.kind, c.kind);
        EXPECT_EQ(contents(state), c.expected);
    }
}

/// A recorder whose printed lines go nowhere, a model over it, and a main queue run by hand.
struct LogFixture
{
    // Members are built in declaration order, so mainQueue exists before operationQueue uses it,
    // and recorder exists before viewModel. The clock always returns the epoch, so timestamps
    // never vary between runs.
    LogFixture()
        : operationQueue("kMainQueue", mainQueue)
        , recorder(
              operationQueue, [] { return std::chrono::system_clock::time_point{}; }, sink)
        , viewModel(recorder, "", LogLevel::debug, mainQueue)
    {}

    ManualQueue mainQueue;
    OperationQueue operationQueue;
    std::ostringstream sink;
    LogRecorder recorder;
    LogViewModel viewModel;
    ThemeManager themeManager{nullptr};
};

TEST(LogViewModel, NewMessagesReachSubscribersOnTheMainQueueAsOneState)
{
    LogFixture f;
    std::vector<LogViewModel::MessageState> states;
    // Subscribing delivers the current state at once, which is why one state is present before
    // anything is logged.
    auto token = f.viewModel.messageStates(
        [&](const LogViewModel::MessageState &state) { states.push_back(state); });
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].kind, Kind::noMessages);

    f.recorder.debug("one");
    f.recorder.error("two");
    // Two messages logged before the queue runs arrive together as one state, not one state each.
    EXPECT_EQ(states.size(), 1u); // nothing on the logging thread
    f.mainQueue.runAll();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(contents(states[1]), (std::vector<std::string>{"one", "two"}));

    // Changing the level publishes a new state at once, without running the main queue.
    f.viewModel.setLogLevel(LogLevel::error);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(contents(states[2]), std::vector<std::string>{"two"});
    f.recorder.error("three");
    f.mainQueue.runAll();
    // A message logged after the level change is filtered by the new level, so only errors are
    // listed.
    EXPECT_EQ(contents(states.back()), (std::vector<std::string>{"two", "three"}));
}

TEST(LogView, ShowsThePickerAndTheStateOfTheMessages)
{
    LogFixture f;
    LogView view(f.viewModel, f.themeManager);
    // The view is shown and made active, so the visibility and focus checks below reflect a real
    // window.
    test::showActive(view);
    EXPECT_EQ(view.centeredText()->text(), text(LocalizedString::logsEmptyStateTitle));
    EXPECT_FALSE(view.centeredText()->isHidden());
    // The search field stays hidden while there is nothing to search and appears once messages
    // exist.
    EXPECT_TRUE(view.searchField()->isHidden());
    EXPECT_TRUE(view.levelButton(LogLevel::debug)->isChecked());

    f.recorder.warning("Battery low");
    f.recorder.debug("Camera connected");
    f.mainQueue.runAll();
    EXPECT_TRUE(view.list()->isVisible());
    EXPECT_EQ(view.listModel().rowCount(), 2);
    EXPECT_FALSE(view.searchField()->isHidden());

    // A search that matches nothing keeps the field, so it can be corrected.
    view.searchField()->setFocus();
    // Each typed key updates the filter. Because the field stays visible and keeps focus, the user
    // can fix the search while nothing matches.
    QTest::keyClicks(view.searchField(), "focus");
    EXPECT_EQ(view.messageState().kind, Kind::filteredAll);
    EXPECT_EQ(view.centeredText()->text(), text(LocalizedString::logsNoneMatchFilterTitle));
    EXPECT_TRUE(view.searchField()->isVisible());
    EXPECT_TRUE(view.searchField()->hasFocus());
    // Clearing the text removes the filter and brings both rows back.
    view.searchField()->clear();
    EXPECT_EQ(view.listModel().rowCount(), 2);

    f.recorder.error("Download failed");
    f.mainQueue.runAll();
    ASSERT_EQ(view.listModel().rowCount(), 3);
    EXPECT_EQ(view.listModel().index(2).data().toString(), QStringLiteral("Download failed"));
    // Under levelRole the model gives error as 0.
    EXPECT_EQ(view.listModel().index(2).data(LogListModel::levelRole).toInt(), 0);
}

// Ctrl+Shift+1, 2 and 3 pick error, warning and debug. The messages are logged before the view
// exists and the main queue is never run. Still, after the last shortcut one row shows, so a level
// change reaches the list without the queue.
TEST(LogView, ControlShiftDigitsPickTheLevel)
{
    LogFixture f;
    f.recorder.error("e");
    f.recorder.warning("w");
    f.recorder.debug("d");
    LogView view(f.viewModel, f.themeManager);
    test::showActive(view);
    const std::pair<Qt::Key, LogLevel> cases[] = {
        {Qt::Key_1, LogLevel::error}, {Qt::Key_2, LogLevel::warning}, {Qt::Key_3, LogLevel::debug}};
    for (const auto &[key, level] : cases) {
        // The key goes to the view itself, not to a button, so the shortcut works for the whole
        // window.
        QTest::keyClick(&view, key, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(f.viewModel.logLevelValue(), level);
        EXPECT_TRUE(view.levelButton(level)->isChecked());
    }
    QTest::keyClick(&view, Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(view.listModel().rowCount(), 1);
}

} // namespace
} // namespace orbiscribe
