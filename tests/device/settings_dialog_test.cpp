// The "Direct3D Settings" dialog over scripted enumeration trees: how each list fills
// for the choices above it, which lists a change refills, what the edited record holds
// when the user presses OK, and the display names of the listed values.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "device/device_initializer.h"
#include "device/device_settings_dialog.h"
#include "resources/resource.h"
#include "tests/device/fake_dialog.h"
#include "tests/device/fake_direct3d.h"
#include "tests/device/fake_win32.h"

namespace {

using Texts = std::vector<std::string>;

const D3DFORMAT X8 = D3DFMT_X8R8G8B8;
const D3DFORMAT A8 = D3DFMT_A8R8G8B8;
const D3DFORMAT R5 = D3DFMT_R5G6B5;

// A user step: pick a list item by its text, or click a button.
std::function<void(FakeDialog&)> Choose(int id, const std::string& text)
{
    // The text is captured by value, because the step runs later, inside Run, when the argument is
    // gone.
    return [id, text](FakeDialog& dialog) { dialog.Choose(id, text); };
}
std::function<void(FakeDialog&)> Click(int id)
{
    return [id](FakeDialog& dialog) { dialog.Click(id); };
}

// Holds one scripted adapter, the tree enumerated from it and the record that the last Run left. A
// test that changes the script has to do so before Enumerate, which builds the tree the dialog is
// given.
class SettingsDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        Win32Fake().Clear();
        DialogFake().Clear();
        FakeAdapter adapter;
        adapter.description = "First adapter";
        adapter.desktop = Mode(1024, 768, 60);
        // Two adapter formats with different modes: X8R8G8B8 has three resolutions, with two rates
        // only at 640 x 480, and R5G6B5 has a single resolution with 60 and 85 Hz. The lists
        // expected in the tests follow from this table.
        adapter.modes = {Mode(640, 480, 60),  Mode(640, 480, 75),     Mode(800, 600, 60),
                         Mode(1024, 768, 60), Mode(800, 600, 60, R5), Mode(800, 600, 85, R5)};
        direct3d.adapters.push_back(adapter);
    }
    // Drops the steps, some of which hold references to locals of the test that has just ended.
    void TearDown() override { DialogFake().Clear(); }

    void Enumerate()
    {
        ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
        ASSERT_FALSE(initializer.adapters.empty());
    }

    // The settings the viewer starts with on this tree: windowed, with a fullscreen half.
    DeviceSettings StartSettings()
    {
        DeviceSettings settings;
        // Gives only a size; the refresh rate 0 and the unknown format leave those two open. On
        // the default tree the fullscreen half then becomes 640 x 480 at 60 Hz in X8R8G8B8.
        const D3DDISPLAYMODE match = {640, 480, 0, D3DFMT_UNKNOWN};
        EXPECT_TRUE(initializer.FindBestFullscreenSettings(settings, &match, false, false));
        EXPECT_TRUE(initializer.FindBestWindowedSettings(settings, false, false));
        return settings;
    }

    // Runs the dialog with the user's steps; `edited` holds the dialog's record afterwards.
    int Run(const DeviceSettings* current, std::vector<std::function<void(FakeDialog&)>> steps)
    {
        // Replaces the steps of an earlier Run. failCreate and runaway keep their values between
        // runs of one test.
        ui.steps = std::move(steps);
        DeviceSettingsDialog dialog;
        int result = dialog.Run(&initializer, current, nullptr);
        edited = dialog.settings;
        EXPECT_FALSE(ui.runaway) << "the selection notices never settled";
        return result;
    }

    FakeDirect3D direct3d;
    DeviceInitializer initializer;
    FakeDialog& ui = DialogFake();
    DeviceSettings edited;
};

TEST_F(SettingsDialogTest, RunShowsDialog103AndAnswersTheButtonPressed)
{
    Enumerate();
    DeviceSettings start = StartSettings();
    EXPECT_EQ(Run(&start, {Click(IDOK)}), IDOK);
    EXPECT_EQ(ui.templateName, MAKEINTRESOURCEA(IDD_DEVICESETTINGS));
    EXPECT_EQ(ui.instance, FakeInstance());
    EXPECT_EQ(ui.parent, nullptr);
    EXPECT_EQ(Run(&start, {Click(IDCANCEL)}), IDCANCEL);
    // With no steps the dialog is still open after WM_INITDIALOG, so the fake sends the IDCANCEL
    // of a close box.
    EXPECT_EQ(Run(&start, {}), IDCANCEL) << "the close box";
    ui.failCreate = true;
    EXPECT_EQ(Run(&start, {Click(IDOK)}), -1) << "a dialog that cannot be made";

    DeviceSettingsDialog dialog;
    EXPECT_EQ(dialog.Run(nullptr, &start, nullptr), -1) << "nothing to show without a tree";
    // 0x3000 is not the fake dialog's 0x2000, so no WM_INITDIALOG was sent to this window.
    EXPECT_EQ(DeviceSettingsDialog::DialogProc(reinterpret_cast<HWND>(0x3000), WM_COMMAND, IDOK, 0), FALSE)
        << "messages before WM_INITDIALOG are left to the platform";
}

// In a window the format, resolution and rate come from the adapter's desktop mode, so each of the
// three lists shows one fixed item. Changing the adapter must replace the three items and the
// values in the record.
TEST_F(SettingsDialogTest, WindowedShowsTheDesktopModeInOneDisabledItemPerList)
{
    FakeAdapter second;
    second.description = "Second adapter";
    // Differs from the first desktop in size, rate and format, so an item left over from the first
    // adapter would show.
    second.desktop = Mode(1280, 1024, 75, R5);
    second.modes = {Mode(1280, 1024, 75, R5), Mode(640, 480, 60, R5)};
    direct3d.adapters.push_back(second);
    Enumerate();
    DeviceSettings start = StartSettings();
    ASSERT_TRUE(start.windowed);

    ASSERT_EQ(Run(&start, {Click(IDOK)}), IDOK);
    EXPECT_EQ(ui.Texts(IDC_ADAPTER), (Texts{"First adapter", "Second adapter"}));
    EXPECT_EQ(ui.SelectedText(IDC_ADAPTER), "First adapter");
    EXPECT_EQ(ui.Texts(IDC_DEVICE), (Texts{"D3DDEVTYPE_HAL"}));
    EXPECT_TRUE(ui.Checked(IDC_WINDOWED));
    EXPECT_FALSE(ui.Checked(IDC_FULLSCREEN));
    struct Row {
        int id;
        const char* first;
        const char* second;
    } rows[] = {{IDC_ADAPTERFORMAT, "D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"},
                {IDC_RESOLUTION, "1024 x 768", "1280 x 1024"},
                {IDC_REFRESHRATE, "60 Hz", "75 Hz"}};
    for (const Row& row : rows) {
        EXPECT_EQ(ui.Texts(row.id), (Texts{row.first})) << row.id;
        EXPECT_EQ(ui.SelectedText(row.id), row.first) << row.id;
        EXPECT_FALSE(ui.Enabled(row.id)) << row.id;
    }

    // Another adapter runs in its own desktop mode.
    ASSERT_EQ(Run(&start, {Choose(IDC_ADAPTER, "Second adapter"), Click(IDOK)}), IDOK);
    for (const Row& row : rows) {
        EXPECT_EQ(ui.Texts(row.id), (Texts{row.second})) << row.id;
        EXPECT_FALSE(ui.Enabled(row.id)) << row.id;
    }
    EXPECT_TRUE(edited.windowed);
    EXPECT_EQ(edited.windowedSettings.adapterOrdinal, 1u);
    EXPECT_EQ(edited.windowedSettings.displayMode.Width, 1280u);
    EXPECT_EQ(edited.windowedSettings.displayMode.Height, 1024u);
    EXPECT_EQ(edited.windowedSettings.displayMode.RefreshRate, 75u);
    EXPECT_EQ(edited.windowedSettings.displayMode.Format, R5);
    // On an R5G6B5 desktop the fake accepts only R5G6B5 as back buffer, whereas X8R8G8B8 would
    // give two items.
    EXPECT_EQ(ui.Texts(IDC_BACKBUFFERFORMAT), (Texts{"D3DFMT_R5G6B5"}));
    EXPECT_EQ(edited.windowedSettings.backBufferFormat, R5);
}

// Follows the cascade from adapter format to resolution to rate in fullscreen: a list shows each
// value once, even where several modes share it. The 640 x 480 size, for one, occurs in two
// X8R8G8B8 modes but gives one resolution item.
TEST_F(SettingsDialogTest, FullscreenListsFormatsResolutionsAndRatesOnceEach)
{
    Enumerate();
    DeviceSettings start = StartSettings();
    struct Case {
        const char* what;
        std::vector<std::function<void(FakeDialog&)>> steps;
        Texts formats, resolutions, rates;
        UINT width, height, rate;
        D3DFORMAT format;
    } cases[] = {
        {"switching to fullscreen keeps the fullscreen half's mode",
         {Click(IDC_FULLSCREEN)},
         {"D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"},
         {"640 x 480", "800 x 600", "1024 x 768"},
         {"60 Hz", "75 Hz"},
         640,
         480,
         60,
         X8},
        {"another resolution lists only its own rates",
         {Click(IDC_FULLSCREEN), Choose(IDC_RESOLUTION, "800 x 600")},
         {"D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"},
         {"640 x 480", "800 x 600", "1024 x 768"},
         {"60 Hz"},
         800,
         600,
         60,
         X8},
        {"another rate of the same resolution",
         {Click(IDC_FULLSCREEN), Choose(IDC_REFRESHRATE, "75 Hz")},
         {"D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"},
         {"640 x 480", "800 x 600", "1024 x 768"},
         {"60 Hz", "75 Hz"},
         640,
         480,
         75,
         X8},
        {"another adapter format lists its own modes and falls back to the first",
         {Click(IDC_FULLSCREEN), Choose(IDC_ADAPTERFORMAT, "D3DFMT_R5G6B5")},
         {"D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"},
         {"800 x 600"},
         {"60 Hz", "85 Hz"},
         800,
         600,
         60,
         R5},
    };
    for (Case& c : cases) {
        // Without this click the fake would close the dialog as cancelled and Run would return
        // IDCANCEL.
        c.steps.push_back(Click(IDOK));
        ASSERT_EQ(Run(&start, c.steps), IDOK) << c.what;
        EXPECT_EQ(ui.Texts(IDC_ADAPTERFORMAT), c.formats) << c.what;
        EXPECT_EQ(ui.Texts(IDC_RESOLUTION), c.resolutions) << c.what;
        EXPECT_EQ(ui.Texts(IDC_REFRESHRATE), c.rates) << c.what;
        for (int id : {IDC_ADAPTERFORMAT, IDC_RESOLUTION, IDC_REFRESHRATE})
            EXPECT_TRUE(ui.Enabled(id)) << c.what << " " << id;
        EXPECT_FALSE(edited.windowed) << c.what;
        const D3DDISPLAYMODE& mode = edited.fullscreenSettings.displayMode;
        EXPECT_EQ(mode.Width, c.width) << c.what;
        EXPECT_EQ(mode.Height, c.height) << c.what;
        EXPECT_EQ(mode.RefreshRate, c.rate) << c.what;
        EXPECT_EQ(mode.Format, c.format) << c.what;
        // The back buffer has to follow the adapter format: an R5G6B5 mode allows only R5G6B5,
        // while the X8R8G8B8 modes keep the X8R8G8B8 of the start settings.
        EXPECT_EQ(edited.fullscreenSettings.backBufferFormat, c.format == R5 ? R5 : X8) << c.what;
        // The windowed half is left as it was.
        EXPECT_EQ(edited.windowedSettings.displayMode.Width, start.windowedSettings.displayMode.Width) << c.what;
        EXPECT_EQ(edited.windowedSettings.backBufferFormat, start.windowedSettings.backBufferFormat) << c.what;
    }
}

// The adapter format list may offer a format for which no fullscreen combination exists, and the
// user can pick it. The test pins what the lists below then show and what the record keeps.
TEST_F(SettingsDialogTest, AdapterFormatsOfWindowedCombinationsAreOfferedInFullscreenToo)
{
    // R5G6B5 only works in a window here, yet appears among the fullscreen adapter formats.
    direct3d.adapters[0].deviceTypeOk = [](D3DDEVTYPE, D3DFORMAT adapterFormat, D3DFORMAT backBuffer, bool windowed) {
        // X8R8G8B8 with itself passes in both modes; R5G6B5 with itself passes only when windowed
        // is true. A8R8G8B8 on an X8R8G8B8 adapter fails the equality, so it is no back buffer
        // here.
        return adapterFormat == backBuffer && (windowed || adapterFormat == D3DFMT_X8R8G8B8);
    };
    Enumerate();
    DeviceSettings start = StartSettings();
    ASSERT_EQ(Run(&start, {Click(IDC_FULLSCREEN), Choose(IDC_ADAPTERFORMAT, "D3DFMT_R5G6B5"), Click(IDOK)}), IDOK);
    EXPECT_EQ(ui.Texts(IDC_ADAPTERFORMAT), (Texts{"D3DFMT_X8R8G8B8", "D3DFMT_R5G6B5"}));
    EXPECT_EQ(ui.Texts(IDC_RESOLUTION), (Texts{"800 x 600"}));
    EXPECT_TRUE(ui.Texts(IDC_BACKBUFFERFORMAT).empty()) << "no fullscreen combination for this format";
    EXPECT_EQ(edited.fullscreenSettings.displayMode.Format, R5);
    EXPECT_EQ(edited.fullscreenSettings.backBufferFormat, X8) << "kept: the empty list posted no notice";
}

// An adapter without fullscreen combinations leaves the back buffer list empty in fullscreen. An
// empty list posts no notice, so the lists that depend on it are not refilled and the record keeps
// its values.
TEST_F(SettingsDialogTest, DeviceWithOnlyWindowedCombinationsKeepsTheListsBelowTheBackBuffer)
{
    FakeAdapter windowedOnly;
    windowedOnly.description = "Windowed-only adapter";
    windowedOnly.modes = {Mode(1024, 768, 60)};
    windowedOnly.deviceTypeOk = [](D3DDEVTYPE, D3DFORMAT, D3DFORMAT backBuffer, bool windowed) {
        // Refuses fullscreen for every format and in a window accepts only X8R8G8B8, which gives
        // the one back buffer item expected at the end.
        return windowed && backBuffer == D3DFMT_X8R8G8B8;
    };
    // One type instead of the default three, so the list shows which adapter it was filled for.
    windowedOnly.multisample = {{D3DMULTISAMPLE_NONE, 1}};
    direct3d.adapters.push_back(windowedOnly);
    Enumerate();
    ASSERT_EQ(initializer.adapters.size(), 2u);
    DeviceSettings start = StartSettings();
    start.windowed = false;

    // Entering in fullscreen on the windowed-only adapter: 1008 stays the choice, disabled.
    DeviceSettings onSecond = start;
    onSecond.fullscreenSettings.adapterOrdinal = 1;
    ASSERT_EQ(Run(&onSecond, {Click(IDOK)}), IDOK);
    EXPECT_TRUE(ui.Enabled(IDC_WINDOWED));
    EXPECT_FALSE(ui.Enabled(IDC_FULLSCREEN));
    EXPECT_TRUE(ui.Checked(IDC_FULLSCREEN));
    EXPECT_FALSE(edited.windowed);
    EXPECT_EQ(ui.Texts(IDC_ADAPTERFORMAT), (Texts{"D3DFMT_X8R8G8B8"}));
    EXPECT_TRUE(ui.Texts(IDC_BACKBUFFERFORMAT).empty());
    EXPECT_EQ(edited.fullscreenSettings.backBufferFormat, start.fullscreenSettings.backBufferFormat);
    EXPECT_EQ(edited.fullscreenSettings.depthStencilFormat, start.fullscreenSettings.depthStencilFormat);

    // Moving there from the first adapter: the lists below the back buffer keep the first's items.
    ASSERT_EQ(Run(&start, {Choose(IDC_ADAPTER, "Windowed-only adapter"), Click(IDOK)}), IDOK);
    EXPECT_FALSE(ui.Enabled(IDC_FULLSCREEN));
    EXPECT_TRUE(ui.Texts(IDC_BACKBUFFERFORMAT).empty());
    // Both adapters script the same default depth formats, so this list alone would not show
    // whether it was refilled. The three multisample types below do, as the new adapter has just
    // one.
    EXPECT_EQ(ui.Texts(IDC_DEPTHSTENCILFORMAT), (Texts{"D3DFMT_D24X8", "D3DFMT_D16", "D3DFMT_D24S8"}));
    EXPECT_EQ(ui.Texts(IDC_MULTISAMPLETYPE),
              (Texts{"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_NONMASKABLE", "D3DMULTISAMPLE_4_SAMPLES"}));
    EXPECT_EQ(edited.fullscreenSettings.adapterOrdinal, 1u);
    EXPECT_EQ(edited.fullscreenSettings.backBufferFormat, start.fullscreenSettings.backBufferFormat);

    // The user can still take the window.
    ASSERT_EQ(Run(&onSecond, {Click(IDC_WINDOWED), Click(IDOK)}), IDOK);
    EXPECT_TRUE(edited.windowed);
    EXPECT_EQ(edited.windowedSettings.adapterOrdinal, 1u);
    EXPECT_EQ(ui.Texts(IDC_BACKBUFFERFORMAT), (Texts{"D3DFMT_X8R8G8B8"}));
    EXPECT_EQ(ui.Texts(IDC_MULTISAMPLETYPE), (Texts{"D3DMULTISAMPLE_NONE"}));
}

TEST_F(SettingsDialogTest, ListsBelowTheBackBufferFollowItsCombination)
{
    Enumerate();
    DeviceSettings start = StartSettings();
    ASSERT_EQ(Run(&start, {Click(IDOK)}), IDOK);
    EXPECT_EQ(ui.Texts(IDC_BACKBUFFERFORMAT), (Texts{"D3DFMT_A8R8G8B8", "D3DFMT_X8R8G8B8"}));
    EXPECT_EQ(ui.Texts(IDC_DEPTHSTENCILFORMAT), (Texts{"D3DFMT_D24X8", "D3DFMT_D16", "D3DFMT_D24S8"}));
    EXPECT_EQ(ui.Texts(IDC_MULTISAMPLETYPE),
              (Texts{"D3DMULTISAMPLE_NONE", "D3DMULTISAMPLE_NONMASKABLE", "D3DMULTISAMPLE_4_SAMPLES"}));
    // The list counts from 0 to the number of levels less one: NONE is scripted with 1 level,
    // NONMASKABLE with 4, which gives 0 to 3 further down.
    EXPECT_EQ(ui.Texts(IDC_MULTISAMPLEQUALITY), (Texts{"0"})) << "NONE has one quality level";
    EXPECT_EQ(ui.Texts(IDC_VERTEXPROCESSING), (Texts{"PURE_HARDWARE_VP", "HARDWARE_VP", "MIXED_VP", "SOFTWARE_VP"}));
    // CapableCaps announces five intervals, but a window gets only two of them, plus DEFAULT.
    EXPECT_EQ(ui.Texts(IDC_PRESENTINTERVAL),
              (Texts{"D3DPRESENT_INTERVAL_IMMEDIATE", "D3DPRESENT_INTERVAL_DEFAULT", "D3DPRESENT_INTERVAL_ONE"}))
        << "a window waits for one retrace at most";

    // The type has to be chosen before the quality: "3" enters the quality list only when the
    // notice of NONMASKABLE has been handled, and Choose does nothing for a text that is not
    // there.
    ASSERT_EQ(
        Run(&start, {Choose(IDC_MULTISAMPLETYPE, "D3DMULTISAMPLE_NONMASKABLE"), Choose(IDC_MULTISAMPLEQUALITY, "3"),
                     Choose(IDC_DEPTHSTENCILFORMAT, "D3DFMT_D24S8"), Choose(IDC_VERTEXPROCESSING, "SOFTWARE_VP"),
                     Choose(IDC_PRESENTINTERVAL, "D3DPRESENT_INTERVAL_ONE"), Click(IDOK)}),
        IDOK);
    EXPECT_EQ(ui.Texts(IDC_MULTISAMPLEQUALITY), (Texts{"0", "1", "2", "3"}));
    const DeviceModeSettings& half = edited.windowedSettings;
    EXPECT_EQ(half.multisampleType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(half.multisampleQuality, 3u);
    EXPECT_EQ(half.depthStencilFormat, D3DFMT_D24S8);
    EXPECT_EQ(half.vertexProcessingType, SOFTWARE_VP);
    EXPECT_EQ(half.presentInterval, static_cast<DWORD>(D3DPRESENT_INTERVAL_ONE));

    // Fullscreen offers the intervals of several retraces, and its own half is edited.
    ASSERT_EQ(Run(&start, {Click(IDC_FULLSCREEN), Choose(IDC_BACKBUFFERFORMAT, "D3DFMT_X8R8G8B8"),
                           Choose(IDC_PRESENTINTERVAL, "D3DPRESENT_INTERVAL_FOUR"), Click(IDOK)}),
              IDOK);
    // The five announced intervals and DEFAULT make six.
    EXPECT_EQ(ui.Texts(IDC_PRESENTINTERVAL).size(), 6u);
    EXPECT_EQ(edited.fullscreenSettings.backBufferFormat, X8);
    EXPECT_EQ(edited.fullscreenSettings.presentInterval, static_cast<DWORD>(D3DPRESENT_INTERVAL_FOUR));
    EXPECT_EQ(edited.windowedSettings.presentInterval, start.windowedSettings.presentInterval);
}

// Uses the selection notices as a trace of the cascade: a list that is refilled posts its
// selection again, so the ids seen after one change name the lists that it reached. A list above
// the change that turned up here would mean a needless refill.
TEST_F(SettingsDialogTest, EachChangeRefillsOnlyTheListsBelowIt)
{
    Enumerate();
    DeviceSettings start = StartSettings();
    // The distinct lists whose notices the change posted, in order of first posting.
    struct Case {
        const char* what;
        std::vector<std::function<void(FakeDialog&)>> before;
        std::function<void(FakeDialog&)> change;
        std::vector<int> notices;
    } cases[] = {
        {"opening",
         {},
         nullptr,
         {IDC_ADAPTER, IDC_DEVICE, IDC_ADAPTERFORMAT, IDC_RESOLUTION, IDC_REFRESHRATE, IDC_BACKBUFFERFORMAT,
          IDC_DEPTHSTENCILFORMAT, IDC_MULTISAMPLETYPE, IDC_VERTEXPROCESSING, IDC_PRESENTINTERVAL,
          IDC_MULTISAMPLEQUALITY}},
        {"fullscreen",
         {},
         Click(IDC_FULLSCREEN),
         {IDC_ADAPTERFORMAT, IDC_RESOLUTION, IDC_BACKBUFFERFORMAT, IDC_REFRESHRATE, IDC_DEPTHSTENCILFORMAT,
          IDC_MULTISAMPLETYPE, IDC_VERTEXPROCESSING, IDC_PRESENTINTERVAL, IDC_MULTISAMPLEQUALITY}},
        {"resolution", {Click(IDC_FULLSCREEN)}, Choose(IDC_RESOLUTION, "800 x 600"), {IDC_RESOLUTION, IDC_REFRESHRATE}},
        {"back buffer",
         {},
         Choose(IDC_BACKBUFFERFORMAT, "D3DFMT_A8R8G8B8"),
         {IDC_BACKBUFFERFORMAT, IDC_DEPTHSTENCILFORMAT, IDC_MULTISAMPLETYPE, IDC_VERTEXPROCESSING, IDC_PRESENTINTERVAL,
          IDC_MULTISAMPLEQUALITY}},
        {"multisample type",
         {},
         Choose(IDC_MULTISAMPLETYPE, "D3DMULTISAMPLE_4_SAMPLES"),
         {IDC_MULTISAMPLETYPE, IDC_MULTISAMPLEQUALITY}},
        {"refresh rate", {Click(IDC_FULLSCREEN)}, Choose(IDC_REFRESHRATE, "75 Hz"), {IDC_REFRESHRATE}},
        {"depth-stencil", {}, Choose(IDC_DEPTHSTENCILFORMAT, "D3DFMT_D16"), {IDC_DEPTHSTENCILFORMAT}},
        {"quality",
         {Choose(IDC_MULTISAMPLETYPE, "D3DMULTISAMPLE_NONMASKABLE")},
         Choose(IDC_MULTISAMPLEQUALITY, "2"),
         {IDC_MULTISAMPLEQUALITY}},
        {"vertex processing", {}, Choose(IDC_VERTEXPROCESSING, "HARDWARE_VP"), {IDC_VERTEXPROCESSING}},
        {"present interval", {}, Choose(IDC_PRESENTINTERVAL, "D3DPRESENT_INTERVAL_ONE"), {IDC_PRESENTINTERVAL}},
    };
    for (Case& c : cases) {
        std::vector<int> seen;
        std::vector<std::function<void(FakeDialog&)>> steps = c.before;
        // Forgets the notices of the opening and of the preparing steps, which the fake has fully
        // handled by now.
        steps.push_back([](FakeDialog& dialog) { dialog.notices.clear(); });
        if (c.change)
            steps.push_back(c.change);
        // Runs after the queue of the change has been emptied, so the copy holds the whole
        // cascade.
        steps.push_back([&seen](FakeDialog& dialog) { seen = dialog.notices; });
        steps.push_back(Click(IDOK));
        if (!c.change) {  // opening: everything from WM_INITDIALOG on
            // A single look before OK: the fake cleared the notices when the dialog was created,
            // so they hold what WM_INITDIALOG set off. The steps collected above, with their
            // clearing step, are thrown away.
            steps = {[&seen](FakeDialog& dialog) { seen = dialog.notices; }, Click(IDOK)};
        }
        ASSERT_EQ(Run(&start, steps), IDOK) << c.what;
        // A list may post more than once in a cascade. Keeping the first occurrence turns, for
        // instance, resolution, rate, resolution into resolution, rate, so the order of first
        // notices is compared and the number of repeats is not.
        std::vector<int> distinct;
        std::set<int> known;
        for (int id : seen)
            if (known.insert(id).second)
                distinct.push_back(id);
        EXPECT_EQ(distinct, c.notices) << c.what;
    }
}

// A record can name things this tree does not offer. Opening the dialog selects the first item
// where the recorded value is missing, and pressing OK at once must return those replacements. The
// cases spoil the windowed half of a good record and check what comes out.
TEST_F(SettingsDialogTest, OkAtOnceAdjustsTheRecordToTheFirstUsableChoices)
{
    Enumerate();
    DeviceSettings start = StartSettings();
    struct Case {
        const char* what;
        void (*spoil)(DeviceModeSettings&);
        void (*expect)(const DeviceModeSettings& edited, const DeviceModeSettings& start);
    } cases[] = {
        {"nothing to adjust", [](DeviceModeSettings&) {},
         [](const DeviceModeSettings& e, const DeviceModeSettings& s) {
             EXPECT_EQ(e.backBufferFormat, s.backBufferFormat);
             EXPECT_EQ(e.depthStencilFormat, s.depthStencilFormat);
             EXPECT_EQ(e.multisampleType, s.multisampleType);
             EXPECT_EQ(e.multisampleQuality, s.multisampleQuality);
             EXPECT_EQ(e.vertexProcessingType, s.vertexProcessingType);
             EXPECT_EQ(e.presentInterval, s.presentInterval);
         }},
        {"a back buffer and depth format not offered",
         [](DeviceModeSettings& h) {
             // R5G6B5 does not fit the 32-bit desktop and D32 is not in the default depth formats,
             // so both fall back on the first item of their lists.
             h.backBufferFormat = D3DFMT_R5G6B5;
             h.depthStencilFormat = D3DFMT_D32;
         },
         [](const DeviceModeSettings& e, const DeviceModeSettings&) {
             EXPECT_EQ(e.backBufferFormat, D3DFMT_A8R8G8B8);
             EXPECT_EQ(e.depthStencilFormat, D3DFMT_D24X8);
         }},
        {"a multisample type not offered and a quality out of range",
         [](DeviceModeSettings& h) {
             // 8 samples is not scripted, so the type becomes NONE; NONE has the single quality 0,
             // which 7 cannot match.
             h.multisampleType = D3DMULTISAMPLE_8_SAMPLES;
             h.multisampleQuality = 7;
         },
         [](const DeviceModeSettings& e, const DeviceModeSettings&) {
             EXPECT_EQ(e.multisampleType, D3DMULTISAMPLE_NONE);
             EXPECT_EQ(e.multisampleQuality, 0u);
         }},
        {"a quality out of range of an offered type",
         [](DeviceModeSettings& h) {
             // This type exists with 2 levels, 0 and 1, so the type stays and only the quality 5
             // is replaced.
             h.multisampleType = D3DMULTISAMPLE_4_SAMPLES;
             h.multisampleQuality = 5;
         },
         [](const DeviceModeSettings& e, const DeviceModeSettings&) {
             EXPECT_EQ(e.multisampleType, D3DMULTISAMPLE_4_SAMPLES);
             EXPECT_EQ(e.multisampleQuality, 0u);
         }},
        {"an interval a window cannot have", [](DeviceModeSettings& h) { h.presentInterval = D3DPRESENT_INTERVAL_TWO; },
         [](const DeviceModeSettings& e, const DeviceModeSettings&) {
             EXPECT_EQ(e.presentInterval, static_cast<DWORD>(D3DPRESENT_INTERVAL_IMMEDIATE));
         }},
        {"DEFAULT gives way to IMMEDIATE, the first item",
         [](DeviceModeSettings& h) { h.presentInterval = D3DPRESENT_INTERVAL_DEFAULT; },
         [](const DeviceModeSettings& e, const DeviceModeSettings&) {
             // DEFAULT is in the list, as its second item, and still does not survive: the record
             // ends with the first item.
             EXPECT_EQ(e.presentInterval, static_cast<DWORD>(D3DPRESENT_INTERVAL_IMMEDIATE));
         }},
        {"a vertex processing type the device lacks",
         [](DeviceModeSettings& h) { h.vertexProcessingType = static_cast<VERTEXPROCESSING_TYPE>(9); },
         [](const DeviceModeSettings& e, const DeviceModeSettings&) {
             EXPECT_EQ(e.vertexProcessingType, PURE_HARDWARE_VP);
         }},
        {"a device type and adapter that do not exist",
         [](DeviceModeSettings& h) {
             // The tree has the single adapter 0 with a HAL device, so neither the ordinal 5 nor
             // the REF type can be found.
             h.adapterOrdinal = 5;
             h.deviceType = D3DDEVTYPE_REF;
         },
         [](const DeviceModeSettings& e, const DeviceModeSettings&) {
             EXPECT_EQ(e.adapterOrdinal, 0u);
             EXPECT_EQ(e.deviceType, D3DDEVTYPE_HAL);
         }},
    };
    for (const Case& c : cases) {
        DeviceSettings spoilt = start;
        c.spoil(spoilt.windowedSettings);
        ASSERT_EQ(Run(&spoilt, {Click(IDOK)}), IDOK) << c.what;
        // The expect functions do not know which case they serve; the trace adds its name to their
        // failure messages.
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(edited.windowed);
        c.expect(edited.windowedSettings, start.windowedSettings);
        EXPECT_EQ(edited.fullscreenSettings.backBufferFormat, start.fullscreenSettings.backBufferFormat);
        EXPECT_EQ(edited.fullscreenSettings.displayMode.Width, start.fullscreenSettings.displayMode.Width);
    }
}

// With no record to start from, the expected values are the desktop mode of adapter 0 and, for the
// lists below it, their first items.
TEST_F(SettingsDialogTest, WithoutARecordTheDialogStartsWindowedOnAdapterZero)
{
    Enumerate();
    ASSERT_EQ(Run(nullptr, {Click(IDOK)}), IDOK);
    EXPECT_TRUE(edited.windowed);
    EXPECT_EQ(edited.windowedSettings.adapterOrdinal, 0u);
    EXPECT_EQ(edited.windowedSettings.displayMode.Width, 1024u);
    EXPECT_EQ(edited.windowedSettings.displayMode.Format, X8);
    EXPECT_EQ(edited.windowedSettings.deviceType, D3DDEVTYPE_HAL);
    EXPECT_EQ(edited.windowedSettings.backBufferFormat, A8);
    EXPECT_EQ(edited.windowedSettings.depthStencilFormat, D3DFMT_D24X8);
    EXPECT_EQ(edited.windowedSettings.vertexProcessingType, PURE_HARDWARE_VP);
    EXPECT_EQ(edited.windowedSettings.presentInterval, static_cast<DWORD>(D3DPRESENT_INTERVAL_IMMEDIATE));
}

// Selects a multisample type for which the combination has no quality count, so the quality list
// is emptied and the record goes on holding the quality chosen for the earlier type.
TEST_F(SettingsDialogTest, AMultisampleTypeWithoutQualitiesEmptiesTheQualityList)
{
    Enumerate();
    DeviceSettings start = StartSettings();
    start.windowedSettings.multisampleType = D3DMULTISAMPLE_NONMASKABLE;
    // 2 is valid for NONMASKABLE, which has 4 levels, so opening leaves it alone and a later
    // change could come only from the foreign type.
    start.windowedSettings.multisampleQuality = 2;
    // A type the combination does not list, as a list changed behind the dialog's back would hold.
    auto addForeignType = [](FakeDialog& dialog) {
        // Adds the item straight to the fake's list, with its type as item data, past the dialog
        // code. Choose can then find it by text and post the usual notice.
        dialog.controls[IDC_MULTISAMPLETYPE].items.push_back({"D3DMULTISAMPLE_8_SAMPLES", D3DMULTISAMPLE_8_SAMPLES});
    };
    ASSERT_EQ(Run(&start, {addForeignType, Choose(IDC_MULTISAMPLETYPE, "D3DMULTISAMPLE_8_SAMPLES"), Click(IDOK)}),
              IDOK);
    EXPECT_TRUE(ui.Texts(IDC_MULTISAMPLEQUALITY).empty());
    EXPECT_EQ(edited.windowedSettings.multisampleType, D3DMULTISAMPLE_8_SAMPLES);
    EXPECT_EQ(edited.windowedSettings.multisampleQuality, 2u) << "kept: the empty list posted no notice";
}

// The dialog takes the width of the picked resolution from 16 bits. 66176 is 65536 + 640, so its
// low 16 bits are 640, and picking that item selects 640 x 480.
TEST_F(SettingsDialogTest, AResolutionKeepsOnlyTheLow16BitsOfItsWidth)
{
    // The rates differ, so the rate list tells which of the two widths the dialog looked up.
    direct3d.adapters[0].modes = {Mode(640, 480, 75), Mode(65536 + 640, 480, 60)};
    Enumerate();
    DeviceSettings start = StartSettings();
    ASSERT_EQ(Run(&start, {Click(IDC_FULLSCREEN), Choose(IDC_RESOLUTION, "66176 x 480"), Click(IDOK)}), IDOK);
    EXPECT_EQ(ui.Texts(IDC_RESOLUTION), (Texts{"640 x 480", "66176 x 480"}));
    EXPECT_EQ(edited.fullscreenSettings.displayMode.Width, 640u);
    EXPECT_EQ(edited.fullscreenSettings.displayMode.Height, 480u);
    EXPECT_EQ(ui.Texts(IDC_REFRESHRATE), (Texts{"75 Hz"})) << "the rates of 640 x 480";
}

// An empty tree leaves the lists without items, so no notice changes the record and OK returns it
// as it was.
TEST_F(SettingsDialogTest, WithoutAdaptersTheDialogChangesNothing)
{
    direct3d.adapters.clear();
    // The fixture's Enumerate is not used, because it demands at least one adapter.
    ASSERT_EQ(initializer.Enumerate(&direct3d), S_OK);
    DeviceSettings start;
    start.windowed = true;
    // R5G6B5 and, below, INTERVAL_ONE are not the first choices on the default tree, so a record
    // filled in from such defaults would show.
    start.windowedSettings.backBufferFormat = R5;
    start.windowedSettings.presentInterval = D3DPRESENT_INTERVAL_ONE;
    DeviceSettingsDialog dialog;
    ui.steps = {Click(IDOK)};
    ASSERT_EQ(dialog.Run(&initializer, &start, nullptr), IDOK);
    EXPECT_TRUE(ui.Texts(IDC_ADAPTER).empty());
    EXPECT_TRUE(ui.Texts(IDC_DEVICE).empty());
    EXPECT_EQ(dialog.settings.windowedSettings.backBufferFormat, R5);
    EXPECT_EQ(dialog.settings.windowedSettings.presentInterval, static_cast<DWORD>(D3DPRESENT_INTERVAL_ONE));
}

// ---- display names ----

TEST(SettingsDialogNames, EveryKindNamesItsValuesAndCallsTheRestUnknown)
{
    struct Case {
        const char* (*name)(DWORD);
        DWORD value;
        const char* text;
    } cases[] = {
        {DeviceTypeName, 1, "D3DDEVTYPE_HAL"},
        {DeviceTypeName, 2, "D3DDEVTYPE_REF"},
        {DeviceTypeName, 3, "D3DDEVTYPE_SW"},
        {DeviceTypeName, 4, "Unknown D3DDEVTYPE"},
        {DeviceTypeName, 0, "Unknown D3DDEVTYPE"},
        {VertexProcessingTypeName, 1, "SOFTWARE_VP"},
        {VertexProcessingTypeName, 2, "MIXED_VP"},
        {VertexProcessingTypeName, 3, "HARDWARE_VP"},
        {VertexProcessingTypeName, 4, "PURE_HARDWARE_VP"},
        {VertexProcessingTypeName, 0, "Unknown VERTEXPROCESSING_TYPE"},
        {PresentIntervalName, 0, "D3DPRESENT_INTERVAL_DEFAULT"},
        {PresentIntervalName, 1, "D3DPRESENT_INTERVAL_ONE"},
        {PresentIntervalName, 2, "D3DPRESENT_INTERVAL_TWO"},
        {PresentIntervalName, 4, "D3DPRESENT_INTERVAL_THREE"},
        {PresentIntervalName, 8, "D3DPRESENT_INTERVAL_FOUR"},
        {PresentIntervalName, 0x80000000u, "D3DPRESENT_INTERVAL_IMMEDIATE"},
        {PresentIntervalName, 3, "Unknown Present-Interval"},
        {MultisampleTypeName, 0, "D3DMULTISAMPLE_NONE"},
        {MultisampleTypeName, 1, "D3DMULTISAMPLE_NONMASKABLE"},
        {MultisampleTypeName, 2, "D3DMULTISAMPLE_2_SAMPLES"},
        {MultisampleTypeName, 9, "D3DMULTISAMPLE_9_SAMPLES"},
        {MultisampleTypeName, 16, "D3DMULTISAMPLE_16_SAMPLES"},
        {MultisampleTypeName, 17, "Unknown D3DMULTISAMPLE_TYPE"},
        {FormatName, 0, "D3DFMT_UNKNOWN"},
        {FormatName, 22, "D3DFMT_X8R8G8B8"},
        {FormatName, 70, "D3DFMT_D16_LOCKABLE"},
        {FormatName, 117, "D3DFMT_CxV8U8"},
        {FormatName, MAKEFOURCC('M', 'E', 'T', '1'), "D3DFMT_MULTI2_ARGB8"},
        {FormatName, MAKEFOURCC('D', 'X', 'T', '5'), "D3DFMT_DXT5"},
        {FormatName, MAKEFOURCC('U', 'Y', 'V', 'Y'), "D3DFMT_UYVY"},
        {FormatName, 72, "Unknown format"},
        {FormatName, MAKEFOURCC('R', 'G', 'B', 'G'), "Unknown format"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name(c.value), c.text) << c.value;

    // 0 and 1 have names of their own, so the numbered pattern starts at 2, with
    // D3DMULTISAMPLE_2_SAMPLES.
    for (DWORD n = 2; n <= 16; ++n)
        EXPECT_EQ(MultisampleTypeName(n), "D3DMULTISAMPLE_" + std::to_string(n) + "_SAMPLES");
}

// Checks the names in two ways: a sample against the platform's enumerators, then a scan that
// collects the names FormatName gives for the values tried and requires them to be distinct.
TEST(SettingsDialogNames, FiftySixFormatsHaveTheirEnumeratorNames)
{
    // The platform's own enumerators give the name of each format they declare.
    struct Named {
        D3DFORMAT format;
        const char* text;
    } declared[] = {
        {D3DFMT_R8G8B8, "D3DFMT_R8G8B8"},
        {D3DFMT_A8R8G8B8, "D3DFMT_A8R8G8B8"},
        {D3DFMT_R5G6B5, "D3DFMT_R5G6B5"},
        {D3DFMT_X1R5G5B5, "D3DFMT_X1R5G5B5"},
        {D3DFMT_A2B10G10R10, "D3DFMT_A2B10G10R10"},
        {D3DFMT_D24S8, "D3DFMT_D24S8"},
        {D3DFMT_D24X8, "D3DFMT_D24X8"},
        {D3DFMT_D16, "D3DFMT_D16"},
        {D3DFMT_D32, "D3DFMT_D32"},
        {D3DFMT_DXT1, "D3DFMT_DXT1"},
        {D3DFMT_YUY2, "D3DFMT_YUY2"},
        {D3DFMT_A32B32G32R32F, "D3DFMT_A32B32G32R32F"},
    };
    for (const Named& n : declared)
        EXPECT_STREQ(FormatName(n.format), n.text);

    std::set<std::string> names;
    // Skips a value without a name; for the others it checks the prefix and, through the result of
    // insert, that no earlier value had the same name.
    auto look = [&names](DWORD value) {
        std::string name = FormatName(value);
        if (name == "Unknown format")
            return;
        EXPECT_EQ(name.rfind("D3DFMT_", 0), 0u) << value;
        EXPECT_TRUE(names.insert(name).second) << "named twice: " << name;
    };
    // Covers the small numeric formats. The four-character codes fill all four bytes, lie far
    // above this range and are tried from the list below.
    for (DWORD value = 0; value < 0x10000; ++value)
        look(value);
    // RGBG is here although the test above expects no name for it: look skips it, and it would
    // raise the count if it gained one.
    const char* codes[] = {"MET1", "DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "YUY2", "UYVY", "RGBG", "GRGB", "ATI2"};
    for (const char* code : codes)
        look(MAKEFOURCC(code[0], code[1], code[2], code[3]));
    // Naming or dropping a format among the values tried changes this number, which then has to be
    // updated.
    EXPECT_EQ(names.size(), 56u);
}

}  // namespace
