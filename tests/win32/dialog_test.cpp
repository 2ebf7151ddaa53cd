// Message boxes in a window of their own over their owner: the owner's messages keep
// being dispatched while the box is open, keys go to the box (also those the owner
// receives), the close box answers as Escape does, and the result is the button's. A
// box over an owner that was never shown is still a visible window.
#include "platform/clear_colour.h"
#include "platform/win32/placeholder_frame.h"
#include "tests/win32/sdl_input.h"

#include <stb_image_write.h>

#include <cstdlib>

using namespace test_window;

namespace {

constexpr UINT kLookAtBox = WM_USER + 9;
constexpr UINT kCloseBox = WM_USER + 10;

// What kLookAtBox found while the box ran its own loop.
struct BoxSeen {
    bool found = false, visible = false, ownerEnabled = true, centred = false, drawn = false;
    int width = 0, height = 0;
};
BoxSeen seen;

// kLookAtBox and kCloseBox can only be dispatched while the box runs its own loop: the first
// looks at the box's window, saves its picture and answers with Enter at the owner (whose keys
// belong to the box); the second closes the box with the window manager's close box.
LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kLookAtBox || message == kCloseBox) {
        HWND box = FindWindowA("#32770", reinterpret_cast<const char*>(lParam));
        if ((box == nullptr || !IsWindowVisible(box)) && wParam < 400) {
            // Not measured and shown yet: look again once the box's loop has drawn another frame.
            Sleep(2);
            PostMessageA(window, message, wParam + 1, lParam);
            return 0;
        }
        seen.found = box != nullptr && box != window;
        if (box != nullptr) {
            seen.visible = IsWindowVisible(box) != FALSE;
            seen.ownerEnabled = IsWindowEnabled(window) != FALSE;
            RECT boxRect, ownerRect;
            GetWindowRect(box, &boxRect);
            GetWindowRect(window, &ownerRect);
            seen.width = boxRect.right - boxRect.left;
            seen.height = boxRect.bottom - boxRect.top;
            // A window manager may put the frame, not the window, where the box asked: its title bar is the slack.
            seen.centred = std::abs((boxRect.left + boxRect.right) - (ownerRect.left + ownerRect.right)) <= 4 &&
                           std::abs((boxRect.top + boxRect.bottom) - (ownerRect.top + ownerRect.bottom)) <= 64;
            std::vector<unsigned char> rgba;
            int width = 0, height = 0;
            if (gl_window::ReadFrame(box, &rgba, &width, &height) && !rgba.empty()) {
                const unsigned char* corner = &rgba[0];
                seen.drawn = !(corner[0] == 0x79 && corner[1] == 0xD3 && corner[2] == 0xFF);
                if (message == kLookAtBox)
                    stbi_write_png("message_box.png", width, height, 4, rgba.data(), width * 4);
            }
            if (message == kLookAtBox) {
                sdl_input::Tap(window, SDLK_RETURN);
            } else {
                SDL_Event close = {};
                close.type = SDL_WINDOWEVENT;
                close.window.event = SDL_WINDOWEVENT_CLOSE;
                close.window.windowID = sdl_input::IdOf(box);
                SDL_PushEvent(&close);
            }
        }
    }
    return RecordingProcedure(window, message, wParam, lParam);
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClass("DialogTest", OwnerProcedure);
        window = CreateWindowExA(0, "DialogTest", "Dialog test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400, 300,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        PresentClearedFrame(window, kClearColour);
        Pump(3);
        Log().clear();
    }
    void TearDown() override
    {
        DestroyWindow(window);
        Pump(1);
    }
    HWND window = nullptr;
};

}  // namespace

TEST_F(DialogTest, BoxIsAWindowOfItsOwnCentredOverTheDisabledOwnerAndEnterAnswersOk)
{
    seen = {};
    PostMessageA(window, kLookAtBox, 0, reinterpret_cast<LPARAM>("Fatal Error!"));
    int result =
        MessageBoxA(window, "Device creation failed. The application will now exit.", "Fatal Error!", MB_ICONERROR);
    EXPECT_EQ(result, IDOK);
    EXPECT_NE(IndexOf(kLookAtBox), static_cast<size_t>(-1)) << "the owner's messages are dispatched meanwhile";
    EXPECT_TRUE(seen.found);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.drawn);
    EXPECT_TRUE(seen.centred);
    EXPECT_FALSE(seen.ownerEnabled) << "the owner is disabled while the box runs";
    EXPECT_GT(seen.width, 200);
    EXPECT_EQ(FindWindowA("#32770", "Fatal Error!"), nullptr) << "the box's window is gone afterwards";
    for (const Received& r : All(WM_KEYDOWN))
        EXPECT_NE(r.wParam, static_cast<WPARAM>(VK_RETURN)) << "the key was the box's, not the owner's";
    EXPECT_TRUE(IsWindowEnabled(window)) << "the owner is enabled again afterwards";
}

TEST_F(DialogTest, EscapeCancelsWhereThereIsACancelButton)
{
    sdl_input::Tap(window, SDLK_ESCAPE);
    EXPECT_EQ(MessageBoxA(window, "Keep going?", "Question", MB_OKCANCEL | MB_ICONQUESTION), IDCANCEL);
    sdl_input::Tap(window, SDLK_ESCAPE);
    EXPECT_EQ(MessageBoxA(window, "Done.", "Note", MB_OK), IDOK) << "a lone OK answers OK to Escape";
}

TEST_F(DialogTest, CloseBoxAnswersAsEscapeDoes)
{
    const struct {
        UINT type;
        int expected;
    } cases[] = {{MB_OKCANCEL, IDCANCEL}, {MB_OK, IDOK}, {MB_YESNOCANCEL, IDCANCEL}};
    for (const auto& c : cases) {
        PostMessageA(window, kCloseBox, 0, reinterpret_cast<LPARAM>("Closing"));
        EXPECT_EQ(MessageBoxA(window, "Close me.", "Closing", c.type), c.expected) << "type " << c.type;
    }
}

TEST_F(DialogTest, BoxOverAnOwnerNeverShownIsStillVisible)
{
    // As at start-up, when the device cannot be made for the still hidden main window.
    HWND hidden = CreateWindowExA(0, "DialogTest", "Hidden", WS_OVERLAPPEDWINDOW, 0, 0, 1, 1, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(hidden, nullptr);
    seen = {};
    PostMessageA(hidden, kLookAtBox, 0, reinterpret_cast<LPARAM>("Fatal Error!"));
    EXPECT_EQ(
        MessageBoxA(hidden, "Device creation failed. The application will now exit.", "Fatal Error!", MB_ICONERROR),
        IDOK);
    EXPECT_TRUE(seen.found);
    EXPECT_TRUE(seen.visible);
    EXPECT_TRUE(seen.drawn);
    EXPECT_GT(seen.width, 200) << "the box is not confined to its 1 x 1 owner";
    EXPECT_FALSE(IsWindowVisible(hidden)) << "showing the box does not show its owner";
    DestroyWindow(hidden);
}

TEST_F(DialogTest, QuitDuringTheBoxEndsItAndReachesTheOuterLoop)
{
    RegisterTestClass("Quitting", [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 1)
            PostQuitMessage(3);
        return DefWindowProcA(w, m, wp, lp);
    });
    HWND quitting = CreateWindowExA(0, "Quitting", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                    GetModuleHandleA(nullptr), nullptr);
    PostMessageA(quitting, WM_USER + 1, 0, 0);
    MessageBoxA(window, "Waiting", "Box", MB_OK);
    MSG msg;
    bool sawQuit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            sawQuit = true;
            EXPECT_EQ(msg.wParam, 3u);
            break;
        }
        DispatchMessageA(&msg);  // WM_PAINT stays until it is handled
    }
    EXPECT_TRUE(sawQuit);
    DestroyWindow(quitting);
}
