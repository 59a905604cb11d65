// The container's scopes, keys and replacement rules.
#include "platform/di/Container.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

struct Queue
{
    int id = 0;
};

/// A service built with two collaborators, the way screens are built with their services.
struct Screen
{
    std::shared_ptr<Queue> reader;
    std::shared_ptr<Queue> writer;
};

// Each make builds a new Queue whose id is the number of builds so far, so the first is 1, and
// built counts how often a factory ran.
struct Counter
{
    int built = 0;
    std::shared_ptr<Queue> make() { return std::make_shared<Queue>(Queue{++built}); }
};

// A graph-scoped service is built once per top-level resolve and shared by every require inside
// that one resolve. The count of 4 comes from one Queue for each of the two Screens, then one for
// each of the two direct Queue resolutions.
TEST(Container, GraphScopeBuildsPerTopLevelResolutionAndSharesWithinIt)
{
    Container container;
    Counter counter;
    container.registerService<Queue>([&](Resolver &) { return counter.make(); });
    container.registerService<Screen>([](Resolver &r) {
        return std::make_shared<Screen>(Screen{r.require<Queue>(), r.require<Queue>()});
    });

    auto first = container.resolve<Screen>();
    auto second = container.resolve<Screen>();
    EXPECT_NE(first, second);
    EXPECT_EQ(first->reader, first->writer) << "one graph shares one instance";
    EXPECT_NE(first->reader, second->reader) << "each top-level resolution builds anew";
    EXPECT_NE(container.resolve<Queue>(), container.resolve<Queue>());
    EXPECT_EQ(counter.built, 4);
}

// Within a graph the container shares an instance only while something still holds it. The first
// Queue (id 1) is dropped at the end of its statement, so the next require builds id 2. The third
// require then gets the same id 2, because `kept` still holds it.
TEST(Container, GraphScopeSharesOnlyWhileTheInstanceLives)
{
    Container container;
    Counter counter;
    container.registerService<Queue>([&](Resolver &) { return counter.make(); });
    std::vector<int> seen;
    container.registerService<Screen>([&](Resolver &r) {
        seen.push_back(r.require<Queue>()->id); // dropped at once
        auto kept = r.require<Queue>();
        return std::make_shared<Screen>(Screen{kept, r.require<Queue>()});
    });

    auto screen = container.resolve<Screen>();
    EXPECT_EQ(seen, std::vector<int>{1});
    EXPECT_EQ(screen->reader->id, 2);
    EXPECT_EQ(screen->writer, screen->reader);
}

// A container-scoped factory runs on the first resolution, not at registration, and the container
// keeps a strong hold on what it returns.
TEST(Container, ContainerScopeBuildsOnFirstResolutionAndKeepsIt)
{
    Container container;
    Counter counter;
    container.registerService<Queue>([&](Resolver &) { return counter.make(); },
                                     ObjectScope::container);
    EXPECT_EQ(counter.built, 0) << "registering builds nothing";

    auto first = container.resolve<Queue>();
    std::weak_ptr<Queue> watched = first;
    // Once the caller's pointer is reset, only the container's own hold keeps the Queue alive.
    first.reset();
    EXPECT_FALSE(watched.expired()) << "the container keeps its instance";
    EXPECT_EQ(container.resolve<Queue>(), watched.lock());
    EXPECT_EQ(counter.built, 1);
}

// Two separate top-level resolutions of Screen get the same container-scoped Queue, since it is
// not rebuilt per graph.
TEST(Container, ContainerScopedServiceResolvedInsideAGraphIsTheSharedOne)
{
    Container container;
    container.registerService<Queue>([](Resolver &) { return std::make_shared<Queue>(); },
                                     ObjectScope::container);
    container.registerService<Screen>([](Resolver &r) {
        return std::make_shared<Screen>(Screen{r.require<Queue>(), nullptr});
    });
    EXPECT_EQ(container.resolve<Screen>()->reader, container.resolve<Screen>()->reader);
}

// A registration's key is its type, its optional name and its argument types, so four Queue
// registrations can coexist. The two-argument one gives "abc" (3 bytes) plus 10, which is 13.
// resolve answers nullptr for a key that was never registered rather than stopping.
TEST(Container, KeysAreTypeNameAndArgumentTypes)
{
    Container container;
    container.registerService<Queue>([](Resolver &) { return std::make_shared<Queue>(Queue{1}); });
    container.registerNamed<Queue>("kMainQueue",
                                   [](Resolver &) { return std::make_shared<Queue>(Queue{2}); });
    container.registerService<Queue, int>(
        [](Resolver &, int id) { return std::make_shared<Queue>(Queue{id}); });
    container.registerService<Queue, std::string, int>([](Resolver &, std::string text, int id) {
        return std::make_shared<Queue>(Queue{static_cast<int>(text.size()) + id});
    });

    EXPECT_EQ(container.resolve<Queue>()->id, 1);
    EXPECT_EQ(container.resolveNamed<Queue>("kMainQueue")->id, 2);
    EXPECT_EQ(container.resolve<Queue>(40)->id, 40);
    EXPECT_EQ(container.resolve<Queue>(std::string("abc"), 10)->id, 13);
    EXPECT_EQ(container.resolveNamed<Queue>("kOther"), nullptr);
    // A double is not converted to match the int registration.
    EXPECT_EQ(container.resolve<Queue>(1.5), nullptr) << "no fallback to other argument types";
    EXPECT_EQ(container.resolve<Screen>(), nullptr);
}

TEST(Container, ArgumentsReachTheFactoryOfEachResolution)
{
    Container container;
    container.registerService<Queue, int>(
        [](Resolver &, int id) { return std::make_shared<Queue>(Queue{id}); });
    // The graph shares per registration: a second top-level resolution sees its own argument.
    EXPECT_EQ(container.resolve<Queue>(1)->id, 1);
    EXPECT_EQ(container.resolve<Queue>(2)->id, 2);
}

// Registering the key again drops the container-scoped instance (id 1) along with its factory,
// even when the new registration is graph-scoped.
TEST(Container, RegisteringTheSameKeyAgainReplacesItAndItsInstance)
{
    Container container;
    container.registerService<Queue>([](Resolver &) { return std::make_shared<Queue>(Queue{1}); },
                                     ObjectScope::container);
    EXPECT_EQ(container.resolve<Queue>()->id, 1);

    auto replacement = std::make_shared<Queue>(Queue{2});
    container.registerService<Queue>([replacement](Resolver &) { return replacement; });
    EXPECT_EQ(container.resolve<Queue>(), replacement);
    EXPECT_EQ(container.resolveNamed<Queue>("kMainQueue"), nullptr) << "other keys untouched";
}

// The factory replaces its own registration while it runs. The run in progress still returns id 1,
// and only the next resolution uses the new factory.
TEST(Container, AFactoryMayReplaceRegistrationsWhileItRuns)
{
    Container container;
    container.registerService<Queue>([&container](Resolver &) {
        container.registerService<Queue>(
            [](Resolver &) { return std::make_shared<Queue>(Queue{2}); });
        return std::make_shared<Queue>(Queue{1});
    });
    EXPECT_EQ(container.resolve<Queue>()->id, 1);
    EXPECT_EQ(container.resolve<Queue>()->id, 2);
}

// Unlike resolve, which answers nullptr, require of a missing key ends the process with a message
// naming the type and its name.
TEST(ContainerDeathTest, RequireOfAMissingRegistrationStopsAndNamesTheService)
{
    Container container;
    container.registerService<Screen>([](Resolver &r) {
        return std::make_shared<Screen>(Screen{r.requireNamed<Queue>("kMainQueue"), nullptr});
    });
    EXPECT_DEATH(container.resolve<Screen>(), "no registration of orbiscribe::.*Queue named kMainQueue");
}

} // namespace
} // namespace orbiscribe
