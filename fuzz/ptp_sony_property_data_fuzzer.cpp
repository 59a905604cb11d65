// Fuzzes the Sony GetAllDevicePropData parser (both dataset layouts) and the extended device
// info's code lists.
#include "ptp/sony/PTPSonyRecords.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte chooses the layout: one value list per enumeration, or two.
    const std::uint16_t version = data[0] & 1 ? PTPSonyProperty::twoValueListsVersion : 200;
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data + 1), size - 1);

    const auto parsed = PTPSonyProperty::readAllDevicePropData(bytes, version);
    // Every record takes at least its code, type and flags, so no more than the data can hold.
    if (parsed.properties.size() > bytes.size() / 6)
        __builtin_trap();
    for (const auto &property : parsed.properties) {
        (void)property->description();
        (void)property->value.intValue();
        if (property->supportedValues) {
            for (const auto &value : *property->supportedValues)
                (void)value.text();
        }
    }

    PTPSonyDeviceInfo info;
    (void)info.addExtendedCodes(bytes);
    if (info.operationsSupported->size() + info.eventsSupported->size() +
            info.propertiesSupported->size() >
        bytes.size() / 2)
        __builtin_trap();
    (void)info.debug();
    return 0;
}
