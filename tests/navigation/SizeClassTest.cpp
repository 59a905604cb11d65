// Size-class tokens, when a trait change notifies, and the classes of window sizes.
#include "navigation/SizeClassRegistry.h"

#include "navigation/ui/DefaultSplitViewController.h"

#include <QApplication>
#include <gtest/gtest.h>

#include <optional>
#include <thread>
#include <vector>

namespace orbiscribe {
namespace {

// Short aliases keep each case in the tables below to a single line.
constexpr auto compact = UserInterfaceSizeClass::compact;
constexpr auto regular = UserInterfaceSizeClass::regular;

// Tokens start at 1 and rise by one per registration even after a removal, so 1 and 2 are followed
// by 3, not by the freed 1; removing 1 a second time or the never-issued 42 leaves both live
// callbacks in place.
TEST(SizeClassRegistry, TokensCountUpAndAreNeverReused)
{
    SizeClassRegistry registry;
    EXPECT_EQ(registry.addSizeClassCallback([](const SizeClass &) {}), 1);
    EXPECT_EQ(registry.addSizeClassCallback([](const SizeClass &) {}), 2);
    registry.removeSizeClassCallback(1);
    EXPECT_EQ(registry.addSizeClassCallback([](const SizeClass &) {}), 3);
    registry.removeSizeClassCallback(1);
    registry.removeSizeClassCallback(42);
    EXPECT_EQ(registry.callbackCount(), 2u) << "unknown and removed tokens change nothing";
}

TEST(SizeClassRegistry, NotifiesOnlyWhenAClassChanged)
{
    struct Case
    {
        const char *name;
        // A missing previous value stands for the first traits seen, and that case expects a
        // notification.
        std::optional<SizeClass> previous;
        SizeClass current;
        bool notifies;
    };
    const Case cases[] = {
        {"no previous traits", std::nullopt, {regular, regular}, true},
        {"both kept", SizeClass{regular, regular}, {regular, regular}, false},
        {"only the vertical changed", SizeClass{regular, regular}, {regular, compact}, true},
        {"only the horizontal changed", SizeClass{regular, regular}, {compact, regular}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh registry per case keeps one case's callbacks and notifications out of the next.
        SizeClassRegistry registry;
        // Two callbacks are registered so that each case checks every one of them hears the
        // change, with the same value.
        std::vector<SizeClass> first, second;
        registry.addSizeClassCallback([&](const SizeClass &s) { first.push_back(s); });
        registry.addSizeClassCallback([&](const SizeClass &s) { second.push_back(s); });
        registry.traitCollectionDidChange(c.previous, c.current);
        // A notifying case expects exactly one call carrying the current traits; the others expect
        // no call at all.
        const auto expected = c.notifies ? std::vector{c.current} : std::vector<SizeClass>{};
        EXPECT_EQ(first, expected);
        EXPECT_EQ(second, expected);
    }
    SizeClassRegistry empty;
    empty.traitCollectionDidChange(std::nullopt, {compact, compact}); // nothing to call
}

// A screen that registers while being notified (or from another thread meanwhile) must not
// wait on the notification: registration takes only the registry's own lock.
TEST(SizeClassRegistry, CallbacksMayRegisterAndRemoveDuringANotification)
{
    SizeClassRegistry registry;
    int calls = 0;
    int registeredToken = 0;
    // The callback registers a second callback itself and then waits for another thread to
    // register a third; if registration waited on the running notification, the join would never
    // return.
    const int self = registry.addSizeClassCallback([&](const SizeClass &) {
        ++calls;
        registeredToken = registry.addSizeClassCallback([&](const SizeClass &) { ++calls; });
        std::thread other([&] { registry.addSizeClassCallback([](const SizeClass &) {}); });
        other.join();
    });
    registry.traitCollectionDidChange(std::nullopt, {regular, regular});
    EXPECT_EQ(calls, 1) << "this pass runs over the callbacks it started with";
    // self took token 1, so the callback added during the pass gets 2 and the other thread's gets
    // 3.
    EXPECT_EQ(registeredToken, 2);
    // With self removed, the horizontal change runs the token-2 callback once and the thread's
    // empty one, so calls reaches 2; self would have raised it further and registered more
    // callbacks.
    registry.removeSizeClassCallback(self);
    registry.traitCollectionDidChange(SizeClass{regular, regular}, {compact, regular});
    EXPECT_EQ(calls, 2);
}

TEST(DefaultSplitViewController, SizeClassesFromTheWindowSize)
{
    struct Case
    {
        QSize size;
        SizeClass expected;
    };
    // The borders sit at 700 wide and 500 tall: 700x500 is still regular both ways, one pixel less
    // in width (699) makes the horizontal class compact, and one less in height (499) makes the
    // vertical one compact.
    const Case cases[] = {
        {{1280, 800}, {regular, regular}}, {{700, 500}, {regular, regular}},
        {{699, 800}, {compact, regular}},  {{1280, 499}, {regular, compact}},
        {{400, 300}, {compact, compact}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size.width());
        EXPECT_EQ(DefaultSplitViewController::sizeClassFor(c.size), c.expected);
    }
}

TEST(DefaultSplitViewController, TellsCallbacksWhenTheWindowCrossesAThreshold)
{
    DefaultSplitViewController splitView(SplitViewStyle::tripleColumn);
    std::vector<SizeClass> seen;
    const int token = splitView.addSizeClassCallback([&](const SizeClass &s) { seen.push_back(s); });
    // The first size after showing is reported with no previous traits, giving regular both ways;
    // each processEvents lets the resize reach the controller before the next step.
    splitView.resize(1200, 800);
    splitView.show();
    QApplication::processEvents();
    splitView.resize(1100, 700); // still regular both ways
    QApplication::processEvents();
    // Width 600 falls below 700, so only the horizontal class changes and the second report is
    // compact, regular.
    splitView.resize(600, 700);
    QApplication::processEvents();
    // After removal the return to a regular width must reach no one, so seen keeps just the two
    // reports.
    splitView.removeSizeClassCallback(token);
    splitView.resize(1200, 800);
    QApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<SizeClass>{{regular, regular}, {compact, regular}}));
}

} // namespace
} // namespace orbiscribe
