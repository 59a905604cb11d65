/*
 * Tests LogRecorder, which prints each message's text alone to a stream and keeps a list of
 * messages with their level, a date from the clock's date oracle, and an id. For every message it
 * also queues one block on the main operation queue, which calls the listener set by
 * setOnNewMessage. It publishes the whole list to sinks as messages arrive. The fixture uses a
 * ManualQueue, so queued blocks run only when a test calls runAll, and a FakeClock whose time
 * moves only on advance. The tests also cover logging from inside a notification and concurrent
 * appends from eight threads.
 */
#include "foundation/LogRecorder.h"

#include "platform/dispatch/FakeClock.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

// Splits text on newlines with getline, so a trailing newline adds no empty last entry, but an
// empty line in the middle stays as an empty string.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Members are built in declaration order, so the queue wraps an existing ManualQueue and the
// recorder is built last and destroyed first, before the queue, clock and stream it uses.
struct LogRecorderFixture : ::testing::Test
{
    ManualQueue main;
    OperationQueue mainQueue{"kMainQueue", main};
    FakeClock clock;
    std::ostringstream output;
    LogRecorder recorder{mainQueue, clock.dateOracle(), output};
};

TEST_F(LogRecorderFixture, PrintsTheTextAloneAndKeepsLevelAndDate)
{
    recorder.error("disk full");
    clock.advance(2);
    // An empty message still prints its newline, which is the blank line in the expected output.
    recorder.warning("");
    recorder.debug("polling");
    EXPECT_EQ(output.str(), "disk full\n\npolling\n");
    const auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].level, LogLevel::error);
    // The first message is stamped before advance(2), so it gets the clock's start date; the
    // second gets start plus two seconds.
    EXPECT_EQ(messages[0].date, FakeClock::defaultStart);
    EXPECT_EQ(messages[1].content, "");
    EXPECT_EQ(messages[1].level, LogLevel::warning);
    EXPECT_EQ(messages[1].date, FakeClock::defaultStart + std::chrono::seconds(2));
    EXPECT_EQ(messages[2].level, LogLevel::debug);
    EXPECT_NE(messages[0].id, messages[1].id);
}

// Two messages with the same date, content and level compare equal even though each has its own
// random id.
TEST(LogRecorderMessage, EqualityIgnoresTheId)
{
    const auto date = FakeClock::defaultStart;
    LogRecorder::Message a{Uuid::random(), date, "same", LogLevel::warning};
    LogRecorder::Message b{Uuid::random(), date, "same", LogLevel::warning};
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(a, b);
    b.level = LogLevel::error;
    EXPECT_NE(a, b);
}

// Only the raw values 0, 1 and 2 map to error, warning and debug; 3 and -1 give nullopt.
TEST(LogLevel, BuildsOnlyFromItsRawValues)
{
    EXPECT_EQ(logLevel(0), LogLevel::error);
    EXPECT_EQ(logLevel(1), LogLevel::warning);
    EXPECT_EQ(logLevel(2), LogLevel::debug);
    EXPECT_EQ(logLevel(3), std::nullopt);
    EXPECT_EQ(logLevel(-1), std::nullopt);
}

TEST_F(LogRecorderFixture, CallsOnNewMessageOnTheMainQueueOncePerMessage)
{
    recorder.debug("before any listener");
    int calls = 0;
    // Set after the message was recorded but before its block ran: it is called for it.
    recorder.setOnNewMessage([&] { ++calls; });
    recorder.debug("second");
    EXPECT_EQ(calls, 0) << "never on the appending thread";
    // Runs the two blocks queued by the two debug calls.
    main.runAll();
    EXPECT_EQ(calls, 2);
}

TEST_F(LogRecorderFixture, WithoutListenerTheQueuedBlockDoesNothing)
{
    recorder.debug("nobody listens");
    // runAll returns the number of blocks it ran, and one block is queued even with no listener.
    EXPECT_EQ(main.runAll(), 1u);
    EXPECT_EQ(recorder.messages().size(), 1u);
}

TEST_F(LogRecorderFixture, PublishesTheCurrentListThenEveryNewList)
{
    recorder.debug("one");
    std::vector<std::size_t> sizes;
    // The sink gets the current one-message list at once and then the two-message list as soon as
    // "two" is appended, with no runAll, so the sizes are {1, 2}.
    auto token = recorder.messagesPublisher().sink(
        [&](const std::vector<LogRecorder::Message> &list) { sizes.push_back(list.size()); });
    recorder.debug("two");
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 2}));
}

// A subscriber that logs from its notification used to wait for itself forever.
TEST_F(LogRecorderFixture, LoggingFromANotificationIsAppendedRightAfterInsteadOfDeadlocking)
{
    std::vector<std::string> lastContents;
    auto token =
        recorder.messagesPublisher().sink([&](const std::vector<LogRecorder::Message> &list) {
            // This warning re-enters the recorder from inside its own notification, and the test
            // expects "echo" to be listed and printed between "trigger" and "after".
            if (!list.empty() && list.back().content == "trigger")
                recorder.warning("echo");
            lastContents.clear();
            for (const auto &message : list)
                lastContents.push_back(message.content);
        });
    recorder.debug("trigger");
    recorder.debug("after");
    // The last notification comes for "after" and sees all three messages in order.
    EXPECT_EQ(lastContents, (std::vector<std::string>{"trigger", "echo", "after"}));
    EXPECT_EQ(output.str(), "trigger\necho\nafter\n");
}

// 8 threads times 250 gives 2000 distinct lines, each ending in 40 copies of its thread's letter
// ('a' to 'h'), so interleaved writes would show up as lines that are not expected.
TEST_F(LogRecorderFixture, EightThreadsPrintEachLineOnceAndWhole)
{
    constexpr int threads = 8;
    constexpr int perThread = 250;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < perThread; ++i)
                recorder.debug("thread " + std::to_string(t) + " message " + std::to_string(i) +
                               " " + std::string(40, static_cast<char>('a' + t)));
        });
    for (auto &worker : workers)
        worker.join();

    std::map<std::string, int> printed;
    for (const auto &line : linesOf(output.str()))
        ++printed[line];
    // Exactly 2000 distinct lines means no fragment or merged line was printed, and the loop below
    // shows that each expected line was printed exactly once.
    ASSERT_EQ(printed.size(), static_cast<std::size_t>(threads * perThread));
    for (int t = 0; t < threads; ++t)
        for (int i = 0; i < perThread; ++i) {
            const auto line = "thread " + std::to_string(t) + " message " + std::to_string(i) +
                              " " + std::string(40, static_cast<char>('a' + t));
            // A line that is missing is inserted by operator[] with a count of 0, so the assertion
            // fails on it.
            ASSERT_EQ(printed[line], 1) << line;
        }
    const auto messages = recorder.messages();
    ASSERT_EQ(messages.size(), static_cast<std::size_t>(threads * perThread));
    // The list is in the order the lines were printed.
    const auto lines = linesOf(output.str());
    for (std::size_t i = 0; i < messages.size(); ++i)
        ASSERT_EQ(messages[i].content, lines[i]);
    // No block ran while the workers appended, so runAll runs exactly one queued block per
    // message, 2000 in all.
    EXPECT_EQ(main.runAll(), messages.size());
}

} // namespace
} // namespace orbiscribe
