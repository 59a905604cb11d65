/*
 * Tests the reactive subjects. CurrentValueSubject gives each new subscriber its value at once and
 * then every send, PassthroughSubject forwards only later sends, and the token from sink ends the
 * subscription when cancelled or destroyed. Further tests cover a subscriber that sends or cancels
 * from inside its own delivery, completion reaching late subscribers, and receiveOn moving
 * delivery onto a ManualQueue.
 */
#include "platform/dispatch/ManualQueue.h"
#include "platform/reactive/CurrentValueSubject.h"
#include "platform/reactive/PassthroughSubject.h"
#include "platform/reactive/ReceiveOn.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

TEST(CurrentValueSubject, DeliversTheCurrentValueAtOnceThenEveryNewOne)
{
    CurrentValueSubject<int> subject(1);
    std::vector<int> seen;
    auto token = subject.sink([&](int value) { seen.push_back(value); });
    EXPECT_EQ(seen, std::vector<int>{1});
    subject.send(2);
    subject.send(3);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(subject.value(), 3);
}

// A subscriber that sends from its delivery used to leave the subscribers after it holding the
// older value: they got 2, then 1, while the subject held 2.
TEST(CurrentValueSubject, SubscribersEndOnTheCurrentValueWhenOneSendsWhileBeingCalled)
{
    CurrentValueSubject<int> subject(0);
    auto resender = subject.sink([&](int value) {
        if (value == 1)
            subject.send(2);
    });
    std::vector<int> seen;
    auto token = subject.sink([&](int value) { seen.push_back(value); });
    // Trace: send(1) reaches resender first, which sends 2 from inside that delivery; the second
    // subscriber must see only 0 and then 2, never 1 after 2.
    subject.send(1);
    EXPECT_EQ(subject.value(), 2);
    EXPECT_EQ(seen, (std::vector<int>{0, 2}));
}

TEST(PassthroughSubject, DeliversOnlyValuesSentAfterSubscribing)
{
    PassthroughSubject<std::string> subject;
    subject.send("early");
    std::vector<std::string> seen;
    auto token = subject.sink([&](const std::string &value) { seen.push_back(value); });
    subject.send("late");
    EXPECT_EQ(seen, std::vector<std::string>{"late"});
}

TEST(Subject, DestroyingOrCancellingTheTokenEndsTheSubscription)
{
    PassthroughSubject<int> subject;
    int received = 0;
    {
        auto token = subject.sink([&](int) { ++received; });
        subject.send(1);
    }
    // The first token was destroyed at the closing brace, so this send is not counted.
    subject.send(2);
    auto token = subject.sink([&](int) { ++received; });
    token.cancel();
    // Cancelling twice is allowed, and after it the subject has no subscribers.
    token.cancel();
    subject.send(3);
    EXPECT_EQ(received, 1);
    EXPECT_EQ(subject.subscriberCount(), 0u);
}

TEST(Subject, SubscriberMayCancelItselfWhileBeingCalled)
{
    CurrentValueSubject<int> subject(0);
    std::vector<int> seen;
    // Declared before sink so the lambda can cancel its own subscription; value 2 must not arrive.
    AnyCancellable token;
    token = subject.sink([&](int value) {
        seen.push_back(value);
        if (value == 1)
            token.cancel();
    });
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(seen, (std::vector<int>{0, 1}));
}

TEST(Subject, CompletionEndsDeliveryAndReachesLateSubscribers)
{
    CurrentValueSubject<int> subject(0);
    int completions = 0;
    std::vector<int> seen;
    auto token = subject.sink([&](int value) { seen.push_back(value); }, [&] { ++completions; });
    subject.sendCompletion();
    // A second completion does nothing, and send(5) after completion is dropped.
    subject.sendCompletion();
    subject.send(5);
    auto late = subject.sink([&](int value) { seen.push_back(value); }, [&] { ++completions; });
    EXPECT_EQ(seen, std::vector<int>{0});
    // A late subscriber gets the completion at once but no replay of the value, so seen stays {0}
    // and completions reaches 2.
    EXPECT_EQ(completions, 2);
}

TEST(ReceiveOn, DeliversOnTheQueueAndNothingAfterCancel)
{
    ManualQueue queue;
    CurrentValueSubject<int> subject(7);
    std::vector<int> seen;
    auto token = receiveOn(subject, queue).sink([&](int value) { seen.push_back(value); });
    subject.send(8);
    // Through receiveOn even the replayed 7 waits for runAll.
    EXPECT_TRUE(seen.empty());
    queue.runAll();
    EXPECT_EQ(seen, (std::vector<int>{7, 8}));
    // 9 is queued on the ManualQueue before cancel, yet the next runAll must not deliver it.
    subject.send(9);
    token.cancel();
    queue.runAll();
    EXPECT_EQ(seen, (std::vector<int>{7, 8})) << "a value queued before cancel is dropped";
}

} // namespace
} // namespace orbiscribe
