// Enumeration of adapters, modes, devices and combinations against scripted adapters.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device/device_initializer.h"
#include "tests/device/fake_direct3d.h"

namespace {

// Gives each test its own adapter by value, with three 60 Hz modes whose format is left to the
// default of Mode. Tests overwrite just the member they are about, so the remaining defaults of
// FakeAdapter are part of what they expect. Changing the modes here would break the display mode
// checks of the tree test.
FakeAdapter StandardAdapter()
{
    FakeAdapter adapter;
    adapter.modes = {Mode(640, 480, 60), Mode(800, 600, 60), Mode(1024, 768, 60)};
    return adapter;
}

// Replaces the whole DevCaps word instead of adding bits to it, so passing 0 yields a device with
// no such capability while the rest of CapableCaps stays in place.
D3DCAPS9 CapsWithDevCaps(DWORD devCaps)
{
    D3DCAPS9 caps = CapableCaps();
    caps.DevCaps = devCaps;
    return caps;
}

// Flattens the tree in adapter, device, option order, so an index into the result shows the
// enumeration order. The pointers are borrowed from the initializer: they hold only while it lives
// and has not been enumerated again.
std::vector<const DeviceOptions*> AllOptions(const DeviceInitializer& initializer)
{
    std::vector<const DeviceOptions*> all;
    for (const auto& adapter : initializer.adapters)
        for (const auto& device : adapter->devices)
            for (const auto& options : device->options)
                all.push_back(options.get());
    return all;
}

// D3DDISPLAYMODE is a plain C struct without an equality operator, so the four fields are compared
// by hand. Format counts too: two modes of equal size and rate still differ when their formats do.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}

}  // namespace

TEST(DeviceEnumeration, BuildsTheWholeTreeInCandidateOrder)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    direct3d.adapters[0].description = "Scripted display";
    {
        // The inner scope ends the initializer's life before the last check of this test, which is
        // how the release in its destructor becomes visible in the reference count.
        DeviceInitializer initializer;
        ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
        EXPECT_EQ(direct3d.references, 2u);  // the initializer holds one
        EXPECT_EQ(direct3d.identifierFlagsSeen, 0);

        ASSERT_EQ(initializer.adapters.size(), 1u);
        const AdapterInfo& adapter = *initializer.adapters[0];
        EXPECT_EQ(adapter.ordinal, 0u);
        EXPECT_STREQ(adapter.identifier.Description, "Scripted display");
        ASSERT_EQ(adapter.displayModes.size(), 3u);
        EXPECT_TRUE(SameMode(adapter.displayModes[1], Mode(800, 600, 60)));
        ASSERT_EQ(adapter.devices.size(), 1u);
        const DeviceInfo& device = *adapter.devices[0];
        EXPECT_EQ(device.deviceType, D3DDEVTYPE_HAL);

        // A8R8G8B8 comes before X8R8G8B8 in the back buffer list, fullscreen before windowed.
        struct Expected {
            D3DFORMAT backBuffer;
            bool windowed;
        };
        const Expected expected[] = {
            {D3DFMT_A8R8G8B8, false}, {D3DFMT_A8R8G8B8, true}, {D3DFMT_X8R8G8B8, false}, {D3DFMT_X8R8G8B8, true}};
        // Must be an ASSERT: the loop below indexes device.options up to the expected count and
        // would read past the end of a shorter list.
        ASSERT_EQ(device.options.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            const DeviceOptions& options = *device.options[i];
            // Adds the index to each failure message of this pass; without it, four combinations
            // would report through the same lines and could not be told apart.
            SCOPED_TRACE(i);
            EXPECT_EQ(options.adapterOrdinal, 0u);
            EXPECT_EQ(options.deviceType, D3DDEVTYPE_HAL);
            // Each combination carries the capabilities of its device, so code that holds only a
            // DeviceOptions can still look at them.
            EXPECT_EQ(options.caps.DevCaps, device.caps.DevCaps);
            EXPECT_EQ(options.adapterFormat, D3DFMT_X8R8G8B8);
            EXPECT_EQ(options.backBufferFormat, expected[i].backBuffer);
            EXPECT_EQ(options.windowed, expected[i].windowed);
            EXPECT_EQ(options.depthStencilFormats, (std::vector<D3DFORMAT>{D3DFMT_D24X8, D3DFMT_D16, D3DFMT_D24S8}));
            EXPECT_EQ(options.multisampleTypes,
                      (std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_NONE, D3DMULTISAMPLE_NONMASKABLE,
                                                        D3DMULTISAMPLE_4_SAMPLES}));
            // Runs parallel to multisampleTypes: entry i is the quality count of type i. Here NONE
            // has 1, NONMASKABLE 4 and 4_SAMPLES 2, so any filtering has to drop entries from both
            // lists together.
            EXPECT_EQ(options.multisampleQualities, (std::vector<DWORD>{1, 4, 2}));
            // The order runs from pure hardware down to software, and the vector comparison makes
            // that order part of the contract, not just the set of types.
            EXPECT_EQ(options.vertexProcessingTypes,
                      (std::vector<VERTEXPROCESSING_TYPE>{PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP}));
        }
        const std::vector<DWORD> fullscreenIntervals = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                                        D3DPRESENT_INTERVAL_ONE,       D3DPRESENT_INTERVAL_TWO,
                                                        D3DPRESENT_INTERVAL_THREE,     D3DPRESENT_INTERVAL_FOUR};
        // Both lists come from the same device caps. TWO, THREE and FOUR are missing here because
        // a windowed combination does not get them, even when the caps offer them.
        const std::vector<DWORD> windowedIntervals = {D3DPRESENT_INTERVAL_IMMEDIATE, D3DPRESENT_INTERVAL_DEFAULT,
                                                      D3DPRESENT_INTERVAL_ONE};
        EXPECT_EQ(device.options[0]->presentIntervals, fullscreenIntervals);
        // Odd indexes are the windowed combinations, since each back buffer format contributes
        // fullscreen first and windowed second.
        EXPECT_EQ(device.options[1]->presentIntervals, windowedIntervals);
    }
    // Back to the count the fake started with: the initializer gave up exactly the one reference
    // it took.
    EXPECT_EQ(direct3d.references, 1u);
}

// A null interface is reported as E_FAIL and leaves the initializer empty, with no pointer stored
// that its destructor might later release.
TEST(DeviceEnumeration, NullDirect3DFailsWithoutReference)
{
    DeviceInitializer initializer;
    EXPECT_EQ(initializer.Enumerate(nullptr), E_FAIL);
    EXPECT_EQ(initializer.direct3d, nullptr);
    EXPECT_TRUE(initializer.adapters.empty());
}

TEST(DeviceEnumeration, SecondEnumerateStartsOverWithoutLeaking)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    {
        DeviceInitializer initializer;
        ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
        ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
        // Two successful runs still leave one held reference. If the second run did not release
        // the first one's reference, the count would be 3 here, and an unclean restart would show
        // two adapters on the next check.
        EXPECT_EQ(direct3d.references, 2u);
        EXPECT_EQ(initializer.adapters.size(), 1u);
        // A failing call with null also discards the earlier result: the held reference drops from
        // 2 to 1 and the tree is emptied, so stale adapters cannot be mistaken for a fresh
        // enumeration.
        EXPECT_EQ(initializer.Enumerate(nullptr), E_FAIL);
        EXPECT_EQ(direct3d.references, 1u);
        EXPECT_TRUE(initializer.adapters.empty());
    }
    EXPECT_EQ(direct3d.references, 1u);
}

// ---- display modes under the viewer's minimum requirements ----

struct ModeCase {
    // Doubles as the suffix of the generated test name, so it has to be unique within the suite
    // and made of letters, digits or underscores.
    const char* name;
    std::vector<D3DDISPLAYMODE> modes;
    // Order matters, because the test compares this list with displayModes index by index.
    std::vector<D3DDISPLAYMODE> accepted;  // empty: the adapter is dropped
};

// Googletest finds this overload by argument-dependent lookup and prints the case's name in place
// of a dump of its contents.
void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class ApplicationModes : public testing::TestWithParam<ModeCase> {};

// The limits are inclusive: 640 by 480 at 60 Hz passes, while 639 wide, 479 high or 59 Hz is each
// enough to be refused. A high rate does not make up for a small size.
TEST_P(ApplicationModes, AcceptsOnlyLargeEnoughModesAtSixtyHertzOrMore)
{
    const ModeCase& c = GetParam();
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    direct3d.adapters[0].modes = c.modes;

    // Declared after the fake and therefore destroyed before it, so the reference is released
    // while the fake still exists. The other tests keep the same order.
    ApplicationDeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    if (c.accepted.empty()) {
        // Enumerate has already returned S_OK at this point: an adapter left without modes is
        // dropped quietly and does not count as a failure.
        EXPECT_TRUE(initializer.adapters.empty());
        return;
    }
    ASSERT_EQ(initializer.adapters.size(), 1u);
    const auto& modes = initializer.adapters[0]->displayModes;
    // Stops the test on a length mismatch, since the loop indexes both lists with the same
    // counter.
    ASSERT_EQ(modes.size(), c.accepted.size());
    for (size_t i = 0; i < modes.size(); ++i)
        EXPECT_TRUE(SameMode(modes[i], c.accepted[i])) << "mode " << i;
}

// The first cases miss or meet one limit at a time, so a failure points at a single comparison. A
// refresh rate of 0 fails the plain 60 Hz test even at 1280 by 1024. In Mixed, 320x240 is too
// small and the 59 Hz and 30 Hz modes too slow, which leaves two of five. FormatOrder scripts its
// modes in the reverse of the expected order, proving that the format list and not the adapter
// decides the sequence.
INSTANTIATE_TEST_SUITE_P(
    DeviceEnumeration, ApplicationModes,
    testing::Values(
        ModeCase{"Only59Hz", {Mode(640, 480, 59)}, {}},
        ModeCase{"Exactly60Hz", {Mode(640, 480, 60)}, {Mode(640, 480, 60)}},
        ModeCase{"TooNarrowAt85Hz", {Mode(639, 480, 85)}, {}}, ModeCase{"TooLow", {Mode(640, 479, 60)}, {}},
        ModeCase{"UnknownRefreshRate", {Mode(1280, 1024, 0)}, {}},
        ModeCase{"Mixed",
                 {Mode(320, 240, 60), Mode(640, 480, 59), Mode(640, 480, 60), Mode(800, 600, 75), Mode(1024, 768, 30)},
                 {Mode(640, 480, 60), Mode(800, 600, 75)}},
        // The list is read format by format: X8R8G8B8, X1R5G5B5, R5G6B5.
        ModeCase{"FormatOrder",
                 {Mode(800, 600, 60, D3DFMT_R5G6B5), Mode(640, 480, 60, D3DFMT_X1R5G5B5), Mode(1024, 768, 60)},
                 {Mode(1024, 768, 60), Mode(640, 480, 60, D3DFMT_X1R5G5B5), Mode(800, 600, 60, D3DFMT_R5G6B5)}},
        // Formats outside the adapter format list are never asked for.
        ModeCase{"OtherFormatsIgnored", {Mode(800, 600, 60, D3DFMT_A8R8G8B8)}, {}}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// The counterpart to the application cases: the base class sets no minimum, so a tiny mode with
// rate 0 and a 59 Hz mode both survive.
TEST(DeviceEnumeration, BaseInitializerKeepsEveryMode)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    direct3d.adapters[0].modes = {Mode(320, 200, 0), Mode(640, 480, 59)};
    DeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    ASSERT_EQ(initializer.adapters.size(), 1u);
    EXPECT_EQ(initializer.adapters[0]->displayModes.size(), 2u);
}

// Even when the driver approves every combination, adapter formats for which no mode exists must
// not appear. Otherwise the count would be a multiple of 22.
TEST(DeviceEnumeration, R5G6B5OnlyAdapterGetsOnlyThatAdapterFormat)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    direct3d.adapters[0].modes = {Mode(640, 480, 60, D3DFMT_R5G6B5), Mode(800, 600, 60, D3DFMT_R5G6B5)};
    // This driver would also take 32-bit back buffers; only the display's format decides.
    direct3d.adapters[0].deviceTypeOk = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT, bool) { return true; };

    ApplicationDeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    auto all = AllOptions(initializer);
    ASSERT_EQ(all.size(), 22u);  // 11 back buffer formats, fullscreen and windowed
    for (const DeviceOptions* options : all)
        EXPECT_EQ(options->adapterFormat, D3DFMT_R5G6B5);
    // Index 0 is the first back buffer format in fullscreen and index 21 the last one windowed, so
    // these two checks pin both ends of the back buffer list.
    EXPECT_EQ(all[0]->backBufferFormat, D3DFMT_R8G8B8);
    EXPECT_EQ(all[21]->backBufferFormat, D3DFMT_A2B10G10R10);
}

// The modes are scripted with R5G6B5 first, yet the X8R8G8B8 combinations lead. Modes decide which
// adapter formats take part; the initializer's own list decides their order.
TEST(DeviceEnumeration, AdapterFormatsFollowTheModeList)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    direct3d.adapters[0].modes = {Mode(640, 480, 60, D3DFMT_R5G6B5), Mode(640, 480, 60)};
    DeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    auto all = AllOptions(initializer);
    // Two back buffers times two window states give 4 combinations for X8R8G8B8, and one back
    // buffer times two gives 2 for R5G6B5. The boundary thus lies between index 3 and index 4.
    ASSERT_EQ(all.size(), 6u);  // X8R8G8B8 with A8R8G8B8 and X8R8G8B8, then R5G6B5 with R5G6B5
    EXPECT_EQ(all[0]->adapterFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(all[3]->adapterFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(all[4]->adapterFormat, D3DFMT_R5G6B5);
    EXPECT_EQ(all[4]->backBufferFormat, D3DFMT_R5G6B5);
}

// ---- device types and vertex processing ----

struct DeviceCase {
    const char* name;
    bool application;  // ApplicationDeviceInitializer instead of the base class
    // Replaces the adapter's scripted devices entirely. A type missing here is one the adapter
    // does not offer, and the order stands for the driver's order.
    std::vector<std::pair<D3DDEVTYPE, D3DCAPS9>> devices;
    // An empty list means that no device survives and the whole adapter is expected to vanish;
    // expectedProcessing is then not looked at.
    std::vector<D3DDEVTYPE> expectedTypes;
    std::vector<VERTEXPROCESSING_TYPE> expectedProcessing;  // of the first device's options
};

// Needed separately from the ModeCase overload, as the lookup goes by parameter type.
void PrintTo(const DeviceCase& c, std::ostream* out) { *out << c.name; }

class DeviceTypes : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceTypes, KeepsAcceptedTypesInListOrder)
{
    const DeviceCase& c = GetParam();
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    direct3d.adapters[0].devices = c.devices;

    DeviceInitializer base;
    ApplicationDeviceInitializer application;
    // Both initializers are built, but only the chosen one enumerates. The call goes through a
    // base reference, so the validation overrides of the application class take effect by virtual
    // dispatch.
    DeviceInitializer& initializer = c.application ? application : base;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    if (c.expectedTypes.empty()) {
        EXPECT_TRUE(initializer.adapters.empty());
        return;
    }
    ASSERT_EQ(initializer.adapters.size(), 1u);
    const auto& devices = initializer.adapters[0]->devices;
    ASSERT_EQ(devices.size(), c.expectedTypes.size());
    for (size_t i = 0; i < devices.size(); ++i)
        EXPECT_EQ(devices[i]->deviceType, c.expectedTypes[i]) << "device " << i;
    // Reading devices[0] is valid because the expected list is not empty here and the sizes were
    // asserted equal. Each combination of that device must offer the same processing types,
    // whatever its back buffer or window state.
    for (const auto& options : devices[0]->options)
        EXPECT_EQ(options->vertexProcessingTypes, c.expectedProcessing);
}

// Takes a pointer to member so that one helper can clear a bit in RasterCaps, ShadeCaps or another
// DWORD field. Starting from full capabilities leaves the cleared bit as the only reason for a
// device to be refused.
static D3DCAPS9 CapsWithout(DWORD D3DCAPS9::*field, DWORD bit)
{
    D3DCAPS9 caps = CapableCaps();
    caps.*field &= ~bit;
    return caps;
}

const DWORD kHwTnl = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
const DWORD kPure = D3DDEVCAPS_PUREDEVICE;

// Cases that differ only in the application flag show that the application class leaves out
// MIXED_VP, while the base class offers it wherever hardware T&L exists. NoDither loses HAL but
// keeps REF, so one poor device does not take the adapter with it; in NoGouraud the only device
// fails and the adapter goes too. BaseAcceptsPoorCaps shows that the base class demands no
// capability at all: zeroed caps still give a device, limited to software processing.
INSTANTIATE_TEST_SUITE_P(
    DeviceEnumeration, DeviceTypes,
    testing::Values(
        DeviceCase{"PureDevice",
                   false,
                   {{D3DDEVTYPE_HAL, CapsWithDevCaps(kHwTnl | kPure)}},
                   {D3DDEVTYPE_HAL},
                   {PURE_HARDWARE_VP, HARDWARE_VP, MIXED_VP, SOFTWARE_VP}},
        DeviceCase{"PureDeviceApplication",
                   true,
                   {{D3DDEVTYPE_HAL, CapsWithDevCaps(kHwTnl | kPure)}},
                   {D3DDEVTYPE_HAL},
                   {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}},
        DeviceCase{"HardwareTnl",
                   false,
                   {{D3DDEVTYPE_HAL, CapsWithDevCaps(kHwTnl)}},
                   {D3DDEVTYPE_HAL},
                   {HARDWARE_VP, MIXED_VP, SOFTWARE_VP}},
        DeviceCase{"HardwareTnlApplication",
                   true,
                   {{D3DDEVTYPE_HAL, CapsWithDevCaps(kHwTnl)}},
                   {D3DDEVTYPE_HAL},
                   {HARDWARE_VP, SOFTWARE_VP}},
        DeviceCase{"NoHardwareTnl", true, {{D3DDEVTYPE_HAL, CapsWithDevCaps(0)}}, {D3DDEVTYPE_HAL}, {SOFTWARE_VP}},
        // A pure-device bit without hardware T&L offers nothing more than software.
        DeviceCase{"PureBitAlone", false, {{D3DDEVTYPE_HAL, CapsWithDevCaps(kPure)}}, {D3DDEVTYPE_HAL}, {SOFTWARE_VP}},
        DeviceCase{"ReferenceOnly",
                   true,
                   {{D3DDEVTYPE_REF, CapsWithDevCaps(kHwTnl)}},
                   {D3DDEVTYPE_REF},
                   {HARDWARE_VP, SOFTWARE_VP}},
        DeviceCase{"ListOrderNotDriverOrder",
                   true,
                   {{D3DDEVTYPE_REF, CapableCaps()}, {D3DDEVTYPE_SW, CapableCaps()}, {D3DDEVTYPE_HAL, CapableCaps()}},
                   {D3DDEVTYPE_HAL, D3DDEVTYPE_SW, D3DDEVTYPE_REF},
                   {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}},
        DeviceCase{"NoDither",
                   true,
                   {{D3DDEVTYPE_HAL, CapsWithout(&D3DCAPS9::RasterCaps, D3DPRASTERCAPS_DITHER)},
                    {D3DDEVTYPE_REF, CapableCaps()}},
                   {D3DDEVTYPE_REF},
                   {PURE_HARDWARE_VP, HARDWARE_VP, SOFTWARE_VP}},
        DeviceCase{"NoGouraud",
                   true,
                   {{D3DDEVTYPE_HAL, CapsWithout(&D3DCAPS9::ShadeCaps, D3DPSHADECAPS_COLORGOURAUDRGB)}},
                   {},
                   {}},
        DeviceCase{"NoCullCcw",
                   true,
                   {{D3DDEVTYPE_HAL, CapsWithout(&D3DCAPS9::PrimitiveMiscCaps, D3DPMISCCAPS_CULLCCW)}},
                   {},
                   {}},
        DeviceCase{
            "NoLessEqual", true, {{D3DDEVTYPE_HAL, CapsWithout(&D3DCAPS9::ZCmpCaps, D3DPCMPCAPS_LESSEQUAL)}}, {}, {}},
        DeviceCase{"BaseAcceptsPoorCaps", false, {{D3DDEVTYPE_HAL, D3DCAPS9{}}}, {D3DDEVTYPE_HAL}, {SOFTWARE_VP}},
        DeviceCase{"NoDeviceAtAll", false, {}, {}, {}}),
    [](const testing::TestParamInfo<DeviceCase>& info) { return std::string(info.param.name); });

// ---- depth formats, multisampling and present intervals ----

TEST(DeviceEnumeration, NoDepthFormatDropsTheWholeAdapter)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    // With no depth format each combination is refused, which leaves the device without options
    // and the adapter without devices, so the loss travels up to the root.
    direct3d.adapters[0].depthFormats = {};
    DeviceInitializer initializer;
    // Still S_OK: finding nothing usable is a valid result, and callers have to look at the
    // adapter list to notice it.
    EXPECT_EQ(initializer.Enumerate(&direct3d), S_OK);
    EXPECT_TRUE(initializer.adapters.empty());
}

TEST(DeviceEnumeration, DepthFormatMustMatchTheBackBuffer)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    // Scripted in an order that differs from the expected one. D24S8 stands before D16 here but
    // after it in the result, so the initializer's own list sets the order.
    direct3d.adapters[0].depthFormats = {D3DFMT_D32, D3DFMT_D24S8, D3DFMT_D16, D3DFMT_D15S1};
    // Stencil formats only with the alpha back buffer; D32 with none.
    direct3d.adapters[0].depthMatchOk = [](D3DFORMAT, D3DFORMAT backBuffer, D3DFORMAT depth) {
        // D32 is in the adapter's format list but fails this match, so it must be missing from the
        // result. A format needs both approvals to be listed.
        if (depth == D3DFMT_D32)
            return false;
        return depth == D3DFMT_D16 || backBuffer == D3DFMT_A8R8G8B8;
    };
    DeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    for (const DeviceOptions* options : AllOptions(initializer)) {
        // For A8R8G8B8 the match leaves D16, D24S8 and D15S1; for X8R8G8B8 just D16. The lists
        // therefore belong to the combination, not to the device.
        if (options->backBufferFormat == D3DFMT_A8R8G8B8)
            EXPECT_EQ(options->depthStencilFormats, (std::vector<D3DFORMAT>{D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D15S1}));
        else
            EXPECT_EQ(options->depthStencilFormats, (std::vector<D3DFORMAT>{D3DFMT_D16}));
    }
}

TEST(DeviceEnumeration, MultisampleTypesAreAskedForTheBackBufferFormat)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    direct3d.adapters[0].multisample = {{D3DMULTISAMPLE_2_SAMPLES, 3}, {D3DMULTISAMPLE_16_SAMPLES, 1}};
    DeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);

    // 17 types for each of the 4 combinations, with their own back buffer and windowed flag.
    ASSERT_EQ(direct3d.multisampleQueries.size(), 4u * 17u);
    for (size_t i = 0; i < direct3d.multisampleQueries.size(); ++i) {
        const MultisampleQuery& query = direct3d.multisampleQueries[i];
        // Queries come in blocks of 17 per combination: query 35 belongs to combination 35 / 17 =
        // 2 and asks for type 35 % 17 = 1, NONMASKABLE. This works because no combination is
        // dropped here. The temporary vector dies after this statement, but the options it points
        // to belong to the initializer.
        const DeviceOptions& options = *AllOptions(initializer)[i / 17];
        EXPECT_EQ(query.surfaceFormat, options.backBufferFormat);
        EXPECT_EQ(query.windowed != 0, options.windowed);
        EXPECT_EQ(query.type, static_cast<D3DMULTISAMPLE_TYPE>(i % 17));
    }
    for (const DeviceOptions* options : AllOptions(initializer)) {
        EXPECT_EQ(options->multisampleTypes,
                  (std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_2_SAMPLES, D3DMULTISAMPLE_16_SAMPLES}));
        // Qualities stay beside their types after the 15 refused types are skipped: 3 goes with
        // 2_SAMPLES and 1 with 16_SAMPLES.
        EXPECT_EQ(options->multisampleQualities, (std::vector<DWORD>{3, 1}));
    }
}

TEST(DeviceEnumeration, NoMultisampleTypeDropsTheCombination)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    // Not even D3DMULTISAMPLE_NONE is assumed to work: it is queried like the others, so an empty
    // script leaves no type and no combination.
    direct3d.adapters[0].multisample = {};
    DeviceInitializer initializer;
    EXPECT_EQ(initializer.Enumerate(&direct3d), S_OK);
    EXPECT_TRUE(initializer.adapters.empty());
}

TEST(DeviceEnumeration, DefaultIntervalIsListedEvenWithoutIntervalCaps)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    D3DCAPS9 caps = CapableCaps();
    // Clears every interval bit. DEFAULT is the one entry that does not depend on these bits, so
    // the list cannot end up empty.
    caps.PresentationIntervals = 0;
    direct3d.adapters[0].devices = {{D3DDEVTYPE_HAL, caps}};
    DeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    for (const DeviceOptions* options : AllOptions(initializer))
        EXPECT_EQ(options->presentIntervals, (std::vector<DWORD>{D3DPRESENT_INTERVAL_DEFAULT}));
}

TEST(DeviceEnumeration, IntervalsFollowTheCapsBits)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    D3DCAPS9 caps = CapableCaps();
    // ONE and FOUR are set and IMMEDIATE is not, so IMMEDIATE disappears from both lists. FOUR
    // shows up only in fullscreen, which separates the caps test from the window state rule.
    caps.PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_FOUR;
    direct3d.adapters[0].devices = {{D3DDEVTYPE_HAL, caps}};
    DeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    for (const DeviceOptions* options : AllOptions(initializer)) {
        if (options->windowed)
            EXPECT_EQ(options->presentIntervals,
                      (std::vector<DWORD>{D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE}));
        else
            EXPECT_EQ(
                options->presentIntervals,
                (std::vector<DWORD>{D3DPRESENT_INTERVAL_DEFAULT, D3DPRESENT_INTERVAL_ONE, D3DPRESENT_INTERVAL_FOUR}));
    }
}

// ---- the validation callbacks of a subclass narrow each list ----

class NarrowInitializer : public DeviceInitializer {
public:
    // Log of the two callbacks whose number of calls is checked later. The other overrides filter
    // without logging.
    std::vector<std::string> calls;
    bool ValidateDeviceOptions(const D3DFORMAT& backBuffer, bool windowed) override
    {
        // Logged before the decision, so refused combinations are counted as well.
        calls.push_back("options");
        // Lets through one of the four combinations the standard adapter offers.
        return windowed && backBuffer == D3DFMT_X8R8G8B8;
    }
    bool ValidateDepthStencilFormat(const D3DFORMAT& format) override { return format != D3DFMT_D24X8; }
    bool ValidateMultisampleType(const D3DMULTISAMPLE_TYPE& type) override { return type != D3DMULTISAMPLE_NONE; }
    bool ValidateVertexProcessingType(const VERTEXPROCESSING_TYPE& type) override { return type == SOFTWARE_VP; }
    // Refuses each interval it is asked about, so whatever remains in the list was added without
    // its consent.
    bool ValidatePresentInterval(const DWORD&) override
    {
        calls.push_back("interval");
        return false;
    }
};

TEST(DeviceEnumeration, SubclassCallbacksNarrowEveryList)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    NarrowInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    auto all = AllOptions(initializer);
    // Four candidates minus three refused by ValidateDeviceOptions; the other callbacks only
    // shorten lists inside the one that is left.
    ASSERT_EQ(all.size(), 1u);
    const DeviceOptions& options = *all[0];
    EXPECT_TRUE(options.windowed);
    EXPECT_EQ(options.backBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(options.depthStencilFormats, (std::vector<D3DFORMAT>{D3DFMT_D16, D3DFMT_D24S8}));
    EXPECT_EQ(options.multisampleTypes,
              (std::vector<D3DMULTISAMPLE_TYPE>{D3DMULTISAMPLE_NONMASKABLE, D3DMULTISAMPLE_4_SAMPLES}));
    // Dropping NONE must also drop its quality of 1. If only the type list were filtered, the
    // qualities would still start with 1 and be off by one place.
    EXPECT_EQ(options.multisampleQualities, (std::vector<DWORD>{4, 2}));
    EXPECT_EQ(options.vertexProcessingTypes, (std::vector<VERTEXPROCESSING_TYPE>{SOFTWARE_VP}));
    // DEFAULT is listed without asking the callback.
    EXPECT_EQ(options.presentIntervals, (std::vector<DWORD>{D3DPRESENT_INTERVAL_DEFAULT}));
    // Four combinations passed CheckDeviceType; IMMEDIATE and ONE were asked about for the one kept.
    int optionCalls = 0, intervalCalls = 0;
    // The conditional yields one of the two counters itself, which is then incremented. Any entry
    // other than "options" counts as an interval call.
    for (const std::string& call : initializer.calls)
        (call == "options" ? optionCalls : intervalCalls)++;
    EXPECT_EQ(optionCalls, 4);
    // TWO, THREE and FOUR are ruled out for a windowed combination before the callback is reached,
    // and the refused combinations never get as far as intervals.
    EXPECT_EQ(intervalCalls, 2);
}

// Refuses even SOFTWARE_VP, the type otherwise offered without any hardware capability; scripted
// caps alone could not produce an empty list.
class NoVertexProcessing : public DeviceInitializer {
public:
    bool ValidateVertexProcessingType(const VERTEXPROCESSING_TYPE&) override { return false; }
};

TEST(DeviceEnumeration, NoVertexProcessingTypeDropsTheCombination)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    NoVertexProcessing initializer;
    EXPECT_EQ(initializer.Enumerate(&direct3d), S_OK);
    EXPECT_TRUE(initializer.adapters.empty());
}

// ---- several adapters and failures ----

TEST(DeviceEnumeration, TwoAdaptersKeepTheirOrdinals)
{
    FakeDirect3D direct3d;
    FakeAdapter slow = StandardAdapter();
    // Falls below the application's 60 Hz minimum, so adapter 0 is dropped and list positions no
    // longer match ordinals.
    slow.modes = {Mode(640, 480, 59)};
    FakeAdapter second = StandardAdapter();
    second.description = "Second";
    FakeAdapter third = StandardAdapter();
    third.devices = {{D3DDEVTYPE_REF, CapableCaps()}};
    direct3d.adapters = {slow, second, third};

    ApplicationDeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    ASSERT_EQ(initializer.adapters.size(), 2u);
    // Position 0 holds ordinal 1. The ordinal is the number Direct3D knows the adapter by, so code
    // must use this field and not the position in the list.
    EXPECT_EQ(initializer.adapters[0]->ordinal, 1u);
    EXPECT_STREQ(initializer.adapters[0]->identifier.Description, "Second");
    EXPECT_EQ(initializer.adapters[1]->ordinal, 2u);
    // The ordinal is also copied into each combination, and it has to be the original 2, not the
    // list position 1.
    for (const auto& device : initializer.adapters[1]->devices)
        for (const auto& options : device->options)
            EXPECT_EQ(options->adapterOrdinal, 2u);
}

TEST(DeviceEnumeration, ModeFetchFailureStopsWithItsCodeAndKeepsEarlierAdapters)
{
    const HRESULT failures[] = {D3DERR_INVALIDCALL, D3DERR_NOTAVAILABLE, E_FAIL};
    for (HRESULT failure : failures) {
        // Built anew for each code, so neither references nor adapters carry over from the
        // previous pass.
        FakeDirect3D direct3d;
        FakeAdapter broken = StandardAdapter();
        // The first mode is still delivered and the second fails, so the error arrives when the
        // adapter is already partly read.
        broken.failModeIndex = 1;
        broken.failModeCode = failure;
        direct3d.adapters = {StandardAdapter(), broken, StandardAdapter()};

        DeviceInitializer initializer;
        EXPECT_EQ(initializer.Enumerate(&direct3d), failure);
        // Only adapter 0 remains: the partly read one is not kept, and the intact third is never
        // reached. This differs from a dropped adapter, after which enumeration goes on and
        // returns S_OK.
        ASSERT_EQ(initializer.adapters.size(), 1u);
        EXPECT_EQ(initializer.adapters[0]->ordinal, 0u);
    }
}

TEST(DeviceEnumeration, NoAdapterIsNotAnError)
{
    // Left without adapters on purpose, so there is nothing to loop over and the result is an
    // empty tree.
    FakeDirect3D direct3d;
    ApplicationDeviceInitializer initializer;
    EXPECT_EQ(initializer.Enumerate(&direct3d), S_OK);
    EXPECT_TRUE(initializer.adapters.empty());
}

TEST(DeviceEnumeration, OnlyWindowedCombinationsWhenFullscreenIsRefused)
{
    FakeDirect3D direct3d;
    direct3d.adapters = {StandardAdapter()};
    // Refuses fullscreen for each format, and A8R8G8B8 in a window too. Window states are judged
    // separately, so a fullscreen refusal must not take the windowed combination of the same
    // format with it.
    direct3d.adapters[0].deviceTypeOk = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT backBuffer, bool windowed) {
        return windowed && backBuffer == D3DFMT_X8R8G8B8;
    };
    DeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    auto all = AllOptions(initializer);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0]->windowed);
}
