// A tip the user can buy, and the tip products the store sells.
#pragma once

#include "platform/store/PaymentBackend.h"

#include <array>
#include <string>
#include <string_view>

namespace orbiscribe {

/// The four consumable tip products, smallest first.
inline constexpr std::array<std::string_view, 4> tipProductIdentifiers = {
    "com.tarnwik.Umbravigil.tipjar.small", "com.tarnwik.Umbravigil.tipjar.medium",
    "com.tarnwik.Umbravigil.tipjar.large", "com.tarnwik.Umbravigil.tipjar.giant"};

/// The emoji and space put before a tip product's title; empty for any other product.
std::string_view tipTitlePrefix(std::string_view productIdentifier);

class AvailableTip
{
public:
    virtual ~AvailableTip() = default;

    virtual std::string title() const = 0;
    virtual Decimal price() const = 0;
    /// The locale the price is shown in.
    virtual Locale priceLocale() const = 0;
};

/// A tip backed by a store product.
class StoreKitAvailableTip final : public AvailableTip
{
public:
    /// The title carries the prefix of the product.
    explicit StoreKitAvailableTip(Product product);

    std::string title() const override { return localizedTitle_; }
    Decimal price() const override { return product_.price; }
    Locale priceLocale() const override { return product_.priceLocale; }
    const Product &product() const { return product_; }

private:
    std::string localizedTitle_;
    Product product_;
};

} // namespace orbiscribe
