// The title prefixes of the tip products.
#include "support/AvailableTip.h"

namespace orbiscribe {

std::string_view tipTitlePrefix(std::string_view productIdentifier)
{
    static constexpr std::array<std::string_view, 4> prefixes = {
        "\U0001F642 ",   // slightly smiling face
        "\u263A\uFE0F ", // smiling face
        "\U0001F970 ",   // smiling face with hearts
        "\U0001F60D ",   // heart eyes
    };
    for (std::size_t i = 0; i < tipProductIdentifiers.size(); ++i)
        if (tipProductIdentifiers[i] == productIdentifier)
            return prefixes[i];
    return {};
}

StoreKitAvailableTip::StoreKitAvailableTip(Product product)
    : localizedTitle_(std::string(tipTitlePrefix(product.productIdentifier)) +
                      product.localizedTitle)
    , product_(std::move(product))
{}

} // namespace orbiscribe
