// Fuzzes the DeviceInfo parser, the vendor correction and the listings.
#include "ptp/PTPDeviceInfo.h"

#include <cstddef>
#include <cstdint>
#include <span>

using namespace orbiscribe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);
    auto info = PTPDeviceInfo::fromData(bytes);
    if (info.has_value() != (size >= 12))
        __builtin_trap();
    if (!info)
        return 0;

    // The fields held whole are counted in order: a serial number read is the fourteenth.
    if (info->fieldsRead < 3 || info->fieldsRead > 14 ||
        info->serial.has_value() != (info->fieldsRead == 14))
        __builtin_trap();
    // The map exists only for a dataset read to its serial number.
    if (info->properties.has_value() && !info->serial.has_value())
        __builtin_trap();
    if (info->properties && info->propertiesSupported && !info->propertiesSupported->empty()) {
        std::uint16_t code = info->propertiesSupported->front();
        info->properties->insert_or_assign(code, std::make_shared<PTPProperty>(code));
    }
    (void)info->description();
    (void)info->debugDescription();
    (void)info->vendorExtensionName();
    return 0;
}
