// A source of values that subscribers receive through sink.
#pragma once

#include "platform/reactive/AnyCancellable.h"

#include <functional>

namespace orbiscribe {

/// Delivers values, then at most one completion, to each subscriber until its token ends.
template <class T> class Publisher
{
public:
    virtual ~Publisher() = default;

    [[nodiscard]] virtual AnyCancellable sink(std::function<void(const T &)> receiveValue,
                                              std::function<void()> receiveCompletion = {}) = 0;
};

} // namespace orbiscribe
