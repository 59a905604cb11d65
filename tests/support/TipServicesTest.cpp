/*
 * Runs the tip-jar services together over a scripted payment backend, an in-memory key store and a
 * main queue run by hand. The TipServices fixture registers the observer with the backend and
 * sinks its purchased results into outcomes. By the time the fixture is built, one products
 * request has been started. A product answer takes effect only once mainQueue.runAll has run the
 * queued work. Transactions are reported synchronously to every registered observer. Each test
 * then reads back what the backend finished, what was published and what the tip store recorded.
 */
#include "fixtures/common/ScriptedPaymentBackend.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/storage/InMemoryUserDefaults.h"
#include "support/CloudTipStore.h"
#include "support/StoreKitObserver.h"
#include "support/StoreKitTipJarManager.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace orbiscribe {
namespace {

using test::tipProduct;

// These are names for the first three entries of tipProductIdentifiers. The tests use them only as
// distinct products, some offered and some not.
const std::string small(tipProductIdentifiers[0]);
const std::string medium(tipProductIdentifiers[1]);
const std::string large(tipProductIdentifiers[2]);

/// The tip services over a scripted store, an in-memory record and a main queue run by hand.
struct TipServices
{
    TipServices()
    {
        // The observer must be registered before report is called, because the backend forwards
        // transactions only to observers in its list.
        backend.addTransactionObserver(observer);
        token = observer.purchasedSubject().sink(
            [this](const PurchaseResult &result) { outcomes.push_back(result); });
    }

    // Answers the first products request, then runs the main queue where the response is handled.
    // Without runAll, products() would stay empty, as StartsOneRequestForTheFourTipProducts shows.
    void answerProducts(std::vector<Product> products)
    {
        backend.requests.at(0)->answer(ProductsResponse{std::move(products), {}});
        mainQueue.runAll();
    }

    std::vector<Tip> record()
    {
        std::vector<Tip> tips;
        // The copy is read after tips returns, so this relies on the callback having run by then.
        tipStore.tips([&](const std::vector<Tip> &stored) { tips = stored; });
        return tips;
    }

    test::ScriptedPaymentBackend backend;
    ManualQueue mainQueue;
    InMemoryUserDefaults keyStore;
    // Members are built in declaration order. tipStore needs keyStore, and observer needs backend,
    // tipStore and mainQueue, so each comes after what it is given.
    CloudTipStore tipStore{keyStore};
    StoreKitObserver observer{backend, tipStore, mainQueue};
    std::vector<PurchaseResult> outcomes;
    AnyCancellable token;
};

PaymentTransaction transaction(std::string id, PaymentTransactionState state,
                               const std::string &product)
{
    return PaymentTransaction{std::move(id), state, product};
}

TEST(StoreKitObserver, StartsOneRequestForTheFourTipProducts)
{
    TipServices services;
    ASSERT_EQ(services.backend.requests.size(), 1u);
    EXPECT_EQ(services.backend.requests[0]->starts, 1);
    EXPECT_EQ(services.backend.requests[0]->productIdentifiers(),
              std::set<std::string>(tipProductIdentifiers.begin(), tipProductIdentifiers.end()));
    EXPECT_TRUE(services.observer.products().empty());
    services.answerProducts({tipProduct(small, "Small tip", "0.99")});
    EXPECT_EQ(services.observer.products().size(), 1u);
}

TEST(StoreKitObserver, HandlesEachTransactionStateAsTheTipJarNeeds)
{
    struct Case
    {
        const char *name;
        PaymentTransactionState state;
        std::vector<PurchaseResult> outcomes;
        bool finished;
        std::size_t recordedTips;
    };
    // The expected tip carries the product's price, 0.99, and tipProduct's default locale, en_US.
    const Tip smallTip{*Decimal::parse("0.99"), Locale{"en_US"}};
    // Only purchased and failed transactions are finished. A deferred one publishes an error but
    // stays unfinished. Restored and purchasing produce nothing. Only a purchased transaction
    // reaches the record.
    const Case cases[] = {
        {"purchased: recorded, sent, finished",
         PaymentTransactionState::purchased,
         {smallTip},
         true,
         1},
        {"failed: the error, finished",
         PaymentTransactionState::failed,
         {std::unexpected(PurchaseError::unableToPurchase("Unable to purchase"))},
         true,
         0},
        {"deferred: the buttons come back, not finished",
         PaymentTransactionState::deferred,
         {std::unexpected(PurchaseError::deferred())},
         false,
         0},
        {"restored: nothing", PaymentTransactionState::restored, {}, false, 0},
        {"purchasing: nothing", PaymentTransactionState::purchasing, {}, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, so outcomes, finished transactions and the record all
        // start empty.
        TipServices services;
        services.answerProducts({tipProduct(small, "Small tip", "0.99")});
        services.backend.report({transaction("t1", c.state, small)});
        EXPECT_EQ(services.outcomes, c.outcomes);
        EXPECT_EQ(services.backend.finished,
                  c.finished ? std::vector<std::string>{"t1"} : std::vector<std::string>{});
        EXPECT_EQ(services.record().size(), c.recordedTips);
    }
}

TEST(StoreKitObserver, RecordsAPurchaseReportedBeforeTheProductsWhenTheyArrive)
{
    TipServices services;
    // This is reported before answerProducts, so the observer has no price for the medium product
    // yet and keeps the purchase pending.
    services.backend.report({transaction("early", PaymentTransactionState::purchased, medium)});
    // Finishing it now would lose the tip if the program ended before the products came.
    EXPECT_TRUE(services.backend.finished.empty());
    EXPECT_TRUE(services.outcomes.empty());
    EXPECT_EQ(services.observer.pendingPurchaseCount(), 1u);

    // Once the products arrive, the pending purchase is recorded at 1.99, published once and
    // finished, and the pending count drops to zero.
    services.answerProducts(
        {tipProduct(small, "Small tip", "0.99"), tipProduct(medium, "Medium tip", "1.99")});
    const Tip expected{*Decimal::parse("1.99"), Locale{"en_US"}};
    EXPECT_EQ(services.outcomes, std::vector<PurchaseResult>{expected});
    EXPECT_EQ(services.backend.finished, std::vector<std::string>{"early"});
    EXPECT_EQ(services.record(), std::vector<Tip>{expected});
    EXPECT_EQ(services.observer.pendingPurchaseCount(), 0u);
}

TEST(StoreKitObserver, KeepsAPurchaseWhoseProductIsNotOfferedUnfinished)
{
    TipServices services;
    services.answerProducts({tipProduct(small, "Small tip", "0.99")});
    // The large product was never offered, so nothing is published, finished or recorded.
    // Reporting t9 twice still leaves one pending purchase, not two.
    services.backend.report({transaction("t9", PaymentTransactionState::purchased, large)});
    services.backend.report({transaction("t9", PaymentTransactionState::purchased, large)});
    EXPECT_TRUE(services.outcomes.empty());
    EXPECT_TRUE(services.backend.finished.empty());
    EXPECT_TRUE(services.record().empty());
    EXPECT_EQ(services.observer.pendingPurchaseCount(), 1u);
}

TEST(StoreKitRequester, AnswerToAnUnknownRequestOnlyPrintsAWarning)
{
    test::ScriptedPaymentBackend backend;
    ManualQueue mainQueue;
    auto requester = std::make_shared<StoreKitRequester>(backend, mainQueue);
    test::ScriptedProductsRequest stranger({"x"});
    std::ostringstream printed;
    // cout is redirected to capture the warning and restored before any expectation runs, so a
    // failure cannot leave output diverted.
    auto *previous = std::cout.rdbuf(printed.rdbuf());
    requester->productsRequestDidReceiveResponse(stranger, ProductsResponse{});
    std::cout.rdbuf(previous);
    // No work is queued for a request that the requester did not make.
    EXPECT_EQ(mainQueue.pending(), 0u);
    EXPECT_EQ(printed.str(), "Warning: Received response " + ProductsResponse{}.description() +
                                 " for unregistered request " + stranger.description() + "\n");
}

TEST(StoreKitTipJarManager, OffersTheProductsCheapestFirstWithTheirPrefixes)
{
    TipServices services;
    StoreKitTipJarManager manager(services.observer, services.tipStore);
    std::vector<AvailableTips> lists;
    int completions = 0;
    // This subscribes before the products arrive, so the list comes when they are answered,
    // followed by completion.
    auto early = manager.availableTips().sink(
        [&](const AvailableTips &tips) { lists.push_back(tips); }, [&] { ++completions; });
    services.answerProducts({tipProduct(large, "Large tip", "4.99"),
                             tipProduct("com.example.other", "Other", "0.49"),
                             tipProduct(small, "Small tip", "0.99")});
    ASSERT_EQ(lists.size(), 1u);
    // The unlisted product is offered too. The order is cheapest first: 0.49, 0.99, 4.99. The
    // known small and large products get a title prefix, while the other keeps its plain title.
    ASSERT_EQ(lists[0].size(), 3u);
    EXPECT_EQ(lists[0][0]->title(), "Other");
    EXPECT_EQ(lists[0][1]->title(), "\U0001F642 Small tip");
    EXPECT_EQ(lists[0][2]->title(), "\U0001F970 Large tip");
    EXPECT_EQ(completions, 1);

    // A later subscriber gets the same list at once, then the end.
    std::size_t lateCount = 0;
    int lateCompletions = 0;
    // The late subscriber receives the list and the completion inside sink itself.
    auto late = manager.availableTips().sink(
        [&](const AvailableTips &tips) { lateCount = tips.size(); }, [&] { ++lateCompletions; });
    EXPECT_EQ(lateCount, 3u);
    EXPECT_EQ(lateCompletions, 1);
}

TEST(StoreKitTipJarManager, AnEmptyResponseOffersNoTips)
{
    TipServices services;
    // Products are answered before the manager exists, and the empty list still reaches a
    // subscriber that arrives afterwards.
    services.answerProducts({});
    StoreKitTipJarManager manager(services.observer, services.tipStore);
    std::optional<AvailableTips> received;
    auto token = manager.availableTips().sink([&](const AvailableTips &tips) { received = tips; });
    ASSERT_TRUE(received);
    EXPECT_TRUE(received->empty());
}

TEST(StoreKitTipJarManager, PaysOnlyForTipsTheStoreOffered)
{
    // This tip has the right interface but was not made from a store product. purchase ignores it,
    // so no payment reaches the backend.
    struct ForeignTip final : AvailableTip
    {
        std::string title() const override { return "foreign"; }
        Decimal price() const override { return Decimal(1); }
        Locale priceLocale() const override { return Locale{"en_US"}; }
    };
    TipServices services;
    StoreKitTipJarManager manager(services.observer, services.tipStore);
    manager.purchase(ForeignTip{});
    EXPECT_TRUE(services.backend.payments.empty());
    manager.purchase(StoreKitAvailableTip(tipProduct(small, "Small tip", "0.99")));
    ASSERT_EQ(services.backend.payments.size(), 1u);
    EXPECT_EQ(services.backend.payments[0].productIdentifier, small);
}

TEST(StoreKitTipJarManager, PreviousTipsDeliversTheRecordThenEnds)
{
    TipServices services;
    // The tip is written straight to the store before the manager is built. previousTips then
    // delivers it and completes.
    ASSERT_TRUE(services.tipStore.record(Tip{*Decimal::parse("2.5"), Locale{"en_US"}}));
    StoreKitTipJarManager manager(services.observer, services.tipStore);
    std::vector<Tip> tips;
    bool ended = false;
    auto token = manager.previousTips()->sink([&](const std::vector<Tip> &t) { tips = t; },
                                              [&] { ended = true; });
    EXPECT_EQ(tips.size(), 1u);
    EXPECT_TRUE(ended);
}

TEST(NoPaymentBackend, SellsNothingAndChargesNothing)
{
    // NoPaymentBackend refuses payments. The queue is still run after wiring, yet the offered list
    // is empty, a purchase yields one error result, and nothing is recorded.
    NoPaymentBackend backend;
    EXPECT_FALSE(backend.canMakePayments());
    ManualQueue mainQueue;
    InMemoryUserDefaults keyStore;
    CloudTipStore tipStore(keyStore);
    StoreKitObserver observer(backend, tipStore, mainQueue);
    backend.addTransactionObserver(observer);
    mainQueue.runAll();
    StoreKitTipJarManager manager(observer, tipStore);
    std::optional<AvailableTips> offered;
    auto tips = manager.availableTips().sink([&](const AvailableTips &t) { offered = t; });
    ASSERT_TRUE(offered);
    EXPECT_TRUE(offered->empty());

    std::vector<PurchaseResult> outcomes;
    auto results = manager.purchaseResults().sink(
        [&](const PurchaseResult &result) { outcomes.push_back(result); });
    manager.purchase(StoreKitAvailableTip(tipProduct(small, "Small tip", "0.99")));
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(outcomes[0].has_value());
    tipStore.tips([](const std::vector<Tip> &record) { EXPECT_TRUE(record.empty()); });
}

} // namespace
} // namespace orbiscribe
