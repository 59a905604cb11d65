// Tip-jar services the caller controls: fixed tips, a record and outcomes sent by hand.
#pragma once

#include "platform/reactive/FutureValueSubject.h"
#include "platform/reactive/PassthroughSubject.h"
#include "support/TipJarManager.h"

#include <memory>
#include <string>
#include <vector>

namespace orbiscribe::test {

// An available tip with a fixed title, price and locale. The price must be text that
// Decimal::parse accepts, because the constructor dereferences its result.
class FixedTip final : public AvailableTip
{
public:
    FixedTip(std::string title, const char *price, std::string locale = "en_US")
        : title_(std::move(title))
        , price_(*Decimal::parse(price))
        , locale_{std::move(locale)}
    {}

    std::string title() const override { return title_; }
    Decimal price() const override { return price_; }
    Locale priceLocale() const override { return locale_; }

private:
    std::string title_;
    Decimal price_;
    Locale locale_;
};

/// Purchases are written down; nothing is bought.
class FakeTipJarManager final : public TipJarManager
{
public:
    Publisher<AvailableTips> &availableTips() override { return tips; }
    // Only the tip's title is written down, and no result is sent. A test publishes outcomes
    // itself through results.
    void purchase(const AvailableTip &tip) override { purchases.push_back(tip.title()); }
    Publisher<PurchaseResult> &purchaseResults() override { return results; }
    // Each call builds a new subject holding the record as it is at that moment, already finished.
    // A subscriber gets that record and then the end.
    std::shared_ptr<Publisher<std::vector<Tip>>> previousTips() override
    {
        auto subject = std::make_shared<FutureValueSubject<std::vector<Tip>>>();
        subject->send(record);
        subject->sendCompletion(FutureValueSubject<std::vector<Tip>>::Completion::finished());
        return subject;
    }

    /// Offers the tips, once, as the store does.
    void offer(AvailableTips offered)
    {
        tips.send(offered);
        // The value is sent before the completion, so a subscriber sees the tips and then the end,
        // as in the store's single offer.
        tips.sendCompletion(FutureValueSubject<AvailableTips>::Completion::finished());
    }

    FutureValueSubject<AvailableTips> tips;
    PassthroughSubject<PurchaseResult> results;
    std::vector<Tip> record;
    std::vector<std::string> purchases;
};

} // namespace orbiscribe::test
