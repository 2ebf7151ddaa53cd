// Dialog boxes from templates: WM_INITDIALOG with the caller's parameter, the controls
// of the template, combo boxes with Win32 semantics, posted selection notices handled
// after the handler that posted them, radio buttons, keys and EndDialog's result.
#include "platform/win32/placeholder_frame.h"
#include "resources/resource.h"
#include "tests/win32/sdl_input.h"

#include <stb_image_write.h>

#include <string>

using namespace test_window;

namespace {

struct Script {
    std::vector<std::string> events;  // what the dialog procedure saw, in order
    LPARAM initParam = 0;
    bool closeOnSecondNotice = false;
    bool savePicture = false;
    int notices = 0;
};
Script* script = nullptr;

void Add(HWND dialog, int id, const char* text, LRESULT data)
{
    LRESULT index = SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendDlgItemMessageA(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

INT_PTR CALLBACK ScriptedProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        script->initParam = lParam;
        script->events.push_back("init");
        Add(dialog, IDC_ADAPTER, "Mesa llvmpipe", 0x1234);
        Add(dialog, IDC_DEVICE, "D3DDEVTYPE_HAL", 1);
        Add(dialog, IDC_BACKBUFFERFORMAT, "D3DFMT_X8R8G8B8", 22);
        Add(dialog, IDC_BACKBUFFERFORMAT, "D3DFMT_R5G6B5", 23);
        Add(dialog, IDC_PRESENTINTERVAL, "D3DPRESENT_INTERVAL_IMMEDIATE", static_cast<LRESULT>(0x80000000u));
        CheckRadioButton(dialog, IDC_WINDOWED, IDC_FULLSCREEN, IDC_WINDOWED);
        EnableWindow(GetDlgItem(dialog, IDC_ADAPTERFORMAT), FALSE);
        // Select and post a notice, as a list refill does; it must arrive after this handler returns.
        SendDlgItemMessageA(dialog, IDC_ADAPTER, CB_SETCURSEL, 0, 0);
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADAPTER, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ADAPTER)));
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_BACKBUFFERFORMAT, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_BACKBUFFERFORMAT)));
        script->events.push_back("init done");
        return TRUE;
    }
    if (message == WM_COMMAND) {
        const int id = LOWORD(wParam);
        if (id == IDOK || id == IDCANCEL) {
            script->events.push_back(id == IDOK ? "ok" : "cancel");
            if (script->savePicture) {
                std::vector<unsigned char> rgba;
                int width = 0, height = 0;
                if (gl_window::ReadFrame(GetParent(dialog), &rgba, &width, &height))
                    stbi_write_png("device_settings_dialog.png", width, height, 4, rgba.data(), width * 4);
            }
            EndDialog(dialog, id);
            return TRUE;
        }
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            LRESULT selected = SendMessageA(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0);
            script->events.push_back("select " + std::to_string(id) + " at " + std::to_string(selected));
            if (script->closeOnSecondNotice && ++script->notices == 2)
                EndDialog(dialog, 77);
        }
        return TRUE;
    }
    return FALSE;
}

class DialogBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClass("DialogBoxTest");
        window = CreateWindowExA(0, "DialogBoxTest", "Dialog box test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                 640, 480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        PresentClearedFrame(window, 0x0079D3FF);
        Pump(3);
        script = &state;
    }
    void TearDown() override
    {
        script = nullptr;
        DestroyWindow(window);
        Pump(1);
    }
    INT_PTR Run(HWND parent)
    {
        return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), parent,
                               ScriptedProcedure, 4242);
    }
    HWND window = nullptr;
    Script state;
};

}  // namespace

TEST_F(DialogBoxTest, NoticesPostedDuringInitArriveAfterItInOrder)
{
    state.closeOnSecondNotice = true;
    EXPECT_EQ(Run(nullptr), 77) << "without a parent the program's window shows the dialog";
    EXPECT_EQ(state.initParam, 4242);
    ASSERT_EQ(state.events.size(), 4u);
    EXPECT_EQ(state.events[0], "init");
    EXPECT_EQ(state.events[1], "init done");
    EXPECT_EQ(state.events[2], "select 1001 at 0");
    EXPECT_EQ(state.events[3], "select 1009 at -1") << "nothing selected reads as CB_ERR";
}

TEST_F(DialogBoxTest, EnterPressesTheDefaultButtonAndEscapeCancels)
{
    state.savePicture = true;
    sdl_input::Tap(window, SDLK_RETURN);
    EXPECT_EQ(Run(window), IDOK);
    EXPECT_EQ(state.events.back(), "ok");
    state.savePicture = false;
    sdl_input::Tap(window, SDLK_ESCAPE);
    EXPECT_EQ(Run(window), IDCANCEL);
    EXPECT_EQ(state.events.back(), "cancel");
    EXPECT_TRUE(IsWindowEnabled(window));
}

TEST_F(DialogBoxTest, MissingTemplateOrOwnerFails)
{
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), window, ScriptedProcedure, 0), -1);
    EXPECT_TRUE(state.events.empty());
}

namespace {

// A combo box made directly, to check the list operations without a dialog loop.
INT_PTR CALLBACK ListChecks(HWND dialog, UINT message, WPARAM, LPARAM)
{
    if (message != WM_INITDIALOG)
        return FALSE;
    HWND list = GetDlgItem(dialog, IDC_RESOLUTION);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(GetDlgCtrlID(list), IDC_RESOLUTION);
    EXPECT_EQ(GetParent(list), dialog);
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("640 x 480")), 0);
    EXPECT_EQ(SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("800 x 600")), 1);
    EXPECT_EQ(SendMessageA(list, CB_SETITEMDATA, 1, (600 << 16) | 800), TRUE);
    EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, 1, 0), (600 << 16) | 800);
    EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR) << "an index out of range clears the selection";
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXTLEN, 1, 0), 9);
    char text[256];
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text)), 9);
    EXPECT_STREQ(text, "800 x 600");
    EXPECT_EQ(SendMessageA(list, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(text)), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_RESETCONTENT, 0, 0), TRUE);
    EXPECT_EQ(SendMessageA(list, CB_GETCOUNT, 0, 0), 0);

    EXPECT_TRUE(CheckRadioButton(dialog, IDC_WINDOWED, IDC_FULLSCREEN, IDC_FULLSCREEN));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_FULLSCREEN), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDC_WINDOWED), static_cast<UINT>(BST_UNCHECKED));
    HWND windowed = GetDlgItem(dialog, IDC_WINDOWED);
    EnableWindow(windowed, FALSE);
    EXPECT_FALSE(IsWindowEnabled(windowed));
    EndDialog(dialog, IDOK);  // ends before the dialog is ever drawn
    return TRUE;
}

}  // namespace

TEST_F(DialogBoxTest, ComboBoxesAndRadioButtonsKeepWin32Semantics)
{
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), window, ListChecks, 0),
              IDOK);
}
