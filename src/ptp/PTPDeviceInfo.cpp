// PTPDeviceInfo: parsing of DeviceInfo datasets, vendor correction and the listings.
#include "ptp/PTPDeviceInfo.h"

#include "ptp/PTPCodec.h"
#include "ptp/PTPEvent.h"
#include "ptp/PTPRequest.h"

#include <cstdio>

namespace orbiscribe {

namespace {

// Datasets below this size are refused by readDataset. The size covers the three fixed fields (2 +
// 4 + 2 = 8 bytes), so those fields are read without overrun checks.
constexpr std::size_t minimumDatasetSize = 12;

// A string field, or nothing when the dataset ends inside it.
std::optional<std::string> readStringField(PTPReadCursor &cursor)
{
    // If the read overruns, the result is nullopt, so a field cut short stays absent instead of
    // holding whatever partial text the read produced.
    auto text = ptpReadString(cursor);
    if (cursor.overran())
        return std::nullopt;
    return text;
}

bool contains(const std::optional<std::string> &text, std::string_view part)
{
    // False for an absent text. Otherwise it is a case-sensitive substring test, so "Nikon
    // Corporation" matches "Nikon".
    return text && text->find(part) != std::string::npos;
}

} // namespace

std::optional<PTPDeviceInfo> PTPDeviceInfo::fromData(std::span<const std::byte> dataset)
{
    PTPDeviceInfo info;
    if (!info.readDataset(dataset))
        return std::nullopt;
    return info;
}

bool PTPDeviceInfo::readDataset(std::span<const std::byte> dataset)
{
    if (dataset.size() < minimumDatasetSize)
        return false;

    PTPReadCursor cursor(dataset);
    // Fields go into a local record and reach *this only in finish, so a refused dataset leaves
    // this object unchanged.
    PTPDeviceInfo parsed;
    parsed.standardVersion = ptpReadUInt16(cursor);
    // The 32-bit vendor extension ID is cut to its low 16 bits.
    parsed.vendorExtension = static_cast<std::uint16_t>(ptpReadUInt32(cursor));
    parsed.vendorExtensionVersion = ptpReadUInt16(cursor);
    // The three fixed fields are counted as held, because the 12-byte minimum guarantees them.
    parsed.fieldsRead = 3;
    parsed.vendorExtensionDesc = ptpReadString(cursor);

    // Every later field may be missing: stop at the end and keep what was read. A field the data
    // ends inside is the last: what would follow it was never sent.
    auto finish = [&] {
        // Assigning through the base reference replaces only the PTPDeviceInfo part, so a vendor
        // subclass keeps its own members.
        static_cast<PTPDeviceInfo &>(*this) = std::move(parsed);
        return true;
    };
    auto held = [&] {
        // A field counts only if its read stayed within the data, so fieldsRead counts whole
        // fields; for example, a dataset ending inside the event list leaves it at 6.
        if (cursor.overran())
            return false;
        ++parsed.fieldsRead;
        return true;
    };
    if (!held() || cursor.atEnd())
        return finish();
    parsed.functionalMode = ptpReadUInt16(cursor);
    if (!held())
        return finish();
    parsed.operationsSupported = ptpReadArrayOfUInt16(cursor);
    if (!held() || cursor.atEnd())
        return finish();
    parsed.eventsSupported = ptpReadArrayOfUInt16(cursor);
    if (!held() || cursor.atEnd())
        return finish();
    parsed.propertiesSupported = ptpReadArrayOfUInt16(cursor);
    // Once the property list is held, fieldsRead is 8, which holdsLists() requires. The two format
    // lists that follow are read only to advance the cursor and count as fields; their codes are
    // discarded.
    if (!held() || cursor.atEnd())
        return finish();
    (void)ptpReadArrayOfUInt16(cursor); // capture formats
    if (!held() || cursor.atEnd())
        return finish();
    (void)ptpReadArrayOfUInt16(cursor); // image formats
    if (!held())
        return finish();
    // Manufacturer, model, version and serial are read in dataset order. If the data ends before
    // one of them, that field and every later one stay absent.
    std::optional<std::string> *texts[] = {&parsed.manufacturer, &parsed.model, &parsed.version,
                                           &parsed.serial};
    for (auto *text : texts) {
        if (cursor.atEnd())
            return finish();
        *text = readStringField(cursor);
        if (!held())
            return finish();
    }

    // Only a dataset held through the serial gets an empty property map and the vendor correction;
    // a truncated one keeps its vendor identity as reported.
    parsed.properties.emplace();
    // Must come after the manufacturer is read, because the correction matches against it.
    parsed.correctVendorIdentity();
    return finish();
}

// Some cameras report the generic extension, or a family's own ID without its usual text.
void PTPDeviceInfo::correctVendorIdentity()
{
    // Nikon wins whatever extension is reported, Canon is chosen only over the Microsoft ID, and
    // Sony only when the ID is not Microsoft's. For example, the Microsoft ID with manufacturer
    // "Nikon Corporation" becomes Nikon, with version 100 (shown as V1.00).
    const bool reportsMicrosoft = vendorExtension == ptpVendorExtensionMicrosoft;
    if (contains(manufacturer, "Nikon")) {
        vendorExtension = ptpVendorExtensionNikon;
        vendorExtensionDesc =
            reportsMicrosoft ? "Nikon & Microsoft PTP Extensions" : "Nikon PTP Extensions";
        vendorExtensionVersion = 100;
        return;
    }
    if (reportsMicrosoft && contains(manufacturer, "Canon")) {
        vendorExtension = ptpVendorExtensionCanon;
        vendorExtensionDesc = "Canon & Microsoft PTP Extensions";
        vendorExtensionVersion = 100;
        return;
    }
    if (!reportsMicrosoft && contains(manufacturer, "Sony")) {
        vendorExtension = ptpVendorExtensionSony;
        vendorExtensionDesc = "Sony PTP Extensions";
    }
}

std::string PTPDeviceInfo::summary(int descriptionWidth) const
{
    char versions[64];
    // Versions are stored times 100, so 100 prints as "1.00".
    std::snprintf(versions, sizeof versions, ", PTP V%.2f + ", standardVersion / 100.0);
    // An absent model or version shows as "none".
    std::string text = model.value_or("none") + " " + version.value_or("none") + versions;
    // A shorter description is right-aligned to descriptionWidth with leading spaces; at width 8,
    // a 5-character text gets 3 spaces. Longer descriptions are not cut.
    if (vendorExtensionDesc.size() < static_cast<std::size_t>(descriptionWidth))
        text.append(descriptionWidth - vendorExtensionDesc.size(), ' ');
    text += vendorExtensionDesc;
    std::snprintf(versions, sizeof versions, " V%.2f", vendorExtensionVersion / 100.0);
    return text + versions;
}

std::string PTPDeviceInfo::codeLines(const std::optional<std::vector<std::uint16_t>> &codes,
                                     CodeNamer name)
{
    std::string text;
    // An absent list gives the same empty string as an empty one.
    if (!codes)
        return text;
    for (std::uint16_t code : *codes)
        text += name(code) + "\n";
    return text;
}

std::string PTPDeviceInfo::propertyLines(CodeNamer name) const
{
    std::string text;
    if (!propertiesSupported)
        return text;
    for (std::uint16_t code : *propertiesSupported) {
        const PTPProperty *stored = nullptr;
        // Without a property map, or for a code with no stored entry or with a null pointer, the
        // line uses the standard name.
        if (properties) {
            auto entry = properties->find(code);
            if (entry != properties->end())
                stored = entry->second.get();
        }
        text += (stored ? stored->description() : name(code)) + "\n";
    }
    return text;
}

std::string PTPDeviceInfo::description() const
{
    return summary(/*descriptionWidth=*/8);
}

std::string PTPDeviceInfo::debugDescription() const
{
    std::string text = description() + "\n";
    // Headings appear only for lists that are present and non-empty.
    if (operationsSupported && !operationsSupported->empty())
        text += "\nOperations:\n" + codeLines(operationsSupported, &PTPRequest::operationCodeName);
    if (eventsSupported && !eventsSupported->empty())
        text += "\nEvents:\n" + codeLines(eventsSupported, &PTPEvent::eventCodeName);
    if (propertiesSupported && !propertiesSupported->empty())
        text += "\nProperties:\n" + propertyLines(&PTPProperty::propertyCodeName);
    return text;
}

} // namespace orbiscribe
