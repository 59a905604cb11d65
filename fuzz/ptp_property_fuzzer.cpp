// Fuzzes the DevicePropDesc parser and everything that reads the property it gives.
#include "ptp/PTPProperty.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace orbiscribe;

// Runs both readers of a value, text and integer, so that every decoded value is converted both
// ways.
static void touch(const PTPValue &value)
{
    (void)value.text();
    (void)value.intValue();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
    auto property = PTPProperty::fromData(bytes);
    // The parser must succeed exactly when the input holds at least 5 bytes, whatever those bytes
    // are.
    if (property.has_value() != (size >= 5))
        __builtin_trap();
    if (!property)
        return 0;

    (void)property->description();
    for (const PTPValue *value : {&property->defaultValue, &property->value, &property->min,
                                  &property->max, &property->step})
        touch(*value);
    // Only a property that carries a value list has its entries read.
    if (property->supportedValues) {
        for (const auto &value : *property->supportedValues)
            touch(value);
    }
    return 0;
}
