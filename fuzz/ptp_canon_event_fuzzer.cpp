// Fuzzes the Canon GetEvent walk and the datasets read from its records, and the other Canon
// answers read from the same bytes (GetDeviceInfoEx, viewfinder records).
#include "ptp/canon/PTPCanonWire.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

using namespace orbiscribe;

// True when `part` lies within `whole` by address; an empty part counts as inside wherever its
// pointer is, since it reaches no bytes.
static bool inside(std::span<const std::byte> part, std::span<const std::byte> whole)
{
    return part.empty() || (part.data() >= whole.data() &&
                            part.data() + part.size() <= whole.data() + whole.size());
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::span<const std::byte> bytes(reinterpret_cast<const std::byte *>(data), size);

    const PTPCanonEventStream stream = ptpCanonParseEvents(bytes);
    // Sum of the records' sizes: after the loop it must not exceed the input, so the walk claims
    // no more bytes than there are.
    std::size_t walked = 0;
    for (const PTPCanonEventRecord &record : stream.records) {
        walked += record.size;
        // Each record spans at least 8 bytes, and its value must point into the input.
        if (record.size < 8 || !inside(record.value, bytes))
            __builtin_trap();
        if (record.listValues && (record.listValues->empty() || record.listValues->size() > 65534))
            __builtin_trap();
        if (record.kind == PTPCanonEventRecord::Kind::propValueChanged) {
            const auto functions = ptpCanonParseCustomFunctions(record.value);
            for (const auto &group : functions.groups) {
                // A group's number must be below the slot count, and its size must be its words at
                // 4 bytes each plus 4; 3 words, for example, give 16.
                if (group.number >= canon::customFuncGroupSlots ||
                    group.words.size() * 4 + 4 != group.size)
                    __builtin_trap();
            }
            // The same value is also read as an image format, and only a crash in that read is
            // caught.
            PTPReadCursor cursor(record.value);
            (void)ptpCanonReadImageFormat(cursor);
        }
    }
    if (walked > size)
        __builtin_trap();

    std::string problem;
    (void)ptpCanonParseDeviceInfoEx(bytes, problem);
    if (const auto frame = ptpCanonFindViewfinderFrame(bytes, problem);
        frame && !inside(*frame, bytes))
        __builtin_trap();
    return 0;
}
