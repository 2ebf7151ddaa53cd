// Menu 101 drawn as the window's menu bar: clicks post WM_COMMAND, greyed items cannot
// be chosen, Alt and the & letters work from the keyboard, and the bar is not part of
// the client area.
#include "resources/resource.h"
#include "platform/clear_colour.h"
#include "platform/win32/placeholder_frame.h"
#include "tests/win32/sdl_input.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace test_window;

namespace {

// Where the items of menu 101 are drawn, in window coordinates.
constexpr int kFileX = 15, kBarY = 9;
constexpr int kItemX = 30, kOpenY = 34, kExitY = 76;

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClass("MenuTest");
        window = CreateWindowExA(0, "MenuTest", "Menu test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 400,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_MAINMENU));
        ASSERT_TRUE(SetMenu(window, menu));
        // The real pointer waits in a far corner, so that its own motion cannot hover other menus.
        SetCursorPos(4000, 4000);
        Frames(5);
        Log().clear();
    }
    void TearDown() override
    {
        DestroyMenu(menu);
        DestroyWindow(window);
        Pump(1);
    }
    // Takes the messages and draws a frame, as the viewer's loop does.
    void Frames(int count)
    {
        for (int i = 0; i < count; ++i) {
            Pump(1);
            PresentClearedFrame(window, kClearColour);
        }
    }
    std::vector<UINT> Commands()
    {
        std::vector<UINT> commands;
        for (const Received& r : All(WM_COMMAND))
            commands.push_back(LOWORD(r.wParam));
        return commands;
    }
    void AltLetter(SDL_Keycode letter)
    {
        sdl_input::Key(window, SDLK_LALT, true, KMOD_LALT);
        sdl_input::Tap(window, letter, KMOD_LALT);
        sdl_input::Key(window, SDLK_LALT, false);
        Frames(3);
    }
    HWND window = nullptr;
    HMENU menu = nullptr;
};

}  // namespace

TEST_F(MenuTest, ClickingAnItemPostsItsCommandAndTheBarIsNotClientArea)
{
    sdl_input::Click(window, kFileX, kBarY);
    Frames(4);
    EXPECT_TRUE(All(WM_LBUTTONDOWN).empty()) << "a click on the menu bar is not a client click";
    EXPECT_TRUE(Commands().empty()) << "opening a menu chooses nothing";
    sdl_input::Click(window, kItemX, kExitY);
    Frames(4);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_FILE_EXIT});
    EXPECT_TRUE(All(WM_LBUTTONDOWN).empty()) << "the click that chose the item stays with the menu";

    // With the menu closed, a click below the bar is the window's, in client coordinates.
    Log().clear();
    sdl_input::Click(window, 200, 200);
    Frames(2);
    auto downs = All(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 200 - 19);
}

TEST_F(MenuTest, GreyedItemCannotBeChosen)
{
    EnableMenuItem(menu, ID_FILE_OPEN, MF_GRAYED | MF_DISABLED);
    sdl_input::Click(window, kFileX, kBarY);
    Frames(4);
    sdl_input::Click(window, kItemX, kOpenY);
    Frames(4);
    EXPECT_TRUE(Commands().empty());
    // Enabled again, the same click chooses it.
    EnableMenuItem(menu, ID_FILE_OPEN, MF_ENABLED);
    Frames(2);
    sdl_input::Click(window, kItemX, kOpenY);
    Frames(4);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_FILE_OPEN});
}

TEST_F(MenuTest, AltAndTheMarkedLettersChooseFromTheKeyboard)
{
    AltLetter(SDLK_f);
    sdl_input::Tap(window, SDLK_x);
    Frames(3);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_FILE_EXIT});
    EXPECT_TRUE(All(WM_CHAR).empty()) << "letters typed into an open menu are the menu's";

    // Through three levels: Render States > Filter > Minification > Anisotropic.
    Log().clear();
    AltLetter(SDLK_r);
    for (SDL_Keycode letter : {SDLK_i, SDLK_n, SDLK_a}) {
        sdl_input::Tap(window, letter);
        Frames(3);
    }
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_MINFILTER_ANISOTROPIC});
}

TEST_F(MenuTest, ArrowKeysMoveThroughAMenuAndEnterChooses)
{
    AltLetter(SDLK_f);  // the first item, Open, is highlighted
    for (int i = 0; i < 2; ++i) {
        sdl_input::Tap(window, SDLK_DOWN);  // past the separators: Change Device, then Exit
        Frames(3);
    }
    sdl_input::Tap(window, SDLK_RETURN);
    Frames(3);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_FILE_EXIT});
    EXPECT_TRUE(All(WM_KEYDOWN).empty()) << "the menu took the keys";
}

TEST_F(MenuTest, EscapeClosesAnOpenMenuBeforeItReachesTheWindow)
{
    EnableMenuItem(menu, ID_FILE_EXIT, MF_GRAYED | MF_DISABLED);
    AltLetter(SDLK_f);
    sdl_input::Tap(window, SDLK_x);  // greyed: nothing
    Frames(3);
    EXPECT_TRUE(Commands().empty());
    sdl_input::Tap(window, SDLK_ESCAPE);
    Frames(3);
    for (const Received& r : All(WM_KEYDOWN))
        EXPECT_NE(r.wParam, static_cast<WPARAM>(VK_ESCAPE)) << "the menu took this Escape";
    sdl_input::Tap(window, SDLK_ESCAPE);
    Frames(2);
    auto downs = All(WM_KEYDOWN);
    ASSERT_FALSE(downs.empty()) << "with the menu closed, Escape is the window's";
    EXPECT_EQ(downs.back().wParam, static_cast<WPARAM>(VK_ESCAPE));
}

TEST_F(MenuTest, KeysTypedAtOnceAfterAltReachTheMenuThatOpens)
{
    // Everything arrives before the menu's first frame: the letters wait for it, in order.
    sdl_input::Key(window, SDLK_LALT, true, KMOD_LALT);
    sdl_input::Tap(window, SDLK_r, KMOD_LALT);
    sdl_input::Key(window, SDLK_LALT, false);
    for (SDL_Keycode letter : {SDLK_i, SDLK_n, SDLK_a})
        sdl_input::Tap(window, letter);
    Frames(12);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_MINFILTER_ANISOTROPIC});
    EXPECT_TRUE(All(WM_KEYDOWN).empty()) << "the letters were the menu's";
}

namespace {

constexpr UINT kShowBox = WM_USER + 20;

// Shows a message box; Return goes down while it is open and comes up after it has closed.
LRESULT CALLBACK BoxProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kShowBox) {
        sdl_input::Key(window, SDLK_RETURN, true);
        MessageBoxA(window, "Changing the device is not available in this version.", "Tessaly", MB_ICONINFORMATION);
        sdl_input::Key(window, SDLK_RETURN, false);
        return 0;
    }
    return RecordingProcedure(window, message, wParam, lParam);
}

}  // namespace

TEST_F(MenuTest, ReturnReleasedAfterItClosedABoxDoesNotChooseFromTheNextMenu)
{
    SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(BoxProcedure));
    PostMessageA(window, kShowBox, 0, 0);
    Frames(4);
    AltLetter(SDLK_f);
    Frames(6);
    EXPECT_TRUE(Commands().empty()) << "the File menu opened and chose nothing";
    for (const Received& r : All(WM_KEYUP))
        EXPECT_NE(r.wParam, static_cast<WPARAM>(VK_RETURN)) << "the release went where the press went";
    sdl_input::Tap(window, SDLK_x);
    Frames(3);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_FILE_EXIT}) << "the menu is open and takes its letters";
}

namespace {

// Whether the window showed its client colour where the File menu's first item opens, read
// from what is on the screen at the moment the window hears of a command.
std::vector<bool>& MenuGoneAtCommand()
{
    static std::vector<bool> seen;
    return seen;
}

// The colour the X server shows at a point of the window (what a screenshot would see).
DWORD ShownColour(HWND window, int x, int y)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(gl_window::SdlWindow(window), &info) || info.subsystem != SDL_SYSWM_X11)
        return 0xFFFFFFFF;
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0xFFFFFFFF;
    const DWORD pixel = static_cast<DWORD>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

LRESULT CALLBACK LookingProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
        MenuGoneAtCommand().push_back(ShownColour(window, kItemX, kOpenY) == (kClearColour & 0xFFFFFF));
    return RecordingProcedure(window, message, wParam, lParam);
}

}  // namespace

// A command that opens a dialog or works for a while must not leave the menu drawn open:
// by the time the window hears of it, the menu is off the screen, however it was chosen.
TEST_F(MenuTest, TheMenuIsOffTheScreenWhenItsCommandArrives)
{
    SetWindowLongA(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(LookingProcedure));
    const struct {
        const char* how;
        void (*choose)(HWND);
    } ways[] = {
        {"Enter", [](HWND w) { sdl_input::Tap(w, SDLK_RETURN); }},
        {"its letter", [](HWND w) { sdl_input::Tap(w, SDLK_o); }},
        {"a click", [](HWND w) { sdl_input::Click(w, kItemX, kOpenY); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        MenuGoneAtCommand().clear();
        Log().clear();
        AltLetter(SDLK_f);  // opens File with Open highlighted
        way.choose(window);
        Frames(4);
        ASSERT_EQ(Commands(), std::vector<UINT>{ID_FILE_OPEN});
        EXPECT_EQ(MenuGoneAtCommand(), std::vector<bool>{true});
    }
}

TEST_F(MenuTest, EnterChoosesOnItsPressNotItsRelease)
{
    AltLetter(SDLK_f);  // Open highlighted
    sdl_input::Key(window, SDLK_RETURN, true);
    Frames(4);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_FILE_OPEN}) << "held down, Enter has chosen already";
    sdl_input::Key(window, SDLK_RETURN, false);
    Frames(3);
    EXPECT_EQ(Commands(), std::vector<UINT>{ID_FILE_OPEN}) << "the release chooses nothing more";
}
