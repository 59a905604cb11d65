// A tip given, the failures of a purchase, and the outcome the tip jar is told of.
#pragma once

#include "platform/store/Decimal.h"
#include "platform/store/PaymentBackend.h"

#include <expected>
#include <string>

namespace orbiscribe {

/// One tip, or the running total of one price locale in the record.
struct Tip
{
    Decimal amount;
    /// Fixes the currency of `amount`.
    Locale locale;

    friend bool operator==(const Tip &, const Tip &) = default;
};

/// Why a purchase brought no tip.
struct PurchaseError
{
    enum class Kind {
        unableToPurchase,
        /// Waiting for someone's approval: nothing failed, and nothing is owed yet.
        deferred,
    };

    Kind kind = Kind::unableToPurchase;
    std::string reason;

    static PurchaseError unableToPurchase(std::string reason)
    {
        return {Kind::unableToPurchase, std::move(reason)};
    }
    static PurchaseError deferred() { return {Kind::deferred, "Deferred"}; }

    friend bool operator==(const PurchaseError &, const PurchaseError &) = default;
};

/// The recorded tip, or why there is none.
using PurchaseResult = std::expected<Tip, PurchaseError>;

} // namespace orbiscribe
