// What the tip-jar screen asks of the tip services.
#pragma once

#include "platform/reactive/Publisher.h"
#include "support/AvailableTip.h"
#include "support/Tip.h"

#include <memory>
#include <vector>

namespace orbiscribe {

using AvailableTips = std::vector<std::shared_ptr<const AvailableTip>>;

/// Main thread.
class TipJarManager
{
public:
    virtual ~TipJarManager() = default;

    /// The tips for sale, cheapest first: one list once the products are known, then the end.
    /// A later subscriber gets the list at once.
    virtual Publisher<AvailableTips> &availableTips() = 0;
    /// Starts buying the tip; the outcome comes on purchaseResults. A tip the store did not
    /// offer is ignored.
    virtual void purchase(const AvailableTip &tip) = 0;
    virtual Publisher<PurchaseResult> &purchaseResults() = 0;
    /// The record as it stands now: one list, then the end.
    virtual std::shared_ptr<Publisher<std::vector<Tip>>> previousTips() = 0;
};

} // namespace orbiscribe
