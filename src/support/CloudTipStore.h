// The tip record as JSON data under "tips" in a key-value store.
#pragma once

#include "support/TipStore.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <vector>

namespace orbiscribe {

class UserDefaults;

/// The data is a JSON array of {"amount": number, "locale": {"identifier": string}}, at most
/// one entry per locale. Amounts are written and read as their own decimal digits. Reads may
/// run at once; a record's read-modify-write runs alone.
class CloudTipStore final : public TipStore
{
public:
    static constexpr std::string_view storageKey = "tips";

    /// The store is borrowed for the life of this object.
    explicit CloudTipStore(UserDefaults &keyStore);

    void tips(const std::function<void(const std::vector<Tip> &)> &completion) override;
    [[nodiscard]] bool record(const Tip &tip) override;

    /// The record's data form. Decoding gives none for anything but an array of such tips.
    static std::string encode(const std::vector<Tip> &tips);
    static std::optional<std::vector<Tip>> decode(std::span<const std::byte> data);

private:
    std::vector<Tip> readTips() const;

    UserDefaults &keyStore_;
    std::shared_mutex mutex_;
};

} // namespace orbiscribe
