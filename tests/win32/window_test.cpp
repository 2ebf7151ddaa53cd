// Window creation, geometry, styles and the presenting contract of gl_window.h.
#include "platform/win32/gl_window.h"
#include "platform/clear_colour.h"
#include "platform/win32/placeholder_frame.h"
#include "tests/win32/test_window.h"

// Has to come before SDL_opengl.h, which declares functions such as glGenFramebuffers only when
// this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <SDL.h>
#include <SDL_opengl.h>

using namespace test_window;

namespace {

// A flat list in depth-first order: the items of a popup follow it directly, and MF_END marks the
// last item of its level. The bar therefore holds File and View, with one command in each.
const MENUTEMPLATEITEM kSmallMenu[] = {
    {MF_POPUP, 0, "&File"},
    {MF_END, 7001, "E&xit"},
    {MF_POPUP | MF_END, 0, "&View"},
    {MF_END, 7002, "&Grid"},
};
// The variable exists only to run the registration during static initialisation, so that LoadMenuA
// finds menu 900 in whichever test runs first.
const bool kSmallMenuRegistered = RegisterResource(RT_MENU, 900, kSmallMenu, std::size(kSmallMenu));

// The message log is one static list shared by all tests, so each test starts by emptying it.
// Windows made through Create are destroyed at the end; a test that destroys its own must also
// clear the windows list, or TearDown would destroy the handle a second time.
class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClass("WindowTest");
        Log().clear();
    }
    void TearDown() override
    {
        for (HWND window : windows)
            DestroyWindow(window);
        // Takes the messages still waiting, so that they are not dispatched during the next test
        // and logged there.
        Pump(1);
    }
    HWND Create(DWORD style, int width, int height, void* param = nullptr)
    {
        HWND window = CreateWindowExA(0, "WindowTest", "Window test", style, CW_USEDEFAULT, CW_USEDEFAULT, width,
                                      height, nullptr, nullptr, GetModuleHandleA(nullptr), param);
        windows.push_back(window);
        return window;
    }
    std::vector<HWND> windows;
};

struct Pixel {
    int r, g, b;
};

// Reads the whole frame back and picks one pixel, with y counted from the top row. In a frame 200
// wide, (100, 50) starts at byte (50 * 200 + 100) * 4 = 40400. A point outside the frame gives -1
// in each channel, which no real pixel can equal.
Pixel PixelAt(HWND window, int x, int y)
{
    std::vector<unsigned char> rgba;
    int width = 0, height = 0;
    EXPECT_TRUE(gl_window::ReadFrame(window, &rgba, &width, &height));
    if (x < 0 || y < 0 || x >= width || y >= height)
        return {-1, -1, -1};
    const unsigned char* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2]};
}

}  // namespace

TEST_F(WindowTest, CreationMessagesArriveBeforeCreateReturnsWithTheParameter)
{
    int owner = 0;
    HWND window = Create(WS_OVERLAPPEDWINDOW, 400, 400, &owner);
    ASSERT_NE(window, nullptr);
    // IndexOf gives the largest size_t for a message that never came, so a missing WM_NCCREATE
    // also fails the order check against WM_CREATE.
    size_t nccreate = IndexOf(WM_NCCREATE), create = IndexOf(WM_CREATE), size = IndexOf(WM_SIZE);
    ASSERT_NE(create, static_cast<size_t>(-1)) << "WM_CREATE must be sent inside CreateWindowExA";
    EXPECT_LT(nccreate, create);
    EXPECT_LT(create, size);
    // Before WM_CREATE the user data is empty; from the procedure's own WM_CREATE on it holds the parameter.
    EXPECT_EQ(Log()[nccreate].userDataAtCall, 0);
    // The recording procedure stores the creation parameter before it logs, so the WM_CREATE entry
    // already shows it.
    EXPECT_EQ(Log()[create].userDataAtCall, reinterpret_cast<LONG_PTR>(&owner));
    EXPECT_EQ(GetWindowLongA(window, GWL_USERDATA), reinterpret_cast<LONG_PTR>(&owner));
    EXPECT_EQ(Log()[create].window, window);
    EXPECT_FALSE(IsWindowVisible(window)) << "created without WS_VISIBLE the window stays hidden";
}

TEST_F(WindowTest, CreateFailsCleanlyWhenTheProcedureRefuses)
{
    // Answering WM_CREATE with -1 is how a window procedure refuses creation; CreateWindowExA must
    // then return null. The lambda captures nothing, which lets it convert to a plain WNDPROC.
    RegisterTestClass("Refusing", [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        if (message == WM_CREATE)
            return -1;
        return DefWindowProcA(window, message, wParam, lParam);
    });
    HWND window = CreateWindowExA(0, "Refusing", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "x", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, StylesTextAndPointerWideUserData)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 300, 200);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(GetWindowLongA(window, GWL_STYLE) & WS_VISIBLE);
    SetWindowLongA(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    // WS_POPUP is the top bit of a 32-bit style, so the cast to DWORD drops any sign extension
    // before the comparison. WS_CAPTION must be gone as well, which shows that the new style
    // replaces the old one and is not merged into it.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(window, GWL_STYLE)) & (WS_POPUP | WS_CAPTION), WS_POPUP);

    // A 64-bit pointer survives the round trip.
    auto* pointer = reinterpret_cast<void*>(0x7f1234567890ULL);
    // The value needs 47 bits; a slot of 32 bits would hand back 0x34567890.
    SetWindowLongA(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(pointer));
    EXPECT_EQ(reinterpret_cast<void*>(GetWindowLongA(window, GWL_USERDATA)), pointer);

    EXPECT_TRUE(SetWindowTextA(window, "Tessaly : 60 FPS"));
    char text[8];
    EXPECT_EQ(GetWindowTextA(window, text, sizeof text), 7);  // cut to the buffer, NUL-terminated
    EXPECT_STREQ(text, "Tessaly");
    // The length is that of the whole title, 16 characters, whatever the short buffer above could
    // hold.
    EXPECT_EQ(GetWindowTextLengthA(window), 16);
}

TEST_F(WindowTest, DestroyedHandlesAreRefusedEverywhere)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 100, 100);
    ASSERT_TRUE(DestroyWindow(window));
    windows.clear();
    EXPECT_GT(IndexOf(WM_NCDESTROY), IndexOf(WM_DESTROY));
    EXPECT_FALSE(IsWindow(window));
    // From here on the handle is stale, and each call must answer with its ordinary failure value:
    // false, 0 or null.
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_FALSE(PostMessageA(window, WM_USER, 0, 0));
    EXPECT_EQ(SendMessageA(window, WM_USER, 0, 0), 0);
    RECT rect;
    EXPECT_FALSE(GetClientRect(window, &rect));
    EXPECT_EQ(gl_window::SdlWindow(window), nullptr);
    EXPECT_FALSE(gl_window::MakeCurrent(window));
}

TEST_F(WindowTest, SetWindowPosMovesAndSizesTheWindowRectangle)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 400, 400);
    ASSERT_NE(window, nullptr);
    SetWindowPos(window, HWND_NOTOPMOST, 50, 60, 320, 240, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    // Twenty rounds with a 10 ms pause each give the X server at least 200 ms to answer the move
    // and the resize.
    Pump(20);
    EXPECT_TRUE(IsWindowVisible(window));
    RECT rect;
    ASSERT_TRUE(GetWindowRect(window, &rect));
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 240);
    RECT client;
    ASSERT_TRUE(GetClientRect(window, &client));
    // Without a menu the client area is expected to fill the window rectangle: the title bar and
    // borders are not counted in either.
    EXPECT_EQ(client.right, 320);
    EXPECT_EQ(client.bottom, 240);
    // WM_SIZE told the procedure the new client size.
    bool told = false;
    // Creation logs a WM_SIZE of its own, so the whole log is searched for one that carries 320 in
    // the low word and 240 in the high word.
    for (const Received& r : Log())
        if (r.message == WM_SIZE && LOWORD(r.lParam) == 320 && HIWORD(r.lParam) == 240)
            told = true;
    EXPECT_TRUE(told);
}

TEST_F(WindowTest, ClientRectangleLiesBelowTheMenuBar)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 400, 400);
    ASSERT_NE(window, nullptr);
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(900));
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(SetMenu(window, menu));
    EXPECT_EQ(GetMenu(window), menu);
    RECT client, outer;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    // The bar's height is whatever the client rectangle lacks of the window's height. The test
    // accepts 11 to 39 rows and then uses the measured value, so nothing below depends on an exact
    // height.
    const int bar = (outer.bottom - outer.top) - client.bottom;
    EXPECT_GT(bar, 10);
    EXPECT_LT(bar, 40);
    EXPECT_EQ(client.right, 400);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    // Client row 0 lies just under the bar: with the window at y = 100 and a bar of 20 rows, the
    // origin would map to 120.
    EXPECT_EQ(origin.y, outer.top + bar);
    POINT back = origin;
    ScreenToClient(window, &back);
    EXPECT_EQ(back.x, 0);
    EXPECT_EQ(back.y, 0);

    gl_window::ClientArea area = gl_window::GetClientArea(window);
    EXPECT_EQ(area.top, bar);
    EXPECT_EQ(area.height, client.bottom);

    // Detaching gives the bar's rows back, and the procedure hears of it.
    Log().clear();
    SetMenu(window, nullptr);
    GetClientRect(window, &client);
    EXPECT_EQ(client.bottom, 400);
    ASSERT_NE(IndexOf(WM_SIZE), static_cast<size_t>(-1));
    EXPECT_EQ(HIWORD(Log()[IndexOf(WM_SIZE)].lParam), 400);
    // A detached menu no longer belongs to the window, so the test has to destroy it itself.
    EXPECT_TRUE(DestroyMenu(menu));
}

TEST_F(WindowTest, PresentStretchesTheFramebufferOverTheClientAreaUnderTheMenuBar)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 200, 160);
    ASSERT_NE(window, nullptr);
    HMENU menu = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(900));
    SetMenu(window, menu);
    ShowWindow(window, SW_SHOW);
    Pump(5);
    // The GL calls below act on the current context, so this window's has to be made current
    // first.
    ASSERT_TRUE(gl_window::MakeCurrent(window));

    // A 16 x 8 framebuffer: green with its bottom half red in GL's orientation.
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor confines the second clear to rows 0 to 3 of 8, counted from the bottom, and
    // leaves the green above them.
    glScissor(0, 0, 16, 4);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(1, 2, 3, 4);  // the device's own state: presenting must leave it as it was

    gl_window::PresentFramebuffer(window, framebuffer, 16, 8, 0);

    GLint binding = 0, box[4];
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &binding);
    // The box comes back as x, y, width, height, so box[0] is the 1 and box[3] the 4 set before
    // presenting.
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(binding, static_cast<GLint>(framebuffer));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(box[0], 1);
    EXPECT_EQ(box[3], 4);

    gl_window::ClientArea area = gl_window::GetClientArea(window);
    // Both samples keep away from the middle, where stretching may blend the two colours. With a
    // bar of 20 rows the client area has 140: the samples fall on rows 55 and 125, and the colours
    // meet at row 90.
    Pixel top = PixelAt(window, 100, area.top + area.height / 4);
    Pixel bottom = PixelAt(window, 100, area.top + area.height * 3 / 4);
    EXPECT_EQ(top.g, 255);
    EXPECT_EQ(top.r, 0);
    EXPECT_EQ(bottom.r, 255);
    EXPECT_EQ(bottom.g, 0);
    Pixel bar = PixelAt(window, 199, area.top / 2);  // the menu bar, right of its items
    EXPECT_FALSE(bar.g == 255 && bar.r == 0) << "the menu bar is drawn over the frame, not the frame itself";
    EXPECT_GT(bar.r, 150) << "a light menu bar";

    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    DestroyMenu(menu);
}

TEST_F(WindowTest, PlaceholderFrameFillsTheClientArea)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 120, 90);
    ASSERT_NE(window, nullptr);
    PresentClearedFrame(window, kClearColour);
    Pixel p = PixelAt(window, 60, 45);
    EXPECT_EQ(p.r, 0x79);
    EXPECT_EQ(p.g, 0xD3);
    EXPECT_EQ(p.b, 0xFF);
}

TEST_F(WindowTest, ContextsShareObjectsAcrossWindows)
{
    HWND first = Create(WS_OVERLAPPEDWINDOW, 64, 64);
    ASSERT_TRUE(gl_window::MakeCurrent(first));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    // glIsTexture accepts a generated name only once it has been bound, so the check in the second
    // context relies on this call.
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    DestroyWindow(first);
    windows.clear();
    // A window made after the first is gone still shares with it.
    HWND second = Create(WS_OVERLAPPEDWINDOW, 64, 64);
    ASSERT_TRUE(gl_window::MakeCurrent(second));
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
}

TEST_F(WindowTest, MinimiseIsToldAsSizeMinimizedAndOccludes)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 200, 200);
    ShowWindow(window, SW_SHOW);
    Pump(5);
    // Emptying the log makes IndexOf find the WM_SIZE of this step and not the one from creation
    // or showing.
    Log().clear();
    ShowWindow(window, SW_MINIMIZE);
    Pump(5);
    ASSERT_NE(IndexOf(WM_SIZE), static_cast<size_t>(-1));
    EXPECT_EQ(Log()[IndexOf(WM_SIZE)].wParam, static_cast<WPARAM>(SIZE_MINIMIZED));
    EXPECT_TRUE(IsIconic(window));
    EXPECT_TRUE(gl_window::IsOccluded(window));
    Log().clear();
    ShowWindow(window, SW_RESTORE);
    Pump(5);
    ASSERT_NE(IndexOf(WM_SIZE), static_cast<size_t>(-1));
    EXPECT_EQ(Log()[IndexOf(WM_SIZE)].wParam, static_cast<WPARAM>(SIZE_RESTORED));
    EXPECT_EQ(LOWORD(Log()[IndexOf(WM_SIZE)].lParam), 200);
    EXPECT_FALSE(gl_window::IsOccluded(window));
}

TEST_F(WindowTest, FullscreenReportsItsModeAndReturnsToTheRectangleGivenMeanwhile)
{
    HWND window = Create(WS_OVERLAPPEDWINDOW, 300, 200);
    ShowWindow(window, SW_SHOW);
    Pump(5);
    // The mode the device asks for, which this display may only show scaled.
    SetWindowLongA(window, GWL_STYLE, WS_POPUP | WS_VISIBLE);
    // The device's order of calls: style, then rectangle, then the mode switch. The window must go
    // on reporting 640 x 480 at the origin, even where the display shows that mode scaled.
    SetWindowPos(window, nullptr, 0, 0, 640, 480, SWP_NOZORDER);
    ASSERT_TRUE(gl_window::SetFullscreen(window, true, 640, 480, 0));
    Pump(5);
    RECT rect, client;
    GetWindowRect(window, &rect);
    GetClientRect(window, &client);
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, 640);
    EXPECT_EQ(rect.bottom, 480);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    gl_window::ClientArea area = gl_window::GetClientArea(window);
    EXPECT_GT(area.width, 0) << "the real drawable, over which the frame is stretched";

    // Back to windowed: the style and rectangle given while fullscreen take effect.
    SetWindowLongA(window, GWL_STYLE, WS_OVERLAPPEDWINDOW);
    // The 400 x 400 given here differs from the 300 x 200 at creation, so the checks below tell
    // whether the latest rectangle is used or the one from before fullscreen.
    SetWindowPos(window, HWND_NOTOPMOST, 50, 50, 400, 400, SWP_SHOWWINDOW | SWP_NOACTIVATE);
    ASSERT_TRUE(gl_window::SetFullscreen(window, false, 0, 0, 0));
    Pump(10);
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.right - rect.left, 400);
    EXPECT_EQ(rect.bottom - rect.top, 400);
    EXPECT_EQ(SDL_GetWindowFlags(gl_window::SdlWindow(window)) & SDL_WINDOW_BORDERLESS, 0u)
        << "the overlapped style has its frame again";
}
