// Dialog boxes from templates: WM_INITDIALOG with the caller's parameter, the controls
// of the template, combo boxes with Win32 semantics, posted selection notices handled
// after the handler that posted them, radio buttons, keys and EndDialog's result.
#include "platform/clear_colour.h"
#include "platform/win32/placeholder_frame.h"
#include "resources/resource.h"
#include "tests/win32/sdl_input.h"

#include <stb_image_write.h>

#include <string>

using namespace test_window;

namespace {

// Carries instructions from a test to the dialog procedure and the record of events back. The
// procedures are plain functions, so they reach it through the global pointer below and not
// through a parameter.
struct Script {
    std::vector<std::string> events;  // what the dialog procedure saw, in order
    LPARAM initParam = 0;
    bool closeOnSecondNotice = false;
    bool savePicture = false;
    int notices = 0;
};
// Points at the running fixture's state from the end of SetUp until TearDown. The procedures use
// it without a null check, so a dialog that records events may run only in between.
Script* script = nullptr;

// Attaches the data to the index that CB_ADDSTRING returned, so text and data stay together
// wherever the list put the item.
void Add(HWND dialog, int id, const char* text, LRESULT data)
{
    LRESULT index = SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    SendDlgItemMessageA(dialog, id, CB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

// Fills the lists on WM_INITDIALOG, logs each selection notice with the selection it finds, and
// ends the dialog with the id of the button pressed. That id is what DialogBoxParamA returns to
// the test.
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
        // Built like a real notice: id and code in wParam, the control's handle in lParam, which
        // the handler below uses to ask for the selection. Sending instead of posting would log it
        // before "init done".
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_ADAPTER, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_ADAPTER)));
        // This list has two items but no selection, so its notice reads -1.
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
                // Read before EndDialog, while the dialog's window still holds its last frame.
                if (gl_window::ReadFrame(dialog, &rgba, &width, &height))
                    stbi_write_png("device_settings_dialog.png", width, height, 4, rgba.data(), width * 4);
            }
            EndDialog(dialog, id);
            return TRUE;
        }
        if (HIWORD(wParam) == CBN_SELCHANGE) {
            LRESULT selected = SendMessageA(reinterpret_cast<HWND>(lParam), CB_GETCURSEL, 0, 0);
            script->events.push_back("select " + std::to_string(id) + " at " + std::to_string(selected));
            // The count goes up only when closeOnSecondNotice is set, as the && stops before it
            // otherwise. The result 77 differs from the ids of OK and Cancel, so the test can tell
            // which path closed the dialog.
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
        window = CreateWindowExA(0, "DialogBoxTest", "Dialog box test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 640,
                                 480, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        // Gives the owner a drawn frame and a few turns of the message loop before a dialog opens
        // over it.
        PresentClearedFrame(window, kClearColour);
        Pump(3);
        script = &state;
    }
    void TearDown() override
    {
        script = nullptr;
        DestroyWindow(window);
        Pump(1);
    }
    // Blocks until the procedure calls EndDialog and returns the value given there. The 4242
    // should reach WM_INITDIALOG as lParam.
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
    EXPECT_EQ(Run(nullptr), 77) << "without a parent the dialog has no owner and still runs";
    EXPECT_EQ(state.initParam, 4242);
    // Four entries exactly: the two of the init handler, then one for each posted notice. The 1001
    // and 1009 below are the ids of IDC_ADAPTER and IDC_BACKBUFFERFORMAT, in the order they were
    // posted.
    ASSERT_EQ(state.events.size(), 4u);
    EXPECT_EQ(state.events[0], "init");
    EXPECT_EQ(state.events[1], "init done");
    EXPECT_EQ(state.events[2], "select 1001 at 0");
    EXPECT_EQ(state.events[3], "select 1009 at -1") << "nothing selected reads as CB_ERR";
}

TEST_F(DialogBoxTest, EnterPressesTheDefaultButtonAndEscapeCancels)
{
    state.savePicture = true;
    // Queued on the owner before the dialog exists, since the next call does not return until the
    // dialog closes. The dialog's own loop has to pick the key up.
    sdl_input::Tap(window, SDLK_RETURN);
    EXPECT_EQ(Run(window), IDOK);
    EXPECT_EQ(state.events.back(), "ok");
    // Off for the second run, so the picture from the first is not overwritten.
    state.savePicture = false;
    sdl_input::Tap(window, SDLK_ESCAPE);
    EXPECT_EQ(Run(window), IDCANCEL);
    EXPECT_EQ(state.events.back(), "cancel");
    // The owner is disabled while a dialog runs and must accept input again afterwards.
    EXPECT_TRUE(IsWindowEnabled(window));
}

namespace {

// Lists of three items each, the device list greyed; records what the user does.
INT_PTR CALLBACK KeyboardProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        for (int id : {IDC_ADAPTER, IDC_DEVICE, IDC_ADAPTERFORMAT, IDC_RESOLUTION, IDC_REFRESHRATE,
                       IDC_BACKBUFFERFORMAT, IDC_DEPTHSTENCILFORMAT, IDC_MULTISAMPLETYPE, IDC_MULTISAMPLEQUALITY,
                       IDC_VERTEXPROCESSING, IDC_PRESENTINTERVAL}) {
            // The three texts start with different letters, so a typed letter picks out one item.
            // With the first selected, a single step down reads as index 1.
            for (const char* text : {"First", "Second", "Third"})
                Add(dialog, id, text, 0);
            SendDlgItemMessageA(dialog, id, CB_SETCURSEL, 0, 0);
        }
        CheckRadioButton(dialog, IDC_WINDOWED, IDC_FULLSCREEN, IDC_WINDOWED);
        // Greyed after it was filled and selected, so being disabled is the one thing that sets it
        // apart from the other lists.
        EnableWindow(GetDlgItem(dialog, IDC_DEVICE), FALSE);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    const int id = LOWORD(wParam);
    // OK and Cancel also arrive as BN_CLICKED, so they are picked out by id before the
    // notification codes are looked at. Otherwise they would be logged as clicks and the dialog
    // would stay open.
    if (id == IDOK || id == IDCANCEL) {
        script->events.push_back(id == IDOK ? "ok" : "cancel");
        if (script->savePicture) {
            std::vector<unsigned char> rgba;
            int width = 0, height = 0;
            if (gl_window::ReadFrame(dialog, &rgba, &width, &height))
                stbi_write_png("device_settings_keys.png", width, height, 4, rgba.data(), width * 4);
        }
        EndDialog(dialog, id);
    } else if (HIWORD(wParam) == CBN_SELCHANGE) {
        script->events.push_back("select " + std::to_string(id) + " at " +
                                 std::to_string(SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0)));
    } else if (HIWORD(wParam) == BN_CLICKED) {
        // A click is logged with the button's state after it, so "checked" shows that the radio
        // button had already changed when the notice came.
        script->events.push_back("click " + std::to_string(id) + (IsDlgButtonChecked(dialog, id) ? " checked" : ""));
    }
    return TRUE;
}

// Sends Alt as a key of its own around the letter and also sets it in the letter's modifiers, so
// that the two ways of seeing Alt agree.
void AltTap(HWND window, SDL_Keycode letter)
{
    sdl_input::Key(window, SDLK_LALT, true);
    sdl_input::Tap(window, letter, KMOD_LALT);
    sdl_input::Key(window, SDLK_LALT, false);
}

}  // namespace

// Each case queues its keys on the owner, runs a fresh dialog over them and compares the whole
// log. Every key sequence ends in a key that closes the dialog, without which the call would never
// return.
TEST_F(DialogBoxTest, KeyboardReachesTheControlsAsInAWindowsDialog)
{
    const struct {
        const char* name;
        void (*keys)(HWND);
        std::vector<std::string> expected;
    } cases[] = {
        {"Alt+letter moves to the labelled list, Down steps it, Escape cancels",
         [](HWND w) {
             AltTap(w, SDLK_r);
             sdl_input::Tap(w, SDLK_DOWN);
             sdl_input::Tap(w, SDLK_ESCAPE);
         },
         {"select 1004 at 1", "cancel"}},
        {"a greyed list's letter goes nowhere",
         [](HWND w) {
             // The device list is disabled, so the focus stays where it was and Down changes no
             // selection; the log holds nothing but the cancel.
             AltTap(w, SDLK_d);
             sdl_input::Tap(w, SDLK_DOWN);
             sdl_input::Tap(w, SDLK_ESCAPE);
         },
         {"cancel"}},
        {"a radio button's letter checks it; Enter still presses OK",
         [](HWND w) {
             AltTap(w, SDLK_f);
             sdl_input::Tap(w, SDLK_RETURN);
         },
         {"click 1008 checked", "ok"}},
        {"Tab goes from OK to Cancel, and Enter presses the focused button",
         [](HWND w) {
             // The focus starts on OK, so one Tab reaches Cancel. Enter then presses Cancel
             // although OK is the default button.
             sdl_input::Tap(w, SDLK_TAB);
             sdl_input::Tap(w, SDLK_RETURN);
         },
         {"cancel"}},
        {"Shift+Tab goes back from OK to the last list of the tab order",
         [](HWND w) {
             sdl_input::Key(w, SDLK_LSHIFT, true);
             sdl_input::Tap(w, SDLK_TAB, KMOD_LSHIFT);
             sdl_input::Key(w, SDLK_LSHIFT, false);
             sdl_input::Tap(w, SDLK_DOWN);
             sdl_input::Tap(w, SDLK_ESCAPE);
         },
         {"select 1014 at 1", "cancel"}},
        {"a letter on a closed list jumps to the next item starting with it, going round; Ctrl+letter does not",
         [](HWND w) {
             // From First, S selects Second at 1. The second S finds no other match and sends no
             // notice, T selects index 2, and F goes round to 0. Ctrl+T and X change nothing,
             // which leaves three notices.
             AltTap(w, SDLK_r);
             sdl_input::Tap(w, SDLK_s);
             sdl_input::Tap(w, SDLK_s);
             sdl_input::Tap(w, SDLK_t);
             sdl_input::Tap(w, SDLK_f);
             sdl_input::Key(w, SDLK_LCTRL, true);
             sdl_input::Tap(w, SDLK_t, KMOD_LCTRL);
             sdl_input::Key(w, SDLK_LCTRL, false);
             sdl_input::Tap(w, SDLK_x);
             sdl_input::Tap(w, SDLK_ESCAPE);
         },
         {"select 1004 at 1", "select 1004 at 2", "select 1004 at 0", "cancel"}},
        {"the arrows go round the radio group and check each button they reach",
         [](HWND w) {
             // Down moves from 1008 to 1006 and Left comes back to 1008. Each arrival counts as a
             // click that checks the button, and Enter still reaches OK.
             AltTap(w, SDLK_f);
             sdl_input::Tap(w, SDLK_DOWN);
             sdl_input::Tap(w, SDLK_LEFT);
             sdl_input::Tap(w, SDLK_RETURN);
         },
         {"click 1008 checked", "click 1006 checked", "click 1008 checked", "ok"}},
        {"Alt+Down drops a list down, arrows and Enter choose in it, Enter then presses OK",
         [](HWND w) {
             // While the list is dropped down the two Downs only move the highlight. The first
             // Enter takes index 2 and sends one notice; the second finds the list closed and
             // presses OK.
             AltTap(w, SDLK_b);
             sdl_input::Key(w, SDLK_LALT, true);
             sdl_input::Tap(w, SDLK_DOWN, KMOD_LALT);
             sdl_input::Key(w, SDLK_LALT, false);
             sdl_input::Tap(w, SDLK_DOWN);
             sdl_input::Tap(w, SDLK_DOWN);
             sdl_input::Tap(w, SDLK_RETURN);
             sdl_input::Tap(w, SDLK_RETURN);
         },
         {"select 1009 at 2", "ok"}},
    };
    for (const auto& c : cases) {
        // The log is shared by all cases, so it is emptied for each. The lists need no reset, as
        // every dialog fills its own on WM_INITDIALOG.
        state.events.clear();
        state.savePicture = c.expected.back() == "ok";
        c.keys(window);
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), window, KeyboardProcedure, 0);
        EXPECT_EQ(state.events, c.expected) << c.name;
    }
}

namespace {

// A fast Alt + F as a loaded machine delivers it: the dialog draws frames with Alt alone
// down, then F's press, Alt's release and F's release arrive together.
HWND lateChordOwner = nullptr;
// Tick count at WM_INITDIALOG, from which both delays of the late chord are measured.
Uint32 lateChordStart = 0;

// Wraps KeyboardProcedure and adds a message that keeps posting itself, with the stage in wParam:
// 0 until Alt goes down, 1 until the rest of the chord is sent. The dialog's loop goes on drawing
// frames between the posts.
INT_PTR CALLBACK LateChordProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    constexpr UINT kLater = WM_USER + 7;
    if (message == WM_INITDIALOG) {
        KeyboardProcedure(dialog, message, wParam, lParam);
        lateChordStart = SDL_GetTicks();
        PostMessageA(dialog, kLater, 0, 0);
        return TRUE;
    }
    if (message != kLater)
        return KeyboardProcedure(dialog, message, wParam, lParam);
    // Alt once the dialog shows and has the focus, the rest a few frames later.
    const Uint32 elapsed = SDL_GetTicks() - lateChordStart;
    // Moves to stage 1 and falls through to the post below, so the waiting goes on with the new
    // stage.
    if (wParam == 0 && elapsed >= 400) {
        sdl_input::Key(lateChordOwner, SDLK_LALT, true);
        wParam = 1;
    } else if (wParam == 1 && elapsed >= 600) {
        // Alt goes up while F is still down, all in one batch. F's press still carries the Alt
        // modifier, and Return closes the dialog afterwards. Returning here without another post
        // ends the chain.
        sdl_input::Key(lateChordOwner, SDLK_f, true, KMOD_LALT);
        sdl_input::Key(lateChordOwner, SDLK_LALT, false);
        sdl_input::Key(lateChordOwner, SDLK_f, false);
        sdl_input::Tap(lateChordOwner, SDLK_RETURN);
        return TRUE;
    }
    PostMessageA(dialog, kLater, wParam, 0);
    return TRUE;
}

}  // namespace

TEST_F(DialogBoxTest, AltLetGoInTheSameFrameAsTheLetterStillMakesTheChord)
{
    // The chord is sent to this window and not to the dialog, as in the other keyboard tests.
    lateChordOwner = window;
    DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), window, LateChordProcedure, 0);
    EXPECT_EQ(state.events, (std::vector<std::string>{"click 1008 checked", "ok"}));
}

namespace {

// Measurements taken while the dialog is open, since its window is gone once DialogBoxParamA
// returns. The starting values, not found and owner enabled, fail the test if the look never
// happens.
struct Placement {
    bool found = false, ownerEnabled = true;
    RECT dialog = {}, owner = {};
};
Placement placement;

// Looks at the dialog's own window once it shows, then closes it with the window manager's close box.
INT_PTR CALLBACK PlacementProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    constexpr UINT kLook = WM_USER + 5;
    if (message == WM_INITDIALOG) {
        PostMessageA(dialog, kLook, 0, 0);
        return TRUE;
    }
    if (message == kLook) {
        // Tries again up to 400 times, 2 ms apart, with the count in wParam. After that it looks
        // anyway, so a dialog that never shows fails the checks instead of hanging the test.
        if (!IsWindowVisible(dialog) && wParam < 400) {
            Sleep(2);
            PostMessageA(dialog, kLook, wParam + 1, 0);
            return TRUE;
        }
        // Looks the window up by the Windows dialog class and the title, which finds it only if
        // the dialog is a top-level window of its own.
        placement.found = FindWindowA("#32770", "Direct3D Settings") == dialog;
        placement.ownerEnabled = IsWindowEnabled(GetParent(dialog)) != FALSE;
        GetWindowRect(dialog, &placement.dialog);
        GetWindowRect(GetParent(dialog), &placement.owner);
        // The close box must come back as a WM_COMMAND with IDCANCEL. The handler below ends the
        // dialog on that and has no case for WM_CLOSE.
        SDL_Event close = {};
        close.type = SDL_WINDOWEVENT;
        close.window.event = SDL_WINDOWEVENT_CLOSE;
        close.window.windowID = sdl_input::IdOf(dialog);
        SDL_PushEvent(&close);
        return TRUE;
    }
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

}  // namespace

TEST_F(DialogBoxTest, DialogIsItsOwnWindowSizedInDialogUnitsCentredOverItsOwnerAndTheCloseBoxCancels)
{
    // A global, so results from an earlier run are cleared first.
    placement = {};
    EXPECT_EQ(
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), window, PlacementProcedure, 0),
        IDCANCEL);
    EXPECT_TRUE(placement.found);
    EXPECT_FALSE(placement.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(window)) << "enabled again afterwards";
    const long width = placement.dialog.right - placement.dialog.left;
    const long height = placement.dialog.bottom - placement.dialog.top;
    // With a cell of 7 by 13 pixels, 477 units make about 835 pixels and 154 make about 250, a
    // ratio of 3.34. The tolerance of 0.45 leaves room for a font with other proportions.
    EXPECT_GT(width, 640) << "477 dialog units are wider than the 640-pixel owner";
    // 477 x 154 units: x units are a quarter, y units an eighth of the font's cell, about 3 : 1 overall.
    EXPECT_NEAR(static_cast<double>(width) / height, 477.0 / 4 * 7 / (154.0 / 8 * 13), 0.45);
    EXPECT_NEAR((placement.dialog.left + placement.dialog.right) / 2.0,
                (placement.owner.left + placement.owner.right) / 2.0, 2.0);
    // A window manager may put the frame, not the window, where the dialog asked: its title bar is the slack.
    EXPECT_NEAR((placement.dialog.top + placement.dialog.bottom) / 2.0,
                (placement.owner.top + placement.owner.bottom) / 2.0, 32.0);
}

TEST_F(DialogBoxTest, MissingTemplateOrOwnerFails)
{
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), window, ScriptedProcedure, 0), -1);
    // The call gives -1 without running the procedure even once.
    EXPECT_TRUE(state.events.empty());
}

namespace {

// A combo box made directly, to check the list operations without a dialog loop.
INT_PTR CALLBACK ListChecks(HWND dialog, UINT message, WPARAM, LPARAM)
{
    // Everything is checked within WM_INITDIALOG, and the steps build on one another: the list
    // starts empty, gets two items, then a selection, and is cleared at the end. EXPECT is used
    // throughout because ASSERT needs a function that returns void.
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
    // Height goes in the high 16 bits and width in the low ones, so 800 x 600 is stored as
    // 39322400. The item that was given no data reads 0.
    EXPECT_EQ(SendMessageA(list, CB_SETITEMDATA, 1, (600 << 16) | 800), TRUE);
    EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, 1, 0), (600 << 16) | 800);
    EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, 0, 0), 0);
    EXPECT_EQ(SendMessageA(list, CB_GETITEMDATA, 5, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 1, 0), 1);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), 1);
    // CB_ERR is both the answer to a bad index and the value for no selection, so the next line
    // asks again to show that the earlier selection of 1 is gone.
    EXPECT_EQ(SendMessageA(list, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageA(list, CB_GETCURSEL, 0, 0), CB_ERR) << "an index out of range clears the selection";
    // Both length and copy report 9 characters, without the terminator.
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
    // IDOK shows that a result set during WM_INITDIALOG is kept and returned.
    EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_DEVICESETTINGS), window, ListChecks, 0),
              IDOK);
}
