// Nikon value labels, one table per property family.
#include "ptp/nikon/PTPNikonLabels.h"

namespace orbiscribe::nikon {

namespace {

// For keys 0 to 5 and 8 to 13, each odd key repeats the label of the even key below it with " *"
// added. Keys 8 to 13 put "NEF + " before the labels of keys 0 to 5, so 12 reads "NEF + JPEG
// fine".
const PTPValueLabelMap compressionSetting{{0, "JPEG basic"},         {1, "JPEG basic *"},
                                          {2, "JPEG normal"},        {3, "JPEG normal *"},
                                          {4, "JPEG fine"},          {5, "JPEG  fine *"},
                                          {6, "TIFF (RGB)"},         {7, "NEF"},
                                          {8, "NEF + JPEG basic"},   {9, "NEF + JPEG basic *"},
                                          {10, "NEF + JPEG normal"}, {11, "NEF + JPEG normal *"},
                                          {12, "NEF + JPEG fine"},   {13, "NEF + JPEG fine *"}};

// Keys run 1 to 7, then jump to 0x8010 through 0x8013 (32784 to 32787). A value such as 8 or
// 0x800F, outside both runs, finds no label.
const PTPValueLabelMap whiteBalance{{1, "Manual"},        {2, "Auto"},
                                    {3, "One-push Auto"}, {4, "Daylight"},
                                    {5, "Fluorescent"},   {6, "Incandescent"},
                                    {7, "Flash"},         {0x8010, "Cloudy"},
                                    {0x8011, "Shade"},    {0x8012, "Color Temperature"},
                                    {0x8013, "Preset"}};

// Same split as whiteBalance, with keys 1 to 3 and 0x8010 to 0x8013. "Manual" under 1 and "M"
// under 0x8013 are separate entries.
const PTPValueLabelMap focusMode{{1, "Manual"},    {2, "Automatic"}, {3, "Macro"}, {0x8010, "AF-S"},
                                 {0x8011, "AF-C"}, {0x8012, "AF-A"}, {0x8013, "M"}};

// Unlike whiteBalance and focusMode, this map starts at 0 and gives that value a label. Its second
// run again begins at 0x8010.
const PTPValueLabelMap flashMode{{0, "Undefined"},
                                 {1, "Automatic flash"},
                                 {2, "Flash off"},
                                 {3, "Fill flash"},
                                 {4, "Automatic Red-eye Reduction"},
                                 {5, "Red-eye fill flash"},
                                 {6, "External sync"},
                                 {0x8010, "Auto"},
                                 {0x8011, "Auto Slow Sync"},
                                 {0x8012, "Rear Curtain Sync + Slow Sync"},
                                 {0x8013, "Red-eye Reduction + Slow Sync"}};

// Keys 1 to 4, then ten keys from 0x8010 to 0x8019, so 0x8019 is the last labelled value and
// 0x801A gets none.
const PTPValueLabelMap exposureProgramMode{{1, "Manual"},
                                           {2, "Program"},
                                           {3, "Aperture priority"},
                                           {4, "Shutter priority"},
                                           {0x8010, "Auto"},
                                           {0x8011, "Portrait"},
                                           {0x8012, "Landscape"},
                                           {0x8013, "Macro"},
                                           {0x8014, "Sport"},
                                           {0x8015, "Night portrait"},
                                           {0x8016, "Night landscape"},
                                           {0x8017, "Child"},
                                           {0x8018, "Scene"},
                                           {0x8019, "Effects"}};

// Keys 1 to 3 and 0x8010 to 0x8016; the label of 0x8014 joins those of 0x8011 and 0x8013.
const PTPValueLabelMap stillCaptureMode{
    {1, "Single shot"},         {2, "Continuous"},
    {3, "Timelapse"},           {0x8010, "Continuous low speed"},
    {0x8011, "Timer"},          {0x8012, "Mirror up"},
    {0x8013, "Remote"},         {0x8014, "Timer + Remote"},
    {0x8015, "Delayed remote"}, {0x8016, "Quiet shutter release"}};

// Keys 1, 2 and 0x8010 to 0x8014, with nothing labelled between 2 and 0x8010.
const PTPValueLabelMap focusMeteringMode{
    {1, "Center-spot"},      {2, "Multi-spot"},     {0x8010, "Single Area"}, {0x8011, "Auto area"},
    {0x8012, "3D tracking"}, {0x8013, "21 points"}, {0x8014, "39 points"}};

// Shared by the seventeen vendor codes that fall through to one return in vendorPropertyLabels, so
// for those codes any value other than 0 or 1 has no label.
const PTPValueLabelMap offOn{{0, "Off"}, {1, "On"}};
// Two keys only; vendorPropertyLabels hands out this map for both 0xD032 and 0xD123.
const PTPValueLabelMap colorSpace{{0, "sRGB"}, {1, "Adobe RGB"}};
// Keys start at 0 and run without gaps to 6.
const PTPValueLabelMap effectMode{
    {0, "Night Vision"}, {1, "Color Sketch"}, {2, "Miniature Effect"}, {3, "Selective Color"},
    {4, "Silhouette"},   {5, "High Key"},     {6, "Low Key"}};
// Here 0 is Release and 1 is Focus. afsModePriority below uses the same two labels with the keys
// swapped, so a raw value must be read with the map for its own property code.
const PTPValueLabelMap afcModePriority{{0, "Release"}, {1, "Focus"}};
// Keys swapped relative to afcModePriority: 1 reads Release and 0 reads Focus.
const PTPValueLabelMap afsModePriority{{1, "Release"}, {0, "Focus"}};
// Labels count down as keys rise: key 0 is "5 (long)", key 4 is "1 (short)", and key 5 turns the
// feature off.
const PTPValueLabelMap afLockOn{{0, "5 (long)"}, {1, "4"},         {2, "3 (normal)"},
                                {3, "2"},        {4, "1 (short)"}, {5, "Off"}};
// Shared by 0xD055 and 0xD056 through the fall-through in vendorPropertyLabels.
const PTPValueLabelMap evStep{{0, "1/3"}, {1, "1/2"}};
const PTPValueLabelMap liveViewAFArea{{0, "Face priority"}, {1, "Wide area"}, {2, "Normal area"}};
const PTPValueLabelMap afAreaPoint{{0, "AF51"}, {1, "AF11"}};
// Key 2 joins the labels of keys 0 and 1. Off sits at key 3, last rather than at 0 as in offOn.
const PTPValueLabelMap cleanImageSensor{
    {0, "At startup"}, {1, "At shutdown"}, {2, "At startup + shutdown"}, {3, "Off"}};
// Keys 5, 6 and 7 carry the same labels as keys 1, 2 and 3, so a label alone does not identify a
// key.
const PTPValueLabelMap movScreenSize{
    {0, "1920x1080 50p"}, {1, "1920x1080 25p"}, {2, "1920x1080 24p"}, {3, "1280x720 50p"},
    {4, "640x424 25p"},   {5, "1920x1080 25p"}, {6, "1920x1080 24p"}, {7, "1280x720 50p"}};
// Keys 0 to 3 run from strongest to off, the same order as the first four keys of activeDLighting.
const PTPValueLabelMap vignetteCtrl{{0, "High"}, {1, "Normal"}, {2, "Low"}, {3, "Off"}};
// Nineteen keys, 0 to 18, without gaps.
const PTPValueLabelMap sceneMode{
    {0, "NightLandscape"}, {1, "PartyIndoor"}, {2, "BeachSnow"},     {3, "Sunset"},
    {4, "Duskdawn"},       {5, "Petportrait"}, {6, "Candlelight"},   {7, "Blossom"},
    {8, "AutumnColors"},   {9, "Food"},        {10, "Silhouette"},   {11, "Highkey"},
    {12, "Lowkey"},        {13, "Portrait"},   {14, "Landscape"},    {15, "Child"},
    {16, "Sports"},        {17, "Closeup"},    {18, "NightPortrait"}};
// Key 2 joins the labels of keys 0 and 1.
const PTPValueLabelMap saveMedia{{0, "Card"}, {1, "SDRAM"}, {2, "Card + SDRAM"}};
const PTPValueLabelMap cameraInclination{
    {0, "Level"}, {1, "Grip is top"}, {2, "Grip is bottom"}, {3, "Up Down"}};
// Keys 0 to 5 without gaps, rising from Off to Extra high, with Auto last.
const PTPValueLabelMap hdrMode{{0, "Off"},  {1, "Low"},        {2, "Normal"},
                               {3, "High"}, {4, "Extra high"}, {5, "Auto"}};
const PTPValueLabelMap rawBitMode{{0, "12 bit"}, {1, "14 bit"}};
// Shares the labels Off, Normal, High, Extra high and Auto with hdrMode, but on different keys:
// Off is 3 here and 0 there, and High is 0 here and 3 there.
const PTPValueLabelMap activeDLighting{{0, "High"}, {1, "Normal"},     {2, "Low"},
                                       {3, "Off"},  {4, "Extra high"}, {5, "Auto"}};
// Seven keys, 0 to 6, without gaps.
const PTPValueLabelMap flourescentType{{0, "Sodium-vapor"},
                                       {1, "Warm-white"},
                                       {2, "White"},
                                       {3, "Cool-white"},
                                       {4, "Day white"},
                                       {5, "Daylight"},
                                       {6, "High temp. mercury-vapor"}};
// The reverse of offOn: here 0 reads On and 1 reads Off.
const PTPValueLabelMap afAssist{{0, "On"}, {1, "Off"}};
// Keys 0 to 5 map to 1x, 2x, 3x, 4x, 6x and 8x, so from key 4 on the key is not the ratio minus
// one: key 4 is 6x.
const PTPValueLabelMap liveViewImageZoomRatio{{0, "1x"}, {1, "2x"}, {2, "3x"},
                                              {3, "4x"}, {4, "6x"}, {5, "8x"}};
// Starts at 1, so a value of 0 has no label.
const PTPValueLabelMap liveViewImageSize{{1, "QVGA"}, {2, "VGA"}};
// Key 3's label joins those of keys 1 and 2, matching 1 | 2 = 3.
const PTPValueLabelMap blinkingStatus{
    {0, "None"}, {1, "Shutter"}, {2, "Aperture"}, {3, "Shutter + Aperture"}};
// Keys 0 to 7, then a jump to 201 to 209, so keys 8 through 200 find nothing. Custom n sits at key
// 200 + n, so Custom 4 is at 204.
const PTPValueLabelMap activePicCtrlItem{
    {0, "Undefined"},  {1, "Standard"},   {2, "Neutral"},    {3, "Vivid"},      {4, "Monochrome"},
    {5, "Portrait"},   {6, "Landscape"},  {7, "Flat"},       {201, "Custom 1"}, {202, "Custom 2"},
    {203, "Custom 3"}, {204, "Custom 4"}, {205, "Custom 5"}, {206, "Custom 6"}, {207, "Custom 7"},
    {208, "Custom 8"}, {209, "Custom 9"}};
// Chosen by exposureDelayLabels(false); it has the same two keys and labels as offOn.
const PTPValueLabelMap exposureDelayOffOn{{0, "Off"}, {1, "On"}};
// Chosen by exposureDelayLabels(true). Delays shrink as keys rise and key 3 turns the delay off,
// so a raw 1 reads "On" in the other map and "1s" is key 2 here.
const PTPValueLabelMap exposureDelaySteps{{0, "3s"}, {1, "2s"}, {2, "1s"}, {3, "Off"}};

// LensID to name. Some lenses report more than one ID.
const PTPValueLabelMap lensNames{
    {0, "Fisheye Nikkor 8mm f/2.8 AiS"},
    {1, "AF Nikkor 50mm f/1.8"},
    {2, "AF Zoom-Nikkor 35-70mm f/3.3-4.5"},
    {3, "AF Zoom-Nikkor 70-210mm f/4"},
    {4, "AF Nikkor 28mm f/2.8"},
    {5, "AF Nikkor 50mm f/1.4"},
    {6, "AF Micro-Nikkor 55mm f/2.8"},
    {7, "AF Zoom-Nikkor 28-85mm f/3.5-4.5"},
    {8, "AF Zoom-Nikkor 35-105mm f/3.5-4.5"},
    {9, "AF Nikkor 24mm f/2.8"},
    {10, "AF Nikkor 300mm f/2.8 IF-ED"},
    {11, "AF Nikkor 180mm f/2.8 IF-ED"},
    {13, "AF Zoom-Nikkor 35-135mm f/3.5-4.5"},
    {14, "AF Zoom-Nikkor 70-210mm f/4"},
    {15, "AF Nikkor 50mm f/1.8 N"},
    {16, "AF Nikkor 300mm f/4 IF-ED"},
    {17, "AF Zoom-Nikkor 35-70mm f/2.8"},
    {18, "AF Nikkor 70-210mm f/4-5.6"},
    {19, "AF Zoom-Nikkor 24-50mm f/3.3-4.5"},
    {20, "AF Zoom-Nikkor 80-200mm f/2.8 ED"},
    {21, "AF Nikkor 85mm f/1.8"},
    {23, "Nikkor 500mm f/4 P ED IF"},
    {24, "AF Zoom-Nikkor 35-135mm f/3.5-4.5 N"},
    {26, "AF Nikkor 35mm f/2"},
    {27, "AF Zoom-Nikkor 75-300mm f/4.5-5.6"},
    {28, "AF Nikkor 20mm f/2.8"},
    {29, "AF Zoom-Nikkor 35-70mm f/3.3-4.5 N"},
    {30, "AF Micro-Nikkor 60mm f/2.8"},
    {31, "AF Micro-Nikkor 105mm f/2.8"},
    {32, "AF Zoom-Nikkor 80-200mm f/2.8 ED"},
    {33, "AF Zoom-Nikkor 28-70mm f/3.5-4.5"},
    {34, "AF DC-Nikkor 135mm f/2"},
    {35, "Zoom-Nikkor 1200-1700mm f/5.6-8 P ED IF"},
    {36, "AF Zoom-Nikkor 80-200mm f/2.8D ED"},
    {37, "AF Zoom-Nikkor 35-70mm f/2.8D"},
    {38, "AF Zoom-Nikkor 28-70mm f/3.5-4.5D"},
    {39, "AF-I Nikkor 300mm f/2.8D IF-ED"},
    {40, "AF-I Nikkor 600mm f/4D IF-ED"},
    {42, "AF Nikkor 28mm f/1.4D"},
    {43, "AF Zoom-Nikkor 35-80mm f/4-5.6D"},
    {44, "AF DC-Nikkor 105mm f/2D"},
    {45, "AF Micro-Nikkor 200mm f/4D IF-ED"},
    {46, "AF Nikkor 70-210mm f/4-5.6D"},
    {47, "AF Zoom-Nikkor 20-35mm f/2.8D IF"},
    {48, "AF-I Nikkor 400mm f/2.8D IF-ED"},
    {49, "AF Micro-Nikkor 60mm f/2.8D"},
    {50, "AF Micro-Nikkor 105mm f/2.8D"},
    {51, "AF Nikkor 18mm f/2.8D"},
    {52, "AF Fisheye Nikkor 16mm f/2.8D"},
    {53, "AF-I Nikkor 500mm f/4D IF-ED"},
    {54, "AF Nikkor 24mm f/2.8D"},
    {55, "AF Nikkor 20mm f/2.8D"},
    {56, "AF Nikkor 85mm f/1.8D"},
    {58, "AF Zoom-Nikkor 28-70mm f/3.5-4.5D"},
    {59, "AF Zoom-Nikkor 35-70mm f/2.8D N"},
    {60, "AF Zoom-Nikkor 80-200mm f/2.8D ED"},
    {61, "AF Zoom-Nikkor 35-80mm f/4-5.6D"},
    {62, "AF Nikkor 28mm f/2.8D"},
    {63, "AF Zoom-Nikkor 35-105mm f/3.5-4.5D"},
    {65, "AF Nikkor 180mm f/2.8D IF-ED"},
    {66, "AF Nikkor 35mm f/2D"},
    {67, "AF Nikkor 50mm f/1.4D"},
    {68, "AF Zoom-Nikkor 80-200mm f/4.5-5.6D"},
    {69, "AF Zoom-Nikkor 28-80mm f/3.5-5.6D"},
    {70, "AF Zoom-Nikkor 35-80mm f/4-5.6D N"},
    {71, "AF Zoom-Nikkor 24-50mm f/3.3-4.5D"},
    {72, "AF-S Nikkor 300mm f/2.8D IF-ED"},
    {73, "AF-S Nikkor 600mm f/4D IF-ED"},
    {74, "AF Nikkor 85mm f/1.4D IF"},
    {75, "AF-S Nikkor 500mm f/4D IF-ED"},
    {76, "AF Zoom-Nikkor 24-120mm f/3.5-5.6D IF"},
    {77, "AF Zoom-Nikkor 28-200mm f/3.5-5.6D IF"},
    {78, "AF DC-Nikkor 135mm f/2D"},
    {79, "IX-Nikkor 24-70mm f/3.5-5.6"},
    {80, "IX-Nikkor 60-180mm f/4-5.6"},
    {83, "AF Zoom-Nikkor 80-200mm f/2.8D ED"},
    {84, "AF Zoom-Micro Nikkor 70-180mm f/4.5-5.6D ED"},
    {86, "AF Zoom-Nikkor 70-300mm f/4-5.6D ED"},
    {89, "AF-S Nikkor 400mm f/2.8D IF-ED"},
    {90, "IX-Nikkor 30-60mm f/4-5.6"},
    {91, "IX-Nikkor 60-180mm f/4.5-5.6"},
    {93, "AF-S Zoom-Nikkor 28-70mm f/2.8D IF-ED"},
    {94, "AF-S Zoom-Nikkor 80-200mm f/2.8D IF-ED"},
    {95, "AF Zoom-Nikkor 28-105mm f/3.5-4.5D IF"},
    {96, "AF Zoom-Nikkor 28-80mm f/3.5-5.6D"},
    {97, "AF Zoom-Nikkor 75-240mm f/4.5-5.6D"},
    {99, "AF-S Nikkor 17-35mm f/2.8D IF-ED"},
    {100, "PC Micro-Nikkor 85mm f/2.8D"},
    {101, "AF VR Zoom-Nikkor 80-400mm f/4.5-5.6D ED"},
    {102, "AF Zoom-Nikkor 18-35mm f/3.5-4.5D IF-ED"},
    {103, "AF Zoom-Nikkor 24-85mm f/2.8-4D IF"},
    {104, "AF Zoom-Nikkor 28-80mm f/3.3-5.6G"},
    {105, "AF Zoom-Nikkor 70-300mm f/4-5.6G"},
    {106, "AF-S Nikkor 300mm f/4D IF-ED"},
    {107, "AF Nikkor ED 14mm f/2.8D"},
    {109, "AF-S Nikkor 300mm f/2.8D IF-ED II"},
    {110, "AF-S Nikkor 400mm f/2.8D IF-ED II"},
    {111, "AF-S Nikkor 500mm f/4D IF-ED II"},
    {112, "AF-S Nikkor 600mm f/4D IF-ED II"},
    {114, "Nikkor 45mm f/2.8 P"},
    {116, "AF-S Zoom-Nikkor 24-85mm f/3.5-4.5G IF-ED"},
    {117, "AF Zoom-Nikkor 28-100mm f/3.5-5.6G"},
    {118, "AF Nikkor 50mm f/1.8D"},
    {119, "AF-S VR Zoom-Nikkor 70-200mm f/2.8G IF-ED"},
    {120, "AF-S VR Zoom-Nikkor 24-120mm f/3.5-5.6G IF-ED"},
    {121, "AF Zoom-Nikkor 28-200mm f/3.5-5.6G IF-ED"},
    {122, "AF-S DX Zoom-Nikkor 12-24mm f/4G IF-ED"},
    {123, "AF-S VR Zoom-Nikkor 200-400mm f/4G IF-ED"},
    {125, "AF-S DX Zoom-Nikkor 17-55mm f/2.8G IF-ED"},
    {127, "AF-S DX Zoom-Nikkor 18-70mm f/3.5-4.5G IF-ED"},
    {128, "AF DX Fisheye-Nikkor 10.5mm f/2.8G ED"},
    {129, "AF-S VR Nikkor 200mm f/2G IF-ED"},
    {130, "AF-S VR Nikkor 300mm f/2.8G IF-ED"},
    {131, "FSA-L2, EDG 65, 800mm F13 G"},
    {137, "AF-S DX Zoom-Nikkor 55-200mm f/4-5.6G ED"},
    {138, "AF-S VR Micro-Nikkor 105mm f/2.8G IF-ED"},
    {139, "AF-S DX VR Zoom-Nikkor 18-200mm f/3.5-5.6G IF-ED"},
    {140, "AF-S DX Zoom-Nikkor 18-55mm f/3.5-5.6G ED"},
    {141, "AF-S VR Zoom-Nikkor 70-300mm f/4.5-5.6G IF-ED"},
    {143, "AF-S DX Zoom-Nikkor 18-135mm f/3.5-5.6G IF-ED"},
    {144, "AF-S DX VR Zoom-Nikkor 55-200mm f/4-5.6G IF-ED"},
    {146, "AF-S Zoom-Nikkor 14-24mm f/2.8G ED"},
    {147, "AF-S Zoom-Nikkor 24-70mm f/2.8G ED"},
    {148, "AF-S DX Zoom-Nikkor 18-55mm f/3.5-5.6G ED II"},
    {149, "PC-E Nikkor 24mm f/3.5D ED"},
    {150, "AF-S VR Nikkor 400mm f/2.8G ED"},
    {151, "AF-S VR Nikkor 500mm f/4G ED"},
    {152, "AF-S VR Nikkor 600mm f/4G ED"},
    {153, "AF-S DX VR Zoom-Nikkor 16-85mm f/3.5-5.6G ED"},
    {154, "AF-S DX VR Zoom-Nikkor 18-55mm f/3.5-5.6G"},
    {155, "PC-E Micro Nikkor 45mm f/2.8D ED"},
    {156, "AF-S Micro Nikkor 60mm f/2.8G ED"},
    {157, "PC-E Micro Nikkor 85mm f/2.8D"},
    {158, "AF-S DX VR Zoom-Nikkor 18-105mm f/3.5-5.6G ED"},
    {159, "AF-S DX Nikkor 35mm f/1.8G"},
    {160, "AF-S Nikkor 50mm f/1.4G"},
    {161, "AF-S DX Nikkor 10-24mm f/3.5-4.5G ED"},
    {162, "AF-S Nikkor 70-200mm f/2.8G ED VR II"},
    {163, "AF-S Nikkor 16-35mm f/4G ED VR"},
    {164, "AF-S Nikkor 24mm f/1.4G ED"},
    {165, "AF-S Nikkor 28-300mm f/3.5-5.6G ED VR"},
    {166, "AF-S Nikkor 300mm f/2.8G IF-ED VR II"},
    {167, "AF-S DX Micro Nikkor 85mm f/3.5G ED VR"},
    {168, "AF-S Zoom-Nikkor 200-400mm f/4G IF-ED VR II"},
    {169, "AF-S Nikkor 200mm f/2G ED VR II"},
    {170, "AF-S Nikkor 24-120mm f/4G ED VR"},
    {172, "AF-S DX Nikkor 55-300mm f/4.5-5.6G ED VR"},
    {173, "AF-S DX Nikkor 18-300mm f/3.5-5.6G ED VR"},
    {174, "AF-S Nikkor 85mm f/1.4G"},
    {175, "AF-S Nikkor 35mm f/1.4G"},
    {176, "AF-S Nikkor 50mm f/1.8G"},
    {177, "AF-S DX Micro Nikkor 40mm f/2.8G"},
    {178, "AF-S Nikkor 70-200mm f/4G ED VR"},
    {179, "AF-S Nikkor 85mm f/1.8G"},
    {180, "AF-S Nikkor 24-85mm f/3.5-4.5G ED VR"},
    {181, "AF-S Nikkor 28mm f/1.8G"},
    {182, "AF-S VR Nikkor 800mm f/5.6E FL ED"},
    {183, "AF-S Nikkor 80-400mm f/4.5-5.6G ED VR"},
    {184, "AF-S Nikkor 18-35mm f/3.5-4.5G ED"},
    {416, "AF-S DX Nikkor 18-140mm f/3.5-5.6G ED VR"},
    {417, "AF-S Nikkor 58mm f/1.4G"},
    {418, "AF-S DX Nikkor 18-55mm f/3.5-5.6G VR II"},
    {420, "AF-S DX Nikkor 18-300mm f/3.5-6.3G ED VR"},
    {421, "AF-S Nikkor 35mm f/1.8G ED"},
    {422, "AF-S Nikkor 400mm f/2.8E FL ED VR"},
    {423, "AF-S DX Nikkor 55-200mm f/4-5.6G ED VR II"},
    {424, "AF-S Nikkor 300mm f/4E PF ED VR"},
    {425, "AF-S Nikkor 20mm f/1.8G ED"},
    {682, "AF-S Nikkor 24-70mm f/2.8E ED VR"},
    {683, "AF-S Nikkor 500mm f/4E FL ED VR"},
    {684, "AF-S Nikkor 600mm f/4E FL ED VR"},
    {685, "AF-S DX Nikkor 16-80mm f/2.8-4E ED VR"},
    {686, "AF-S Nikkor 200-500mm f/5.6E ED VR"},
    {928, "AF-P DX Nikkor 18-55mm f/3.5-5.6G VR"},
    {931, "AF-P DX Nikkor 70–300mm f/4.5–6.3G ED VR"},
    {932, "AF-S Nikkor 70-200mm f/2.8E FL ED VR"},
    {933, "AF-S Nikkor 105mm f/1.4E ED"},
    {943, "AF-S Nikkor 24mm f/1.8G ED"},
};

} // namespace

// Returns a pointer to one of this file's namespace-scope tables, so the result stays valid for
// the program's run. Callers must test for null, which every code outside the seven cases below
// gets.
const PTPValueLabelMap *standardPropertyLabels(std::uint16_t code)
{
    switch (code) {
    // Only these seven standard codes have Nikon labels here. 0x5004 returns the same object as
    // compressionSettingLabels().
    case 0x5004:
        return &compressionSetting;
    case 0x5005:
        return &whiteBalance;
    case 0x500A:
        return &focusMode;
    case 0x500C:
        return &flashMode;
    case 0x500E:
        return &exposureProgramMode;
    case 0x5013:
        return &stillCaptureMode;
    case 0x501C:
        return &focusMeteringMode;
    default:
        return nullptr;
    }
}

// Sends vendor property codes to the tables above. Several codes share a map through case labels
// that fall through, and any code not listed returns null.
const PTPValueLabelMap *vendorPropertyLabels(std::uint16_t code)
{
    switch (code) {
    // Seventeen case labels fall through to one return that uses offOn. Adding a code to this
    // group gives it Off and On labels for 0 and 1.
    case 0xD015: // ResetBank0
    case 0xD045: // ResetBank
    case 0xD04F: // FocusAreaWrap
    case 0xD053: // EnableCopyright
    case 0xD054: // ISOAutoTime
    case 0xD06B: // LongExposureNoiseReduction
    case 0xD08A: // NoCFCard
    case 0xD091: // ImageCommentEnable
    case 0xD092: // ImageRotation
    case 0xD0A6: // ManualMovieSetting
    case 0xD0A7: // MovHiQuality
    case 0xD0AA: // MovWindNoiceReduction
    case 0xD0C0: // Bracketing
    case 0xD0F8: // AutoDistortionControl
    case 0xD104: // AFLockStatus
    case 0xD105: // AELockStatus
    case 0xD120: // ExternalFlashAttached
        return &offOn;
    case 0xD032: // ColorSpace
    // Falls through with 0xD032, so both codes read 0 as sRGB and 1 as Adobe RGB.
    case 0xD123: // ExternalFlashMode
        return &colorSpace;
    case 0xD037:
        return &effectMode;
    case 0xD048:
        return &afcModePriority;
    case 0xD049:
        return &afsModePriority;
    case 0xD051:
        return &afLockOn;
    case 0xD055: // EVISOStep
    // Shares evStep with 0xD055 through fall-through.
    case 0xD056: // EVStep
        return &evStep;
    case 0xD05D:
        return &liveViewAFArea;
    case 0xD08D:
        return &afAreaPoint;
    case 0xD08F:
        return &cleanImageSensor;
    case 0xD0A0:
        return &movScreenSize;
    case 0xD0F7:
        return &vignetteCtrl;
    case 0xD0F9:
        return &sceneMode;
    case 0xD10B:
        return &saveMedia;
    case 0xD10E:
        return &cameraInclination;
    case 0xD130:
        return &hdrMode;
    case 0xD149:
        return &rawBitMode;
    case 0xD14E:
        return &activeDLighting;
    case 0xD14F:
        return &flourescentType;
    case 0xD163:
        return &afAssist;
    case 0xD1A3:
        return &liveViewImageZoomRatio;
    case 0xD1AC:
        return &liveViewImageSize;
    case 0xD1B0:
        return &blinkingStatus;
    case 0xD200:
        return &activePicCtrlItem;
    // Returns null rather than an empty map for unlisted codes, so the caller tells labelled codes
    // from unlabelled ones by the pointer.
    default:
        return nullptr;
    }
}

// Returns a reference to one of two namespace-scope maps: true gives the four-key map (keys 0 to
// 3), false the two-key one.
const PTPValueLabelMap &exposureDelayLabels(bool fourSteps)
{
    return fourSteps ? exposureDelaySteps : exposureDelayOffOn;
}

// This is the same object that standardPropertyLabels(0x5004) points to, so the two never
// disagree.
const PTPValueLabelMap &compressionSettingLabels()
{
    return compressionSetting;
}

// Takes a 64-bit ID, while the largest key in lensNames is 943, so a negative or larger ID just
// misses. Different IDs can give the same name: lensName(20) and lensName(32) both return "AF
// Zoom-Nikkor 80-200mm f/2.8 ED".
std::optional<std::string> lensName(std::int64_t lensID)
{
    // Does a single lookup. The keys have gaps (12, 22, 185 to 415 and others), so an ID such as
    // 12 between listed ones yields nothing.
    const auto found = lensNames.find(lensID);
    if (found == lensNames.end())
        return std::nullopt;
    // Copies the label into a new string held by the optional, so the caller owns the result.
    return found->second;
}

} // namespace orbiscribe::nikon
