/*
 * Tests the value operations: how a zip of two inputs and a gather of many turn their inputs'
 * outcomes into one, the order in which a single operation runs its hooks, what cancelling does
 * before and during a run, that finished combiners let go of their inputs, and a gather run on a
 * concurrent work queue. Inputs come from `input`, a block operation whose result is set before
 * anything starts. Each outcome is rendered as a string by `describeOutcome`, so an absent result,
 * a failure and a value compare alike. The table cases go through `runZip` or `runGather`, which
 * start the combiner directly on the calling thread.
 */
#include "foundation/BlockValueOperation.h"
#include "foundation/GatherOperation.h"
#include "foundation/ZipOperation.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/dispatch/OperationQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orbiscribe {
namespace {

// Two failures that can be told apart, so a case can see which input's failure a combined result
// carries.
enum class TestFailure {
    first,
    second,
};

using IntOperation = ValueOperation<int, TestFailure>;
using IntResult = IntOperation::OptionalResult;

/// An input whose result is already there, as after its run.
std::shared_ptr<IntOperation> input(IntResult result)
{
    // If the block ever ran it would give an absent result; the result that counts is the one set
    // just after.
    auto operation =
        std::make_shared<BlockValueOperation<int, TestFailure>>([] { return IntResult{}; });
    operation->setResult(std::move(result));
    return operation;
}

// Absent means the input produced nothing at all, which differs from a failure (an expected
// holding an error) and from a success.
const IntResult absent = std::nullopt;
IntResult success(int value)
{
    return IntResult{value};
}
IntResult failure(TestFailure failure)
{
    return IntResult{std::unexpected(failure)};
}

// Gives each failure a fixed text, so failures compare as strings like the other outcomes.
std::string describe(TestFailure failure)
{
    return failure == TestFailure::first ? "failure:first" : "failure:second";
}

// Three outcomes: an empty outer optional reads "absent", an error reads as its failure (an error
// of `first` gives "failure:first"), and only a value is passed to `describeValue`.
template <class Value>
std::string describeOutcome(const std::optional<std::expected<Value, TestFailure>> &result,
                            auto describeValue)
{
    if (!result)
        return "absent";
    if (!*result)
        return describe(result->error());
    return describeValue(**result);
}

// Needs at least two results, since `inputs[1]` is always read; `inputs[0]` is read only when A is
// not missing, and otherwise operationA is null.
std::string runZip(const std::vector<IntResult> &inputs, bool missingA)
{
    auto zip = std::make_shared<ZipOperation<int, int, TestFailure>>(
        missingA ? nullptr : input(inputs[0]), input(inputs[1]));
    zip->start();
    return describeOutcome(zip->result(), [](const std::pair<int, int> &pair) {
        return "pair:" + std::to_string(pair.first) + "," + std::to_string(pair.second);
    });
}

// Makes one finished input per result, in the given order, and renders the values with an empty
// slot as "_": {1, hole, 3} reads "list:1;_;3;", and no inputs reads "list:".
std::string runGather(const std::vector<IntResult> &inputs, bool ignoreFailures)
{
    std::vector<std::shared_ptr<IntOperation>> operations;
    for (const auto &result : inputs)
        operations.push_back(input(result));
    auto gather = std::make_shared<GatherOperation<int, TestFailure>>(operations, ignoreFailures);
    gather->start();
    return describeOutcome(gather->result(), [](const std::vector<std::optional<int>> &values) {
        std::string text = "list:";
        for (const auto &value : values)
            text += (value ? std::to_string(*value) : "_") + ";";
        return text;
    });
}

// The table pins the combining rules: an absent input on either side of a zip beats the other
// side's failure, and two failures give A's. A strict gather reports whichever comes first in
// input order, an absent input or a failure. With failures ignored, failed slots become holes, but
// any absent input still makes the gather absent.
TEST(ValueOperation, ZipAndGatherOutcomes)
{
    enum Kind {
        zip,
        gather,
    };
    struct Case
    {
        const char *name;
        Kind kind;
        std::vector<IntResult> inputs;
        bool flag; // zip: operationA missing; gather: ignoreFailures
        std::string expected;
    };
    const Case cases[] = {
        {"zip of two values is the pair", zip, {success(1), success(2)}, false, "pair:1,2"},
        {"zip: absent B wins over A's failure",
         zip,
         {failure(TestFailure::first), absent},
         false,
         "absent"},
        {"zip: absent A wins over B's failure",
         zip,
         {absent, failure(TestFailure::second)},
         false,
         "absent"},
        {"zip: both failed gives A's failure",
         zip,
         {failure(TestFailure::first), failure(TestFailure::second)},
         false,
         "failure:first"},
        {"zip: B's failure after A's value",
         zip,
         {success(1), failure(TestFailure::second)},
         false,
         "failure:second"},
        {"zip without operationA is absent", zip, {success(1), success(2)}, true, "absent"},
        {"gather of nothing is an empty list", gather, {}, false, "list:"},
        {"gather keeps input order",
         gather,
         {success(3), success(1), success(2)},
         false,
         "list:3;1;2;"},
        {"gather ignoring failures leaves holes",
         gather,
         {success(1), failure(TestFailure::first), success(3)},
         true,
         "list:1;_;3;"},
        {"gather ignoring failures when all failed",
         gather,
         {failure(TestFailure::first), failure(TestFailure::second)},
         true,
         "list:_;_;"},
        {"gather stops at the first failure",
         gather,
         {success(1), failure(TestFailure::second), failure(TestFailure::first)},
         false,
         "failure:second"},
        {"gather: failure then absent, strict",
         gather,
         {failure(TestFailure::first), absent},
         false,
         "failure:first"},
        {"gather: failure then absent, ignoring",
         gather,
         {failure(TestFailure::first), absent},
         true,
         "absent"},
        {"gather: absent then failure, strict",
         gather,
         {absent, failure(TestFailure::first)},
         false,
         "absent"},
        {"gather: absent then failure, ignoring",
         gather,
         {absent, failure(TestFailure::first)},
         true,
         "absent"},
    };
    for (const auto &c : cases) {
        // Every case shares one EXPECT, so the trace names the case that failed.
        SCOPED_TRACE(c.name);
        const auto outcome = c.kind == zip ? runZip(c.inputs, c.flag) : runGather(c.inputs, c.flag);
        EXPECT_EQ(outcome, c.expected);
    }
}

/// Records its calls; may cancel itself in the middle of calculating.
class ProbeOperation final : public IntOperation
{
public:
    // `result` is what calculateResult returns; `cancelWhileCalculating` makes it cancel itself
    // before returning that result.
    ProbeOperation(IntResult result, bool cancelWhileCalculating)
        : toReturn_(std::move(result))
        , cancelWhileCalculating_(cancelWhileCalculating)
    {}

    // A log of the hooks in the order they ran, such as "calculate;onFinish;cleanup;". Test
    // callbacks append to it too.
    std::string calls;

protected:
    // Logs the call first, so the log shows the call even when the operation then cancels itself.
    IntResult calculateResult() override
    {
        calls += "calculate;";
        if (cancelWhileCalculating_)
            cancel();
        return toReturn_;
    }
    // Logs cleanup, so a test can see whether it ran after onFinish or was skipped.
    void cleanup() override { calls += "cleanup;"; }

private:
    IntResult toReturn_;
    bool cancelWhileCalculating_;
};

// Expects the hooks to run as calculate, then onFinish, then cleanup, with onFinish called even
// when the result is absent.
TEST(ValueOperation, RunsCalculateThenOnFinishThenCleanup)
{
    auto operation = std::make_shared<ProbeOperation>(absent, false);
    std::optional<IntResult> told;
    // The callback writes to the same log as the hooks, so its place between calculate and cleanup
    // can be checked.
    operation->setOnFinish([&](const IntResult &result) {
        told = result;
        operation->calls += "onFinish;";
    });
    operation->start();
    EXPECT_EQ(operation->calls, "calculate;onFinish;cleanup;");
    ASSERT_TRUE(told.has_value()) << "onFinish is told an absent result too";
    EXPECT_FALSE(told->has_value());
}

// An operation cancelled before it is queued never calculates, stores no result and never calls
// onFinish. The zip that takes it as input still finishes, with no result.
TEST(ValueOperation, CancelledBeforeItStartsStoresNothing)
{
    // The work queue is given this manual queue, and runAll is called before any check, so
    // whatever the queue posts there has run by then.
    ManualQueue main;
    OperationQueue queue("work", main);
    auto cancelled = std::make_shared<ProbeOperation>(success(5), false);
    auto other = std::make_shared<ProbeOperation>(success(6), false);
    bool zipFinished = false;
    auto zip = std::make_shared<ZipOperation<int, int, TestFailure>>(cancelled, other);
    zip->setOnFinish([&](const auto &) { zipFinished = true; });
    int cancelledFinished = 0;
    cancelled->setOnFinish([&](const IntResult &) { ++cancelledFinished; });
    // The cancel comes before the operation is added to the queue.
    cancelled->cancel();
    queue.addOperations({zip, cancelled, other}, /*waitUntilFinished=*/false);
    main.runAll();
    EXPECT_EQ(cancelled->calls, "");
    EXPECT_FALSE(cancelled->result().has_value());
    EXPECT_EQ(cancelledFinished, 0);
    EXPECT_TRUE(zipFinished) << "a cancelled input still lets its dependants run";
    EXPECT_FALSE(zip->result().has_value());
}

// A cancel made inside calculateResult keeps the returned 7 as the result, but onFinish and
// cleanup do not run, so the log holds only "calculate;".
TEST(ValueOperation, CancelledWhileCalculatingKeepsItsResultButSkipsOnFinishAndCleanup)
{
    auto operation = std::make_shared<ProbeOperation>(success(7), true);
    bool finished = false;
    operation->setOnFinish([&](const IntResult &) { finished = true; });
    operation->start();
    EXPECT_EQ(operation->calls, "calculate;");
    EXPECT_FALSE(finished);
    ASSERT_TRUE(operation->result().has_value());
    EXPECT_EQ(**operation->result(), 7);
}

// When a zip or gather finishes, it drops its inputs: both sides of the zip read null and the
// gather's list is empty. A zip cancelled before start keeps its inputs.
TEST(ValueOperation, CompletedZipAndGatherReleaseTheirInputs)
{
    auto zip =
        std::make_shared<ZipOperation<int, int, TestFailure>>(input(success(1)), input(success(2)));
    auto gather = std::make_shared<GatherOperation<int, TestFailure>>(
        std::vector{input(success(1))}, /*ignoreFailures=*/true);
    zip->start();
    gather->start();
    EXPECT_EQ(zip->operationA(), nullptr);
    EXPECT_EQ(zip->operationB(), nullptr);
    EXPECT_TRUE(gather->dependentOperations().empty());

    auto cancelledZip =
        std::make_shared<ZipOperation<int, int, TestFailure>>(input(success(1)), input(success(2)));
    // The zip is cancelled before start.
    cancelledZip->cancel();
    cancelledZip->start();
    EXPECT_NE(cancelledZip->operationA(), nullptr) << "a cancelled zip keeps its inputs";
}

// Thirty-two inputs run on a concurrent queue. Every fifth one (0, 5, … 30) fails and, with
// failures ignored, becomes a hole; the others give i*i, so i=7 gives 49. All 32 slots are checked
// in input order.
TEST(ValueOperation, GatherOnAWorkQueueSeesEveryInputFinished)
{
    // Default concurrency, so the inputs may run on several threads at once.
    OperationQueue queue("work", OperationQueue::defaultMaxConcurrentOperationCount);
    std::vector<std::shared_ptr<IntOperation>> inputs;
    for (int i = 0; i < 32; ++i)
        inputs.push_back(std::make_shared<BlockValueOperation<int, TestFailure>>(
            [i] { return i % 5 == 0 ? failure(TestFailure::first) : success(i * i); }));
    auto gather = std::make_shared<GatherOperation<int, TestFailure>>(inputs, true);
    // The gather is listed first and its inputs after it; waitUntilFinished makes addOperations
    // return only when every operation is done.
    std::vector<std::shared_ptr<Operation>> all{gather};
    all.insert(all.end(), inputs.begin(), inputs.end());
    queue.addOperations(all, /*waitUntilFinished=*/true);
    // Checks that the outer result is present and holds a value, not a failure, before it is
    // dereferenced.
    ASSERT_TRUE(gather->result() && *gather->result());
    const auto &values = **gather->result();
    ASSERT_EQ(values.size(), 32u);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(values[i], i % 5 == 0 ? std::nullopt : std::optional<int>(i * i));
    }
}

} // namespace
} // namespace orbiscribe
