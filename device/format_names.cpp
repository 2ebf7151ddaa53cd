// The display names the settings dialog shows for formats, multisample types, device
// types, vertex processing types and present intervals: the platform's own enumerator
// names, so that what the user picks reads as what the device is asked for.
#include "device/device_settings_dialog.h"

#include <iterator>

namespace {

// One row of a lookup table. The names are string literals, so pointers to them stay valid for the
// whole run.
struct NamedValue {
    DWORD value;
    const char* name;
};

// Four-character codes keep their first character in the lowest byte.
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    // Each character passes through unsigned char first, because a negative char would otherwise
    // fill the upper bytes with ones. 'D', 'X', 'T', '1' are 0x44, 0x58, 0x54, 0x31 and give
    // 0x31545844.
    return static_cast<DWORD>(static_cast<unsigned char>(a)) | static_cast<DWORD>(static_cast<unsigned char>(b)) << 8 |
           static_cast<DWORD>(static_cast<unsigned char>(c)) << 16 |
           static_cast<DWORD>(static_cast<unsigned char>(d)) << 24;
}

// Values have gaps and the character codes are huge, so the table is searched and not indexed; the
// order of rows does not matter as long as no value repeats.
const NamedValue kFormats[] = {
    {0, "D3DFMT_UNKNOWN"},
    {20, "D3DFMT_R8G8B8"},
    {21, "D3DFMT_A8R8G8B8"},
    {22, "D3DFMT_X8R8G8B8"},
    {23, "D3DFMT_R5G6B5"},
    {24, "D3DFMT_X1R5G5B5"},
    {25, "D3DFMT_A1R5G5B5"},
    {26, "D3DFMT_A4R4G4B4"},
    {27, "D3DFMT_R3G3B2"},
    {28, "D3DFMT_A8"},
    {29, "D3DFMT_A8R3G3B2"},
    {30, "D3DFMT_X4R4G4B4"},
    {31, "D3DFMT_A2B10G10R10"},
    {32, "D3DFMT_A8B8G8R8"},
    {33, "D3DFMT_X8B8G8R8"},
    {34, "D3DFMT_G16R16"},
    {35, "D3DFMT_A2R10G10B10"},
    {36, "D3DFMT_A16B16G16R16"},
    {40, "D3DFMT_A8P8"},
    {41, "D3DFMT_P8"},
    {50, "D3DFMT_L8"},
    {51, "D3DFMT_A8L8"},
    {52, "D3DFMT_A4L4"},
    {60, "D3DFMT_V8U8"},
    {61, "D3DFMT_L6V5U5"},
    {62, "D3DFMT_X8L8V8U8"},
    {63, "D3DFMT_Q8W8V8U8"},
    {64, "D3DFMT_V16U16"},
    {67, "D3DFMT_A2W10V10U10"},
    {70, "D3DFMT_D16_LOCKABLE"},
    {71, "D3DFMT_D32"},
    {73, "D3DFMT_D15S1"},
    {75, "D3DFMT_D24S8"},
    {77, "D3DFMT_D24X8"},
    {79, "D3DFMT_D24X4S4"},
    {80, "D3DFMT_D16"},
    {81, "D3DFMT_L16"},
    {100, "D3DFMT_VERTEXDATA"},
    {101, "D3DFMT_INDEX16"},
    {102, "D3DFMT_INDEX32"},
    {110, "D3DFMT_Q16W16V16U16"},
    {111, "D3DFMT_R16F"},
    {112, "D3DFMT_G16R16F"},
    {113, "D3DFMT_A16B16G16R16F"},
    {114, "D3DFMT_R32F"},
    {115, "D3DFMT_G32R32F"},
    {116, "D3DFMT_A32B32G32R32F"},
    {117, "D3DFMT_CxV8U8"},
    {FourCC('M', 'E', 'T', '1'), "D3DFMT_MULTI2_ARGB8"},
    {FourCC('D', 'X', 'T', '1'), "D3DFMT_DXT1"},
    {FourCC('D', 'X', 'T', '2'), "D3DFMT_DXT2"},
    {FourCC('D', 'X', 'T', '3'), "D3DFMT_DXT3"},
    {FourCC('D', 'X', 'T', '4'), "D3DFMT_DXT4"},
    {FourCC('D', 'X', 'T', '5'), "D3DFMT_DXT5"},
    {FourCC('Y', 'U', 'Y', '2'), "D3DFMT_YUY2"},
    {FourCC('U', 'Y', 'V', 'Y'), "D3DFMT_UYVY"},
};
// Checks the number of rows, not their contents. Adding or removing a format means changing this
// count too.
static_assert(std::size(kFormats) == 56, "every named format has its entry");

// From 2 on, the value equals the number of samples in the name.
const NamedValue kMultisampleTypes[] = {
    {0, "D3DMULTISAMPLE_NONE"},        {1, "D3DMULTISAMPLE_NONMASKABLE"}, {2, "D3DMULTISAMPLE_2_SAMPLES"},
    {3, "D3DMULTISAMPLE_3_SAMPLES"},   {4, "D3DMULTISAMPLE_4_SAMPLES"},   {5, "D3DMULTISAMPLE_5_SAMPLES"},
    {6, "D3DMULTISAMPLE_6_SAMPLES"},   {7, "D3DMULTISAMPLE_7_SAMPLES"},   {8, "D3DMULTISAMPLE_8_SAMPLES"},
    {9, "D3DMULTISAMPLE_9_SAMPLES"},   {10, "D3DMULTISAMPLE_10_SAMPLES"}, {11, "D3DMULTISAMPLE_11_SAMPLES"},
    {12, "D3DMULTISAMPLE_12_SAMPLES"}, {13, "D3DMULTISAMPLE_13_SAMPLES"}, {14, "D3DMULTISAMPLE_14_SAMPLES"},
    {15, "D3DMULTISAMPLE_15_SAMPLES"}, {16, "D3DMULTISAMPLE_16_SAMPLES"},
};

// Starts at 1, so the zero device type of a default-constructed record gets the unknown text.
const NamedValue kDeviceTypes[] = {
    {1, "D3DDEVTYPE_HAL"},
    {2, "D3DDEVTYPE_REF"},
    {3, "D3DDEVTYPE_SW"},
};

// The numbers repeat those of VERTEXPROCESSING_TYPE by hand; nothing ties them together, so a
// change to the enum must be made here as well.
const NamedValue kVertexProcessingTypes[] = {
    {1, "SOFTWARE_VP"},
    {2, "MIXED_VP"},
    {3, "HARDWARE_VP"},
    {4, "PURE_HARDWARE_VP"},
};

// Apart from the default 0, each interval is a single bit, which is why three is 4 and four is 8.
const NamedValue kPresentIntervals[] = {
    {0x00000000, "D3DPRESENT_INTERVAL_DEFAULT"}, {0x00000001, "D3DPRESENT_INTERVAL_ONE"},
    {0x00000002, "D3DPRESENT_INTERVAL_TWO"},     {0x00000004, "D3DPRESENT_INTERVAL_THREE"},
    {0x00000008, "D3DPRESENT_INTERVAL_FOUR"},    {0x80000000, "D3DPRESENT_INTERVAL_IMMEDIATE"},
};

// The table size is deduced from the argument, so tables of different lengths share this search
// without passing a count.
template <size_t Count>
const char* NameOf(const NamedValue (&table)[Count], DWORD value, const char* unknown)
{
    // Returns the first match, else the caller's fallback: 22 among the formats gives
    // "D3DFMT_X8R8G8B8", while 72 has no row and gives "Unknown format".
    for (const NamedValue& entry : table)
        if (entry.value == value)
            return entry.name;
    return unknown;
}

}  // namespace

// All unnamed formats share one text. The lists that drop repeats by text therefore show only the
// first of them, while the depth-stencil list, filled without that check, shows each.
const char* FormatName(DWORD format) { return NameOf(kFormats, format, "Unknown format"); }

const char* MultisampleTypeName(DWORD type) { return NameOf(kMultisampleTypes, type, "Unknown D3DMULTISAMPLE_TYPE"); }

const char* DeviceTypeName(DWORD type) { return NameOf(kDeviceTypes, type, "Unknown D3DDEVTYPE"); }

// Takes a DWORD like the other name functions, so that FillFromList can accept any of them through
// one function pointer type.
const char* VertexProcessingTypeName(DWORD type)
{
    return NameOf(kVertexProcessingTypes, type, "Unknown VERTEXPROCESSING_TYPE");
}

const char* PresentIntervalName(DWORD interval)
{
    // The whole value must match a row; a combination of several interval bits gets the unknown
    // text.
    return NameOf(kPresentIntervals, interval, "Unknown Present-Interval");
}
