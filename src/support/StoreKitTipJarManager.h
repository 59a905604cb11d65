// The tip jar's services over the store observer and the tip record.
#pragma once

#include "platform/reactive/FutureValueSubject.h"
#include "support/TipJarManager.h"

namespace orbiscribe {

class StoreKitObserver;
class TipStore;

class StoreKitTipJarManager final : public TipJarManager
{
public:
    /// The observer and the store are borrowed for the life of this object.
    StoreKitTipJarManager(StoreKitObserver &observer, TipStore &tipStore);

    Publisher<AvailableTips> &availableTips() override { return availableTips_; }
    void purchase(const AvailableTip &tip) override;
    Publisher<PurchaseResult> &purchaseResults() override;
    std::shared_ptr<Publisher<std::vector<Tip>>> previousTips() override;

    /// The tips of a product list, cheapest first.
    static AvailableTips availableTips(const std::vector<Product> &products);

private:
    StoreKitObserver &observer_;
    TipStore &tipStore_;
    FutureValueSubject<AvailableTips> availableTips_;
};

} // namespace orbiscribe
