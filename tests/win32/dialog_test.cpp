// Message boxes drawn inside their owner: the owner's messages keep being dispatched
// while the box is open, keys go to the box, and the result is the button's.
#include "platform/win32/placeholder_frame.h"
#include "tests/win32/sdl_input.h"

#include <stb_image_write.h>

using namespace test_window;

namespace {

constexpr UINT kLookAtBox = WM_USER + 9;
bool boxWasDrawn = false;

// On kLookAtBox, which can only be dispatched while the box runs its own loop, checks
// that the box is drawn over the frame, saves the picture, and answers with Enter.
LRESULT CALLBACK OwnerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kLookAtBox) {
        std::vector<unsigned char> rgba;
        int width = 0, height = 0;
        // A new dialog takes a frame to measure itself before it shows.
        for (int frame = 0; frame < 3; ++frame)
            gl_window::ReadFrame(window, &rgba, &width, &height);
        if (!rgba.empty()) {
            const unsigned char* centre = &rgba[(static_cast<size_t>(height / 2) * width + width / 2) * 4];
            boxWasDrawn = !(centre[0] == 0x79 && centre[1] == 0xD3 && centre[2] == 0xFF);
            stbi_write_png("message_box.png", width, height, 4, rgba.data(), width * 4);
        }
        sdl_input::Tap(window, SDLK_RETURN);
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
        PresentClearedFrame(window, 0x0079D3FF);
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

TEST_F(DialogTest, BoxRunsItsOwnLoopOverTheLastFrameAndEnterAnswersOk)
{
    boxWasDrawn = false;
    PostMessageA(window, kLookAtBox, 0, 0);
    int result = MessageBoxA(window, "Device creation failed. The application will now exit.", "Fatal Error!",
                             MB_ICONERROR);
    EXPECT_EQ(result, IDOK);
    EXPECT_NE(IndexOf(kLookAtBox), static_cast<size_t>(-1)) << "the owner's messages are dispatched meanwhile";
    EXPECT_TRUE(boxWasDrawn);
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
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) {
            sawQuit = true;
            EXPECT_EQ(msg.wParam, 3u);
        }
    EXPECT_TRUE(sawQuit);
    DestroyWindow(quitting);
}
