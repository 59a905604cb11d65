// PTPCanonLabels: the label maps of the Canon properties, each built once.
#include "ptp/canon/PTPCanonLabels.h"

#include <map>

namespace orbiscribe::canonLabels {

// Keys are raw aperture codes, and several codes share one label: 0x0C and 0x0D both show "f/1.2",
// and 0x43 and 0x44 both show "f/13". Turning a label back into a code can therefore give more
// than one answer.
const PTPValueLabelMap &aperture()
{
    // As a function-local static, the map is built on the first call only. Concurrent first calls
    // wait for that build, and the map lives until exit, so the returned reference never dangles.
    static const PTPValueLabelMap map{
        {0x08, "f/1"},   {0x0B, "f/1.1"}, {0x0C, "f/1.2"}, {0x0D, "f/1.2"}, {0x10, "f/1.4"},
        {0x13, "f/1.6"}, {0x14, "f/1.8"}, {0x15, "f/1.8"}, {0x18, "f/2"},   {0x1B, "f/2.2"},
        {0x1C, "f/2.5"}, {0x1D, "f/2.5"}, {0x20, "f/2.8"}, {0x23, "f/3.2"}, {0x24, "f/3.5"},
        {0x25, "f/3.5"}, {0x28, "f/4"},   {0x2B, "f/4.5"}, {0x2C, "f/4.5"}, {0x2D, "f/5.0"},
        {0x30, "f/5.6"}, {0x33, "f/6.3"}, {0x34, "f/6.7"}, {0x35, "f/7.1"}, {0x38, "f/8"},
        {0x3B, "f/9"},   {0x3C, "f/9.5"}, {0x3D, "f/10"},  {0x40, "f/11"},  {0x43, "f/13"},
        {0x44, "f/13"},  {0x45, "f/14"},  {0x48, "f/16"},  {0x4B, "f/18"},  {0x4C, "f/19"},
        {0x4D, "f/20"},  {0x50, "f/22"},  {0x53, "f/25"},  {0x54, "f/27"},  {0x55, "f/29"},
        {0x58, "f/32"},  {0x5B, "f/36"},  {0x5C, "f/38"},  {0x5D, "f/40"},  {0x60, "f/45"},
        {0x63, "f/51"},  {0x64, "f/54"},  {0x65, "f/57"},  {0x68, "f/64"},  {0x6B, "f/72"},
        {0x6C, "f/76"},  {0x6D, "f/80"},  {0x70, "f/91"}};
    return map;
}

const PTPValueLabelMap &shutterSpeed()
{
    // "Bulb" at 0x0C is the only entry that is not a timed exposure. Timed codes rise as exposures
    // get shorter, from 0x10 "30s" to 0xA0 "1/8000s", and some neighbours repeat a label, such as
    // 0x14 and 0x15 "20s".
    static const PTPValueLabelMap map{
        {0x0C, "Bulb"},    {0x10, "30s"},     {0x13, "25s"},     {0x14, "20s"},
        {0x15, "20s"},     {0x18, "15s"},     {0x1B, "13s"},     {0x1C, "10s"},
        {0x1D, "10s"},     {0x20, "8s"},      {0x23, "6s"},      {0x24, "6s"},
        {0x25, "5s"},      {0x28, "4s"},      {0x2B, "3.2s"},    {0x2C, "3s"},
        {0x2D, "2.5s"},    {0x30, "2s"},      {0x33, "1.6s"},    {0x34, "1.5s"},
        {0x35, "1.3s"},    {0x38, "1s"},      {0x3B, "0.8s"},    {0x3C, "0.7s"},
        {0x3D, "0.6s"},    {0x40, "0.5s"},    {0x43, "0.4s"},    {0x44, "0.3s"},
        {0x45, "0.3s"},    {0x48, "1/4s"},    {0x4B, "1/5s"},    {0x4C, "1/6s"},
        {0x4D, "1/6s"},    {0x50, "1/8s"},    {0x53, "1/10s"},   {0x54, "1/10s"},
        {0x55, "1/13s"},   {0x58, "1/15s"},   {0x5B, "1/20s"},   {0x5C, "1/20s"},
        {0x5D, "1/25s"},   {0x60, "1/30s"},   {0x63, "1/40s"},   {0x64, "1/45s"},
        {0x65, "1/50s"},   {0x68, "1/60s"},   {0x6B, "1/80s"},   {0x6C, "1/90s"},
        {0x6D, "1/100s"},  {0x70, "1/125s"},  {0x73, "1/160s"},  {0x74, "1/180s"},
        {0x75, "1/200s"},  {0x78, "1/250s"},  {0x7B, "1/320s"},  {0x7C, "1/350s"},
        {0x7D, "1/400s"},  {0x80, "1/500s"},  {0x83, "1/640s"},  {0x84, "1/750s"},
        {0x85, "1/800s"},  {0x88, "1/1000s"}, {0x8B, "1/1250s"}, {0x8C, "1/1500s"},
        {0x8D, "1/1600s"}, {0x90, "1/2000s"}, {0x93, "1/2500s"}, {0x94, "1/3000s"},
        {0x95, "1/3200s"}, {0x98, "1/4000s"}, {0x9B, "1/5000s"}, {0x9C, "1/6000s"},
        {0x9D, "1/6400s"}, {0xA0, "1/8000s"}};
    return map;
}

const PTPValueLabelMap &isoSpeed()
{
    // 0x00 means "Auto" rather than a speed. Speeds start at 0x40 "50", and codes between the
    // listed ones, such as 0x49, have no entry.
    static const PTPValueLabelMap map{
        {0x00, "Auto"},  {0x40, "50"},    {0x48, "100"},   {0x4B, "125"},   {0x4D, "160"},
        {0x50, "200"},   {0x53, "250"},   {0x55, "320"},   {0x58, "400"},   {0x5B, "500"},
        {0x5D, "640"},   {0x60, "800"},   {0x63, "1000"},  {0x65, "1250"},  {0x68, "1600"},
        {0x6B, "2000"},  {0x6D, "2500"},  {0x70, "3200"},  {0x73, "4000"},  {0x75, "5000"},
        {0x78, "6400"},  {0x7B, "8000"},  {0x7D, "10000"}, {0x80, "12800"}, {0x83, "16000"},
        {0x85, "20000"}, {0x88, "25600"}, {0x90, "51200"}, {0x98, "102400"}};
    return map;
}

const PTPValueLabelMap &exposureCompensation()
{
    // Entries run from "+5" down to "-5". Negative settings are stored as high unsigned bytes:
    // 0xF8 is "-1" and 0xD8 is "-5". The property byte must therefore be looked up as its unsigned
    // value to find them.
    static const PTPValueLabelMap map{
        {0x28, "+5"},     {0x25, "+4 2/3"}, {0x24, "+4 1/2"}, {0x23, "+4 1/3"}, {0x20, "+4"},
        {0x1D, "+3 2/3"}, {0x1C, "+3 1/2"}, {0x1B, "+3 1/3"}, {0x18, "+3"},     {0x15, "+2 2/3"},
        {0x14, "+2 1/2"}, {0x13, "+2 1/3"}, {0x10, "+2"},     {0x0D, "+1 2/3"}, {0x0C, "+1 1/2"},
        {0x0B, "+1 1/3"}, {0x08, "+1"},     {0x05, "+2/3"},   {0x04, "+1/2"},   {0x03, "+1/3"},
        {0x00, "0"},      {0xFD, "-1/3"},   {0xFC, "-1/2"},   {0xFB, "-2/3"},   {0xF8, "-1"},
        {0xF5, "-1 1/3"}, {0xF4, "-1 1/2"}, {0xF3, "-1 2/3"}, {0xF0, "-2"},     {0xED, "-2 1/3"},
        {0xEC, "-2 1/2"}, {0xEB, "-2 2/3"}, {0xE8, "-3"},     {0xE5, "-3 1/3"}, {0xE4, "-3 1/2"},
        {0xE3, "-3 2/3"}, {0xE0, "-4"},     {0xDD, "-4 1/3"}, {0xDC, "-4 1/2"}, {0xDB, "-4 2/3"},
        {0xD8, "-5"}};
    return map;
}

const PTPValueLabelMap &exposureMode()
{
    // Codes are not contiguous. 0x07, 0x10 to 0x12, 0x14 and 0x15 have no entry, so a body
    // reporting one of them gets no label from this map.
    static const PTPValueLabelMap map{{0x00, "Program AE"},
                                      {0x01, "Shutter Priority AE"},
                                      {0x02, "Aperture Priority AE"},
                                      {0x03, "Manual"},
                                      {0x04, "Bulb"},
                                      {0x05, "Auto DEP AE"},
                                      {0x06, "DEP AE"},
                                      {0x08, "Lock"},
                                      {0x09, "Auto"},
                                      {0x0A, "Night Scene Portrait"},
                                      {0x0B, "Sports"},
                                      {0x0C, "Portrait"},
                                      {0x0D, "Landscape"},
                                      {0x0E, "Close-Up"},
                                      {0x0F, "Flash Off"},
                                      {0x13, "Creative Auto"},
                                      {0x16, "Scene Intelligent Auto"}};
    return map;
}

const PTPValueLabelMap &driveMode()
{
    // 0x03 and 0x08 to 0x0F have no entry. The self-timer and silent variants start at 0x10.
    static const PTPValueLabelMap map{{0x00, "Single shot"},
                                      {0x01, "Continuos"},
                                      {0x02, "Video"},
                                      {0x04, "High speed continuous"},
                                      {0x05, "Low speed continuous"},
                                      {0x06, "Silent"},
                                      {0x07, "10s self timer + continuous"},
                                      {0x10, "10s self timer"},
                                      {0x11, "2s self timer"},
                                      {0x12, "14fps high speed"},
                                      {0x13, "Silent single shot"},
                                      {0x14, "Silent continuous"},
                                      {0x15, "Silent high speed continuous"},
                                      {0x16, "Silent low speed continuous"}};
    return map;
}

const PTPValueLabelMap &meteringMode()
{
    // Only these four codes have labels; 0x00 and 0x02 have none.
    static const PTPValueLabelMap map{
        {0x01, "Spot"}, {0x03, "Evaluative"}, {0x04, "Partial"}, {0x05, "Center-weighted"}};
    return map;
}

const PTPValueLabelMap &focusMode()
{
    // Four consecutive codes from 0x00 to 0x03; any other focus-mode value has no label.
    static const PTPValueLabelMap map{
        {0x00, "One-Shot AF"}, {0x01, "AI Servo AF"}, {0x02, "AI Focus AF"}, {0x03, "Manual"}};
    return map;
}

const PTPValueLabelMap &whiteBalance()
{
    // One map serves both white-balance properties, 0xD109 and 0xD1B4. The PC custom slots are
    // split: PC-1 to PC-3 are at 0x0A to 0x0C, and PC-4 and PC-5 are at 0x14 and 0x15.
    static const PTPValueLabelMap map{{0x00, "Auto"},
                                      {0x01, "Daylight"},
                                      {0x02, "Cloudy"},
                                      {0x03, "Tungsten"},
                                      {0x04, "Fluorescent"},
                                      {0x05, "Flash"},
                                      {0x06, "Manual"},
                                      {0x08, "Shade"},
                                      {0x09, "Color temperature"},
                                      {0x0A, "Custom white balance: PC-1"},
                                      {0x0B, "Custom white balance: PC-2"},
                                      {0x0C, "Custom white balance: PC-3"},
                                      {0x0F, "Manual 2"},
                                      {0x10, "Manual 3"},
                                      {0x12, "Manual 4"},
                                      {0x13, "Manual 5"},
                                      {0x14, "Custom white balance: PC-4"},
                                      {0x15, "Custom white balance: PC-5"}};
    return map;
}

const PTPValueLabelMap &colorSpace()
{
    // 0x00 has no entry, so only the values 1 and 2 get a colour-space label.
    static const PTPValueLabelMap map{{0x01, "sRGB"}, {0x02, "Adobe"}};
    return map;
}

const PTPValueLabelMap &pictureStyle()
{
    // Keys fall into three ranges. The preset styles are at 0x81 to 0x88, the user slots at 0x21
    // to 0x23 and the PC slots at 0x41 to 0x43.
    static const PTPValueLabelMap map{
        {0x81, "Standard"}, {0x82, "Portrait"},   {0x83, "Landscape"}, {0x84, "Neutral"},
        {0x85, "Faithful"}, {0x86, "Monochrome"}, {0x87, "Auto"},      {0x88, "Fine detail"},
        {0x21, "User 1"},   {0x22, "User 2"},     {0x23, "User 3"},    {0x41, "PC 1"},
        {0x42, "PC 2"},     {0x43, "PC 3"}};
    return map;
}

const PTPValueLabelMap &imageFormat()
{
    // Each key is a full 32-bit word describing one image; for example, 0x10010003 is "Large fine
    // JPEG" and 0x10060004 is "RAW". A two-image value is split into halves by
    // imageFormat(std::uint64_t) below, which looks each half up here.
    static const PTPValueLabelMap map{{0x10010003, "Large fine JPEG"},
                                      {0x10010002, "Large JPEG"},
                                      {0x10010103, "Medium fine JPEG"},
                                      {0x10010102, "Medium JPEG"},
                                      {0x10010203, "Small fine JPEG"},
                                      {0x10010202, "Small JPEG"},
                                      {0x10010503, "M1 fine JPEG"},
                                      {0x10010502, "M1 JPEG"},
                                      {0x10010603, "M2 fine JPEG"},
                                      {0x10010602, "M2 JPEG"},
                                      {0x10010E03, "S1 fine JPEG"},
                                      {0x10010E02, "S1 JPEG"},
                                      {0x10010F03, "S2 fine JPEG"},
                                      {0x10010F02, "S2 JPEG"},
                                      {0x10011003, "S3 fine JPEG"},
                                      {0x10011002, "S3 JPEG"},
                                      {0x10060002, "CRW"},
                                      {0x10060004, "RAW"},
                                      {0x10060104, "MRAW"},
                                      {0x10060204, "SRAW"},
                                      {0x10060006, "CR2"}};
    return map;
}

const PTPValueLabelMap &viewfinderOutput()
{
    // Only the two outputs 0x01 and 0x02 are labelled.
    static const PTPValueLabelMap map{{0x01, "TFT"}, {0x02, "PC"}};
    return map;
}

const PTPValueLabelMap &viewfinderMode()
{
    // Two states only, so any value other than 0x00 or 0x01 has no label.
    static const PTPValueLabelMap map{{0x00, "Disable"}, {0x01, "Enable"}};
    return map;
}

// Returns a pointer into a static map rather than a copy, so it stays valid for the whole run.
// Callers must check for null, which means the code has no labels.
const PTPValueLabelMap *customFunction(std::uint16_t code)
{
    // Keyed by the 16-bit property code, with each value being that function's own label map. Like
    // the maps above, it is built once on the first call.
    static const std::map<std::uint16_t, PTPValueLabelMap> maps{
        {0x8101, {{0x00, "1/3"}, {0x01, "1/2"}}},
        {0x8103, {{0x00, "Off"}, {0x01, "On"}}},
        {0x810F, {{0x00, "Auto"}, {0x01, "1/200s"}}},
        {0x8201, {{0x00, "Off"}, {0x01, "Auto"}, {0x02, "On"}}},
        {0x8202, {{0x00, "Off"}, {0x01, "On"}}},
        {0x8203, {{0x00, "Enable"}, {0x01, "Disable"}}},
        {0x8204, {{0x00, "Enable"}, {0x01, "Disable"}}},
        {0x850E, {{0x00, "Enable"}, {0x01, "Disable"}, {0x02, "Only external flash emits"}}},
        {0x8511, {{0x00, "Disable"}, {0x01, "Quick mode"}, {0x02, "Live mode"}}},
        {0x860F, {{0x00, "Disable"}, {0x01, "Enable"}}},
        {0x8701,
         {{0x00, "AF/AE Lock"},
          {0x01, "AE Lock/AF"},
          {0x02, "AF/AF lock, no AE lock"},
          {0x03, "AE/AF, no AE lock"}}},
        {0x8704,
         {{0x00, "LCD monitor On/Off"},
          {0x01, "Change quality"},
          {0x02, "Flash exposure compensation"},
          {0x03, "Menu display"},
          {0x04, "Disable"}}},
        {0x880F, {{0x00, "Off"}, {0x01, "On"}}},
        {0x8811, {{0x00, "Display"}, {0x01, "Retain power off status"}}},
    };
    // 0xD13A is the mirror lock-up setting of bodies that have it outside the custom functions.
    const auto found = maps.find(code == 0xD13A ? 0x860F : code);
    // For example, 0x8203 gives its Enable/Disable map, and 0xD13A gives 0x860F's Disable/Enable
    // map. A code with no entry, such as 0x8102, gives nullptr.
    return found == maps.end() ? nullptr : &found->second;
}

// A single-image value has a zero upper half and gets only the lower label. For example,
// 0x10010002 gives "Large JPEG", and 0 gives an empty string because 0 has no entry.
std::string imageFormat(std::uint64_t value)
{
    // Both halves are looked up in the same 32-bit map, so every piece of the result is one of its
    // labels.
    const PTPValueLabelMap &map = imageFormat();
    std::string label;
    // The upper 32 bits hold the first image when there are two. A zero upper half skips this
    // block, and a non-zero one that is not in the map adds nothing. For example,
    // 0x1006000410010003 has the upper half 0x10060004, which gives "RAW + ".
    if (const std::uint64_t upper = value >> 32) {
        // The cast gives the key the signed 64-bit type the lookup is written with. A half is at
        // most 32 bits, so its value and sign are unchanged.
        if (const auto found = map.find(static_cast<std::int64_t>(upper)); found != map.end())
            label = found->second + " + ";
    }
    // The mask keeps the low 32 bits. For 0x1006000410010003 that is 0x10010003, so the label
    // becomes "RAW + Large fine JPEG".
    if (const auto found = map.find(static_cast<std::int64_t>(value & 0xFFFFFFFF));
        found != map.end())
        label += found->second;
    // An empty string means neither half had a label.
    return label;
}

} // namespace orbiscribe::canonLabels
