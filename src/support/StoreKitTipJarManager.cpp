// The product list becomes tips once, and is then kept for every subscriber.
#include "support/StoreKitTipJarManager.h"

#include "support/StoreKitObserver.h"
#include "support/TipStore.h"

#include <algorithm>

namespace orbiscribe {

StoreKitTipJarManager::StoreKitTipJarManager(StoreKitObserver &observer, TipStore &tipStore)
    : observer_(observer)
    , tipStore_(tipStore)
{
    // Each product list becomes a sorted tip list. The products' completion is passed on as this
    // subject's own, so the screen sees one list and then the end.
    availableTips_.sendSubscription(observer_.productsPublisher().sink(
        [this](const std::vector<Product> &products) {
            availableTips_.send(availableTips(products));
        },
        [this] {
            availableTips_.sendCompletion(
                FutureValueSubject<AvailableTips>::Completion::finished());
        }));
}

AvailableTips StoreKitTipJarManager::availableTips(const std::vector<Product> &products)
{
    AvailableTips tips;
    for (const Product &product : products)
        tips.push_back(std::make_shared<StoreKitAvailableTip>(product));
    // stable_sort keeps the products' order among equal prices: prices 2.99, 0.99a and 0.99b give
    // 0.99a, 0.99b, 2.99.
    std::ranges::stable_sort(tips,
                             [](const auto &a, const auto &b) { return a->price() < b->price(); });
    return tips;
}

void StoreKitTipJarManager::purchase(const AvailableTip &tip)
{
    // Only tips made here carry a product; any other AvailableTip fails the cast and nothing is
    // bought.
    if (const auto *storeTip = dynamic_cast<const StoreKitAvailableTip *>(&tip))
        observer_.paymentQueue().addPayment(storeTip->product());
}

Publisher<PurchaseResult> &StoreKitTipJarManager::purchaseResults()
{
    return observer_.purchasedSubject();
}

std::shared_ptr<Publisher<std::vector<Tip>>> StoreKitTipJarManager::previousTips()
{
    auto subject = std::make_shared<FutureValueSubject<std::vector<Tip>>>();
    // Capturing subject by reference holds only because TipStore runs the completion before tips
    // returns. The list is therefore sent before the completion below.
    tipStore_.tips([&subject](const std::vector<Tip> &tips) { subject->send(tips); });
    subject->sendCompletion(FutureValueSubject<std::vector<Tip>>::Completion::finished());
    return subject;
}

} // namespace orbiscribe
