// The default windowed and fullscreen choice over enumeration trees, and the present
// parameters built from a settings record.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "device/device_initializer.h"
#include "tests/device/fake_direct3d.h"

namespace {

// D3DDISPLAYMODE is a plain C struct without an equality operator, so the four fields are compared
// one by one.
bool SameMode(const D3DDISPLAYMODE& a, const D3DDISPLAYMODE& b)
{
    return a.Width == b.Width && a.Height == b.Height && a.RefreshRate == b.RefreshRate && a.Format == b.Format;
}

// Compares the nine fields that MarkedSettings fills in. The checks that a half was left alone
// rest on this function, so a field added to DeviceModeSettings has to be added here too, or a
// change to it would go unnoticed.
bool SameHalf(const DeviceModeSettings& a, const DeviceModeSettings& b)
{
    return a.adapterOrdinal == b.adapterOrdinal && SameMode(a.displayMode, b.displayMode) &&
           a.deviceType == b.deviceType && a.backBufferFormat == b.backBufferFormat &&
           a.depthStencilFormat == b.depthStencilFormat && a.multisampleType == b.multisampleType &&
           a.multisampleQuality == b.multisampleQuality && a.vertexProcessingType == b.vertexProcessingType &&
           a.presentInterval == b.presentInterval;
}

// A record whose every field is set, to see that a failed search leaves it alone.
DeviceSettings MarkedSettings()
{
    DeviceSettings settings;
    settings.windowed = true;
    // The values bind by position, in the order the fields are declared, so reordering
    // DeviceModeSettings silently shifts them or breaks the build. The two halves differ in each
    // field (adapter 7 against 9, quality 5 against 2), which exposes a search or a builder that
    // reads or writes the wrong half.
    settings.windowedSettings = {
        7,        {1, 2, 3, D3DFMT_A8},     D3DDEVTYPE_SW, D3DFMT_A1R5G5B5, D3DFMT_D15S1, D3DMULTISAMPLE_9_SAMPLES, 5,
        MIXED_VP, D3DPRESENT_INTERVAL_THREE};
    settings.fullscreenSettings = {
        9,           {4, 5, 6, D3DFMT_R3G3B2}, D3DDEVTYPE_REF, D3DFMT_X4R4G4B4, D3DFMT_D32, D3DMULTISAMPLE_3_SAMPLES, 2,
        SOFTWARE_VP, D3DPRESENT_INTERVAL_TWO};
    return settings;
}

// One combination of the tree built by hand; consecutive entries with the same adapter
// and device type share their records.
struct Combination {
    // Serves both as the ordinal stored in the tree and as the index into the fake's adapter list,
    // so a case needs a desktop format for each adapter it mentions.
    UINT adapter;
    D3DDEVTYPE type;
    // The display format the combination runs in. The searches hold it against the desktop or
    // requested format, while the back buffer format is held against this one.
    D3DFORMAT adapterFormat;
    D3DFORMAT backBuffer;
    bool windowed;
};

// Short names keep a table row readable. A8 differs from X8 only in having alpha, yet an A8 back
// buffer on an X8 display counts as a mismatch in the cases below.
const D3DFORMAT X8 = D3DFMT_X8R8G8B8;
const D3DFORMAT A8 = D3DFMT_A8R8G8B8;
const D3DFORMAT R5 = D3DFMT_R5G6B5;
const D3DFORMAT X1 = D3DFMT_X1R5G5B5;
const D3DDEVTYPE HAL = D3DDEVTYPE_HAL;
const D3DDEVTYPE REF = D3DDEVTYPE_REF;
const D3DDEVTYPE SW = D3DDEVTYPE_SW;

// Builds the tree directly, so each case states exactly the combinations it is about.
// Each combination gets a distinct depth format so the result shows which one won.
void BuildTree(DeviceInitializer& initializer, FakeDirect3D& direct3d, const std::vector<Combination>& combinations)
{
    // The pointer is stored directly instead of going through Enumerate, so the reference that
    // belongs to it is counted by hand on the next line. The tests declare the fake before the
    // initializer, so it is destroyed after it.
    initializer.direct3d = &direct3d;
    direct3d.AddRef();
    for (size_t i = 0; i < combinations.size(); ++i) {
        const Combination& c = combinations[i];
        auto& adapters = initializer.adapters;
        // Only the last adapter record is looked at, so the list has to be grouped by adapter. A
        // list running 0, 1, 0 would produce two separate records for adapter 0.
        if (adapters.empty() || adapters.back()->ordinal != c.adapter) {
            adapters.push_back(std::make_unique<AdapterInfo>());
            adapters.back()->ordinal = c.adapter;
            // The bounds-checked access throws when a case names an adapter the fake does not
            // have. The modes are needed as well as the combinations, because the fullscreen
            // search picks its display mode from them.
            adapters.back()->displayModes = direct3d.adapters.at(c.adapter).modes;
        }
        auto& devices = adapters.back()->devices;
        // A new adapter record starts with no devices, so its first combination opens a device
        // record even if the previous adapter ended with the same device type.
        if (devices.empty() || devices.back()->deviceType != c.type) {
            devices.push_back(std::make_unique<DeviceInfo>());
            devices.back()->deviceType = c.type;
        }
        auto options = std::make_unique<DeviceOptions>();
        options->adapterOrdinal = c.adapter;
        options->deviceType = c.type;
        options->adapterFormat = c.adapterFormat;
        options->backBufferFormat = c.backBuffer;
        options->windowed = c.windowed;
        // The index is coded into the format: combination 0 carries 1000, combination 2 carries
        // 1002. The tests compare the result with 1000 + expected, which tells apart even two
        // combinations that are otherwise identical.
        options->depthStencilFormats = {static_cast<D3DFORMAT>(1000 + i)};
        // One entry in each of the remaining lists leaves a single possible value for these
        // settings, so a case depends only on which combination is chosen.
        options->multisampleTypes = {D3DMULTISAMPLE_NONE};
        options->multisampleQualities = {1};
        options->vertexProcessingTypes = {HARDWARE_VP};
        options->presentIntervals = {D3DPRESENT_INTERVAL_IMMEDIATE};
        devices.back()->options.push_back(std::move(options));
    }
}

// An empty mode list stands for the default pair, 640 x 480 at 60 Hz in the desktop format plus
// the desktop itself. An adapter without any modes therefore cannot be made through this helper.
FakeAdapter AdapterWithDesktop(D3DDISPLAYMODE desktop, std::vector<D3DDISPLAYMODE> modes = {})
{
    FakeAdapter adapter;
    adapter.desktop = desktop;
    // The vector type is spelled out because a bare braced list cannot be an operand of the
    // conditional operator.
    adapter.modes = modes.empty() ? std::vector<D3DDISPLAYMODE>{Mode(640, 480, 60, desktop.Format), desktop} : modes;
    return adapter;
}

}  // namespace

// ---- windowed search ----

struct WindowedCase {
    // Becomes the last part of the test name, so it must be unique within the table and made of
    // characters googletest accepts there, which rules out spaces and dashes.
    const char* name;
    std::vector<D3DFORMAT> desktopFormats;  // one per adapter
    std::vector<Combination> combinations;
    // Passed straight to the search. Each one limits it to a single device type, so setting both
    // leaves nothing that can qualify.
    bool requireHal, requireRef;
    int expected;  // index into combinations, -1 for none
};

// googletest finds this overload through the namespace of the case type and prints the name on a
// failure. Without it the report would show the raw bytes of the struct.
void PrintTo(const WindowedCase& c, std::ostream* out) { *out << c.name; }

// An empty fixture that only binds the parameter type; the case itself arrives through GetParam.
class WindowedSearch : public testing::TestWithParam<WindowedCase> {};

TEST_P(WindowedSearch, ChoosesTheExpectedCombination)
{
    const WindowedCase& c = GetParam();
    FakeDirect3D direct3d;
    // The width is worked out before the push, so adapter 0 gets 1280 and adapter 1 gets 1281.
    // With equal sizes, the display mode check below could not tell the default adapter's desktop
    // from that of the chosen adapter.
    for (D3DFORMAT format : c.desktopFormats)
        direct3d.adapters.push_back(AdapterWithDesktop(Mode(1280 + direct3d.adapters.size(), 1024, 75, format)));
    DeviceInitializer initializer;
    BuildTree(initializer, direct3d, c.combinations);

    DeviceSettings settings = MarkedSettings();
    // The marked record starts out windowed. Clearing the flag makes it visible that a successful
    // search sets it and that a failed one does not.
    settings.windowed = false;
    const DeviceSettings before = settings;
    bool found = initializer.FindBestWindowedSettings(settings, c.requireHal, c.requireRef);
    // A failed search must leave the flag and both halves as they were. The early return also
    // keeps -1 from being used as an index further down.
    if (c.expected < 0) {
        EXPECT_FALSE(found);
        EXPECT_FALSE(settings.windowed);
        EXPECT_TRUE(SameHalf(settings.windowedSettings, before.windowedSettings));
        EXPECT_TRUE(SameHalf(settings.fullscreenSettings, before.fullscreenSettings));
        return;
    }
    ASSERT_TRUE(found);
    const Combination& want = c.combinations[c.expected];
    EXPECT_TRUE(settings.windowed);
    const DeviceModeSettings& got = settings.windowedSettings;
    // This check identifies the winner; the ones after it confirm that the other fields were taken
    // from the same combination.
    EXPECT_EQ(got.depthStencilFormat, static_cast<D3DFORMAT>(1000 + c.expected));
    EXPECT_EQ(got.adapterOrdinal, want.adapter);
    EXPECT_EQ(got.deviceType, want.type);
    EXPECT_EQ(got.backBufferFormat, want.backBuffer);
    // Whatever the adapter, the display mode is the desktop of the default adapter.
    EXPECT_TRUE(SameMode(got.displayMode, direct3d.adapters[0].desktop));
    EXPECT_TRUE(SameHalf(settings.fullscreenSettings, before.fullscreenSettings));
}

// The cases pin down this ranking: only windowed combinations in the default adapter's desktop
// format count, a HAL device whose back buffer equals that format ends the search, then comes the
// first HAL device, then the first of any type. In HalOnSecondAdapterReplacesReference the
// desktops are X8 and R5, yet the X8 combination on adapter 1 wins, because adapter 0's desktop
// decides. In FirstHalWithoutMatch index 1 beats the reference device at 0 despite the latter's
// matching back buffer, and the later HAL device at 2 does not replace it.
INSTANTIATE_TEST_SUITE_P(
    DeviceSettings, WindowedSearch,
    testing::Values(
        WindowedCase{"MatchingBackBufferWins", {X8}, {{0, HAL, X8, A8, true}, {0, HAL, X8, X8, true}}, false, false, 1},
        WindowedCase{"FirstHalWithoutMatch",
                     {X8},
                     {{0, REF, X8, X8, true}, {0, HAL, X8, A8, true}, {0, HAL, X8, R5, true}},
                     false,
                     false,
                     1},
        WindowedCase{"HalMatchAfterHalWithout",
                     {X8},
                     {{0, SW, X8, X8, true}, {0, HAL, X8, A8, true}, {0, HAL, X8, X8, true}},
                     false,
                     false,
                     2},
        WindowedCase{
            "ReferenceOnlyTakesTheFirst", {X8}, {{0, REF, X8, A8, true}, {0, REF, X8, X8, true}}, false, false, 0},
        WindowedCase{"HalOnSecondAdapterReplacesReference",
                     {X8, R5},
                     {{0, REF, X8, X8, true}, {1, HAL, X8, A8, true}},
                     false,
                     false,
                     1},
        WindowedCase{
            "StopsAtTheFirstHalMatch", {X8, X8}, {{0, HAL, X8, X8, true}, {1, HAL, X8, X8, true}}, false, false, 0},
        WindowedCase{"FullscreenIsNotConsidered", {X8}, {{0, HAL, X8, X8, false}}, false, false, -1},
        WindowedCase{"OnlyTheDesktopFormat", {R5}, {{0, HAL, X8, X8, true}, {0, HAL, R5, R5, true}}, false, false, 1},
        WindowedCase{"NoCombinationInTheDesktopFormat", {R5}, {{0, HAL, X8, X8, true}}, false, false, -1},
        WindowedCase{"RequireHalSkipsOthers", {X8}, {{0, REF, X8, X8, true}, {0, SW, X8, X8, true}}, true, false, -1},
        WindowedCase{"RequireRefSkipsHal", {X8}, {{0, HAL, X8, X8, true}, {0, REF, X8, A8, true}}, false, true, 1},
        WindowedCase{
            "BothRequirementsMatchNothing", {X8}, {{0, HAL, X8, X8, true}, {0, REF, X8, X8, true}}, true, true, -1},
        WindowedCase{"EmptyTree", {X8}, {}, false, false, -1}),
    [](const testing::TestParamInfo<WindowedCase>& info) { return std::string(info.param.name); });

// ---- fullscreen search ----

struct FullscreenCase {
    const char* name;
    std::vector<D3DFORMAT> desktopFormats;
    // Decides whether the search receives a pointer to match or a null pointer, in which case
    // match is ignored.
    bool withMatch;
    // The requested mode. An unknown format leaves the choice of format to the desktop, while a
    // real one overrides it, as in MatchFormatOverridesDesktop.
    D3DDISPLAYMODE match;
    std::vector<Combination> combinations;
    bool requireHal, requireRef;
    // Index into combinations as in the windowed table, with -1 when the search should find
    // nothing.
    int expected;
};

void PrintTo(const FullscreenCase& c, std::ostream* out) { *out << c.name; }

class FullscreenSearch : public testing::TestWithParam<FullscreenCase> {};

TEST_P(FullscreenSearch, ChoosesTheExpectedCombination)
{
    const FullscreenCase& c = GetParam();
    FakeDirect3D direct3d;
    // All desktops share one size and rate and differ only in format. Since both sizes are listed
    // in the three display formats, a mode of the wanted size exists whichever combination wins,
    // and the size checks below hold for each case.
    for (D3DFORMAT format : c.desktopFormats) {
        D3DDISPLAYMODE desktop = Mode(1024, 768, 60, format);
        // Every adapter lists its desktop and a 640 x 480 mode in each of the formats used.
        direct3d.adapters.push_back(
            AdapterWithDesktop(desktop, {Mode(1024, 768, 60, X8), Mode(1024, 768, 60, X1), Mode(1024, 768, 60, R5),
                                         Mode(640, 480, 60, X8), Mode(640, 480, 60, X1), Mode(640, 480, 60, R5)}));
    }
    DeviceInitializer initializer;
    BuildTree(initializer, direct3d, c.combinations);

    // The marked record is windowed, so a successful search has to clear the flag and a failed one
    // has to leave it set.
    DeviceSettings settings = MarkedSettings();
    const DeviceSettings before = settings;
    bool found =
        initializer.FindBestFullscreenSettings(settings, c.withMatch ? &c.match : nullptr, c.requireHal, c.requireRef);
    if (c.expected < 0) {
        EXPECT_FALSE(found);
        EXPECT_TRUE(settings.windowed);
        EXPECT_TRUE(SameHalf(settings.windowedSettings, before.windowedSettings));
        EXPECT_TRUE(SameHalf(settings.fullscreenSettings, before.fullscreenSettings));
        return;
    }
    ASSERT_TRUE(found);
    const Combination& want = c.combinations[c.expected];
    EXPECT_FALSE(settings.windowed);
    const DeviceModeSettings& got = settings.fullscreenSettings;
    EXPECT_EQ(got.depthStencilFormat, static_cast<D3DFORMAT>(1000 + c.expected));
    EXPECT_EQ(got.adapterOrdinal, want.adapter);
    EXPECT_EQ(got.deviceType, want.type);
    EXPECT_EQ(got.backBufferFormat, want.backBuffer);
    // The mode's format follows the winning combination, not the requested format. In
    // FirstHalOfAnyFormat the target is X8 but the result is an R5 mode, because the chosen HAL
    // device runs in R5.
    EXPECT_EQ(got.displayMode.Format, want.adapterFormat);
    // The expected size starts from the desktop of the chosen adapter, unlike the windowed search,
    // which stays with the default adapter.
    D3DDISPLAYMODE target = direct3d.adapters[want.adapter].desktop;
    // The comma puts both assignments under the one condition. The cases with a match thus expect
    // 640 x 480, those without one 1024 x 768.
    if (c.withMatch && c.match.Width != 0)
        target.Width = c.match.Width, target.Height = c.match.Height;
    EXPECT_EQ(got.displayMode.Width, target.Width);
    EXPECT_EQ(got.displayMode.Height, target.Height);
    EXPECT_TRUE(SameHalf(settings.windowedSettings, before.windowedSettings));
}

// Requests a size only: the zero refresh rate and the unknown format leave both to be taken from
// the desktop.
const D3DDISPLAYMODE k640 = {640, 480, 0, D3DFMT_UNKNOWN};

// The ranking here has four steps: a HAL device in the target format with an equal back buffer,
// then the first HAL device in the target format, then the first HAL device of any format, then
// the first combination at all. In HalWithFormatAndBackBuffer index 0 fails on its A8 back buffer,
// and 1 and 2 are identical, so the earlier one must win. In FirstHalOfAnyFormat a reference
// device that fits the target exactly still loses to a HAL device in R5. In HalOnSecondAdapter the
// full match at 2 beats both the reference device on adapter 0 and the earlier A8 combination.
INSTANTIATE_TEST_SUITE_P(
    DeviceSettings, FullscreenSearch,
    testing::Values(
        FullscreenCase{"HalWithFormatAndBackBuffer",
                       {X8},
                       true,
                       k640,
                       {{0, HAL, X8, A8, false}, {0, HAL, X8, X8, false}, {0, HAL, X8, X8, false}},
                       false,
                       false,
                       1},
        FullscreenCase{"R5G6B5DesktopPrefersR5G6B5",
                       {R5},
                       true,
                       k640,
                       {{0, HAL, X8, A8, false}, {0, HAL, X8, X8, false}, {0, HAL, R5, R5, false}},
                       false,
                       false,
                       2},
        FullscreenCase{"FirstHalInTargetFormat",
                       {X8},
                       false,
                       {},
                       {{0, HAL, R5, R5, false}, {0, HAL, X8, A8, false}, {0, HAL, X8, R5, false}},
                       false,
                       false,
                       1},
        FullscreenCase{"FirstHalOfAnyFormat",
                       {X8},
                       true,
                       k640,
                       {{0, REF, X8, X8, false}, {0, HAL, R5, R5, false}, {0, HAL, X1, X1, false}},
                       false,
                       false,
                       1},
        FullscreenCase{"AnyDeviceTypeTakesTheFirst",
                       {X8},
                       true,
                       k640,
                       {{0, SW, X8, A8, false}, {0, REF, X8, X8, false}},
                       false,
                       false,
                       0},
        FullscreenCase{"WindowedIsNotConsidered", {X8}, true, k640, {{0, HAL, X8, X8, true}}, false, false, -1},
        FullscreenCase{"MatchFormatOverridesDesktop",
                       {R5},
                       true,
                       {640, 480, 0, X8},
                       {{0, HAL, R5, R5, false}, {0, HAL, X8, X8, false}},
                       false,
                       false,
                       1},
        FullscreenCase{"HalOnSecondAdapter",
                       {X8, X8},
                       true,
                       k640,
                       {{0, REF, X8, X8, false}, {1, HAL, X8, A8, false}, {1, HAL, X8, X8, false}},
                       false,
                       false,
                       2},
        FullscreenCase{
            "RequireRef", {X8}, false, {}, {{0, HAL, X8, X8, false}, {0, REF, X8, A8, false}}, false, true, 1},
        FullscreenCase{
            "RequireHal", {X8}, false, {}, {{0, REF, X8, X8, false}, {0, SW, X8, X8, false}}, true, false, -1},
        FullscreenCase{"BothRequirementsMatchNothing", {X8}, false, {}, {{0, HAL, X8, X8, false}}, true, true, -1},
        FullscreenCase{"EmptyTree", {X8}, true, k640, {}, false, false, -1}),
    [](const testing::TestParamInfo<FullscreenCase>& info) { return std::string(info.param.name); });

// ---- fullscreen display mode choice ----

struct ModeChoiceCase {
    const char* name;
    D3DDISPLAYMODE desktop;
    bool withMatch;
    // The order matters, since two of the fallbacks are settled by position in this list.
    std::vector<D3DDISPLAYMODE> modes;
    // Compared in full, including refresh rate and format, where the previous suite checks only
    // size and format.
    D3DDISPLAYMODE expected;
};

void PrintTo(const ModeChoiceCase& c, std::ostream* out) { *out << c.name; }

class FullscreenMode : public testing::TestWithParam<ModeChoiceCase> {};

TEST_P(FullscreenMode, TakesExactThenSameWidthThenFirst)
{
    const ModeChoiceCase& c = GetParam();
    FakeDirect3D direct3d;
    direct3d.adapters = {AdapterWithDesktop(c.desktop, c.modes)};
    DeviceInitializer initializer;
    // With a single HAL combination in X8 the first stage of the search has one possible answer,
    // so only the choice of display mode varies between cases.
    BuildTree(initializer, direct3d, {{0, HAL, X8, X8, false}});

    DeviceSettings settings;
    // Gives no refresh rate, so the rate looked for is the desktop's: a 1280 x 1024 desktop at 85
    // Hz makes the target 640 x 480 at 85 Hz.
    const D3DDISPLAYMODE match = {640, 480, 0, D3DFMT_UNKNOWN};
    ASSERT_TRUE(initializer.FindBestFullscreenSettings(settings, c.withMatch ? &match : nullptr, false, false));
    const D3DDISPLAYMODE& got = settings.fullscreenSettings.displayMode;
    EXPECT_TRUE(SameMode(got, c.expected))
        << got.Width << "x" << got.Height << "@" << got.RefreshRate << " fmt " << got.Format;
}

// An exact match on size and rate comes first: 640 x 480 at 85 Hz is taken although a 75 Hz mode
// follows it. Failing that, the last mode of the target width wins, so 60 and 75 Hz give 75;
// height is not compared, which lets 640 x 400 at 70 Hz beat an earlier 640 x 480 at 60 Hz. With
// no mode of that width the first one is used, here 800 x 600. Modes in another format than the
// combination's are passed over throughout, so 640 x 480 in R5 and X1 still yields 1024 x 768.
INSTANTIATE_TEST_SUITE_P(
    DeviceSettings, FullscreenMode,
    testing::Values(ModeChoiceCase{"DesktopRefreshRateWhenListed",
                                   Mode(1280, 1024, 85),
                                   true,
                                   {Mode(640, 480, 60), Mode(640, 480, 85), Mode(640, 480, 75), Mode(1280, 1024, 85)},
                                   Mode(640, 480, 85)},
                    ModeChoiceCase{"LastOfTheTargetWidth",
                                   Mode(1280, 1024, 85),
                                   true,
                                   {Mode(640, 480, 60), Mode(640, 480, 75), Mode(800, 600, 85)},
                                   Mode(640, 480, 75)},
                    ModeChoiceCase{"SameWidthOtherHeightCounts",
                                   Mode(1280, 1024, 85),
                                   true,
                                   {Mode(800, 600, 60), Mode(640, 480, 60), Mode(640, 400, 70), Mode(1024, 768, 85)},
                                   Mode(640, 400, 70)},
                    ModeChoiceCase{"FirstModeWithoutTheWidth",
                                   Mode(1280, 1024, 85),
                                   true,
                                   {Mode(800, 600, 60), Mode(1024, 768, 60)},
                                   Mode(800, 600, 60)},
                    ModeChoiceCase{"OnlyTheChosenAdapterFormat",
                                   Mode(1280, 1024, 85),
                                   true,
                                   {Mode(640, 480, 85, R5), Mode(1024, 768, 60), Mode(640, 480, 85, X1)},
                                   Mode(1024, 768, 60)},
                    ModeChoiceCase{"WithoutMatchTheDesktop",
                                   Mode(1024, 768, 75),
                                   false,
                                   {Mode(640, 480, 60), Mode(1024, 768, 60), Mode(1024, 768, 75), Mode(1024, 768, 85)},
                                   Mode(1024, 768, 75)}),
    [](const testing::TestParamInfo<ModeChoiceCase>& info) { return std::string(info.param.name); });

// ---- results from an enumerated tree ----

TEST(DeviceSettings, StartUpSequenceEndsWindowedWithBothHalvesFilled)
{
    FakeDirect3D direct3d;
    FakeAdapter adapter;
    adapter.desktop = Mode(1280, 1024, 60);
    adapter.modes = {Mode(640, 480, 60), Mode(800, 600, 60), Mode(1280, 1024, 60)};
    // Pairs a multisample type with the number of quality levels the fake reports. Valid qualities
    // run from 0 to that number minus one, so with 3 levels the value 3 itself would be out of
    // range.
    adapter.multisample = {{D3DMULTISAMPLE_NONE, 3}, {D3DMULTISAMPLE_2_SAMPLES, 2}};
    // The braces copy the adapter into the fake, so it has to be complete by this point.
    direct3d.adapters = {adapter};

    ApplicationDeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    DeviceSettings settings;
    const D3DDISPLAYMODE match = {640, 480, 0, D3DFMT_UNKNOWN};
    // The order of the two searches decides the outcome. Each success sets the windowed flag its
    // own way and fills only its own half, so running the windowed search last leaves the record
    // windowed with the fullscreen half ready for a later switch.
    ASSERT_TRUE(initializer.FindBestFullscreenSettings(settings, &match, false, false));
    ASSERT_TRUE(initializer.FindBestWindowedSettings(settings, false, false));

    EXPECT_TRUE(settings.windowed);
    const DeviceModeSettings& windowed = settings.windowedSettings;
    EXPECT_EQ(windowed.adapterOrdinal, 0u);
    EXPECT_EQ(windowed.deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(windowed.backBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_TRUE(SameMode(windowed.displayMode, Mode(1280, 1024, 60)));
    EXPECT_EQ(windowed.depthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(windowed.multisampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(windowed.multisampleQuality, 0u);  // never the reported count
    EXPECT_EQ(windowed.vertexProcessingType, PURE_HARDWARE_VP);
    EXPECT_EQ(windowed.presentInterval, D3DPRESENT_INTERVAL_IMMEDIATE);

    const DeviceModeSettings& fullscreen = settings.fullscreenSettings;
    EXPECT_EQ(fullscreen.backBufferFormat, D3DFMT_X8R8G8B8);
    // The desktop runs at 60 Hz and 640 x 480 at 60 Hz is listed, so this is an exact match and
    // not a fallback.
    EXPECT_TRUE(SameMode(fullscreen.displayMode, Mode(640, 480, 60)));
    // Comparing addresses proves that the accessor hands out the half inside the record itself, so
    // changes made through it reach the record.
    EXPECT_EQ(&settings.ActiveSettings(), &settings.windowedSettings);
}

TEST(DeviceSettings, FullscreenOnlyMachineStaysFullscreen)
{
    FakeDirect3D direct3d;
    FakeAdapter adapter;
    adapter.modes = {Mode(640, 480, 60), Mode(1024, 768, 60)};
    // Refuses each windowed combination, and each fullscreen one whose back buffer differs from
    // the display format. Enumeration thus leaves the windowed search nothing to choose from.
    adapter.deviceTypeOk = [](D3DDEVTYPE, D3DFORMAT af, D3DFORMAT bb, bool windowed) { return !windowed && af == bb; };
    D3DCAPS9 caps = CapableCaps();
    // Without any device capability bits there is no hardware transform and lighting, which leaves
    // software vertex processing as the only choice.
    caps.DevCaps = 0;
    // With no interval reported, the default interval is what remains, as checked below.
    caps.PresentationIntervals = 0;
    adapter.devices = {{D3DDEVTYPE_HAL, caps}};
    direct3d.adapters = {adapter};

    ApplicationDeviceInitializer initializer;
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    DeviceSettings settings;
    const D3DDISPLAYMODE match = {640, 480, 0, D3DFMT_UNKNOWN};
    EXPECT_TRUE(initializer.FindBestFullscreenSettings(settings, &match, false, false));
    // The failure must not undo the fullscreen result: the flag stays false and the windowed half
    // keeps its initial values, so the active settings are still the fullscreen ones.
    EXPECT_FALSE(initializer.FindBestWindowedSettings(settings, false, false));
    EXPECT_FALSE(settings.windowed);
    EXPECT_TRUE(SameHalf(settings.windowedSettings, DeviceModeSettings{}));
    EXPECT_EQ(settings.fullscreenSettings.vertexProcessingType, SOFTWARE_VP);
    EXPECT_EQ(settings.fullscreenSettings.presentInterval, D3DPRESENT_INTERVAL_DEFAULT);
    EXPECT_EQ(&settings.ActiveSettings(), &settings.fullscreenSettings);
}

TEST(DeviceSettings, SearchesWithoutEnumerationFindNothing)
{
    // Neither Enumerate nor BuildTree is called, so there is no Direct3D object and no tree. Both
    // searches have to cope with that and report failure without touching the record.
    DeviceInitializer initializer;
    DeviceSettings settings = MarkedSettings();
    EXPECT_FALSE(initializer.FindBestWindowedSettings(settings, false, false));
    EXPECT_FALSE(initializer.FindBestFullscreenSettings(settings, nullptr, false, false));
    EXPECT_TRUE(settings.windowed);
    EXPECT_TRUE(SameHalf(settings.windowedSettings, MarkedSettings().windowedSettings));
}

// ---- present parameters ----

TEST(DeviceSettings, PresentParametersForFullscreen)
{
    DeviceSettings settings = MarkedSettings();
    // The flag selects the half the parameters are built from. The expected values are those of
    // the marked fullscreen half, so a mix-up with the windowed one would show at once.
    settings.windowed = false;
    settings.fullscreenSettings.displayMode = Mode(800, 600, 75);
    D3DPRESENT_PARAMETERS p = BuildPresentParameters(settings, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
    EXPECT_EQ(p.BackBufferWidth, 800u);
    EXPECT_EQ(p.BackBufferHeight, 600u);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_X4R4G4B4);
    EXPECT_EQ(p.BackBufferCount, 1u);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_3_SAMPLES);
    EXPECT_EQ(p.MultiSampleQuality, 2u);
    // Direct3D 9 permits multisampling only with the discard swap effect, and the record asks for
    // three samples.
    EXPECT_EQ(p.SwapEffect, D3DSWAPEFFECT_DISCARD);
    // With a null window here, Direct3D uses the focus window given at device creation.
    EXPECT_EQ(p.hDeviceWindow, nullptr);
    EXPECT_EQ(p.Windowed, FALSE);
    EXPECT_EQ(p.EnableAutoDepthStencil, TRUE);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D32);
    // The caller's flags are kept, and the one for discarding the depth buffer is added to them.
    EXPECT_EQ(p.Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER | D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 75u);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_TWO);
}

TEST(DeviceSettings, PresentParametersForWindowedTakeTheClientSize)
{
    DeviceSettings settings = MarkedSettings();
    // A real mode is set so that the zeros expected below cannot come from an empty record; a size
    // or rate leaking through would appear as 1280, 1024 or 85.
    settings.windowedSettings.displayMode = Mode(1280, 1024, 85);
    D3DPRESENT_PARAMETERS p = BuildPresentParameters(settings, 0);
    // For a windowed device a zero width and height tell Direct3D to take the size of the window's
    // client area.
    EXPECT_EQ(p.BackBufferWidth, 0u);
    EXPECT_EQ(p.BackBufferHeight, 0u);
    // Direct3D requires a zero refresh rate in windowed mode, so the 85 Hz of the display mode
    // must not be passed on.
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, 0u);
    EXPECT_EQ(p.Windowed, TRUE);
    EXPECT_EQ(p.BackBufferFormat, D3DFMT_A1R5G5B5);
    EXPECT_EQ(p.AutoDepthStencilFormat, D3DFMT_D15S1);
    EXPECT_EQ(p.MultiSampleType, D3DMULTISAMPLE_9_SAMPLES);
    EXPECT_EQ(p.MultiSampleQuality, 5u);
    // The caller passes no flags, which shows that the depth discard flag is added regardless.
    EXPECT_EQ(p.Flags, D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL);
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_THREE);
}

TEST(DeviceSettings, DefaultRecordIsAllZeroAndFullscreen)
{
    // Declared without an initializer, so the zeros checked below have to come from the type's own
    // defaults.
    DeviceSettings settings;
    EXPECT_FALSE(settings.windowed);
    EXPECT_TRUE(SameHalf(settings.windowedSettings, DeviceModeSettings{}));
    EXPECT_EQ(settings.fullscreenSettings.adapterOrdinal, 0u);
    EXPECT_EQ(settings.fullscreenSettings.displayMode.Width, 0u);
    EXPECT_EQ(static_cast<DWORD>(settings.fullscreenSettings.vertexProcessingType), 0u);
}
