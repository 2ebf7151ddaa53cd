// SDL input turned into Win32 messages: virtual-key codes, key state as of the messages
// taken, characters, mouse buttons and capture; and the queue's order.
#include "tests/win32/sdl_input.h"

using namespace test_window;

namespace {

// Each test gets its own visible 300 by 200 window. Events are pushed into SDL's queue with
// sdl_input, Pump takes them through the window system, and the test reads what the window
// procedure recorded through Log() and All().
class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RegisterTestClass("InputTest");
        window = CreateWindowExA(0, "InputTest", "Input test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        // Creating and showing the window raises messages of its own. They are pumped through and
        // cleared here, so that a test can expect exact counts from an empty log.
        Pump(5);
        Log().clear();
    }
    void TearDown() override
    {
        DestroyWindow(window);
        // Takes what the destruction left in the queue before the next test makes its window.
        Pump(1);
    }
    HWND window = nullptr;
};

// Pairs an SDL key with the virtual-key code expected in wParam. Left and right Shift share
// VK_SHIFT, because the key messages do not tell the sides apart.
struct KeyCase {
    SDL_Keycode sdl;
    int virtualKey;
};

// The keys the viewer reads: its menu and display keys, and the movement keys it polls.
const KeyCase kKeys[] = {
    {SDLK_UP, VK_UP},         {SDLK_DOWN, VK_DOWN},    {SDLK_LEFT, VK_LEFT},
    {SDLK_RIGHT, VK_RIGHT},   {SDLK_PAGEUP, VK_PRIOR}, {SDLK_PAGEDOWN, VK_NEXT},
    {SDLK_LSHIFT, VK_SHIFT},  {SDLK_RSHIFT, VK_SHIFT}, {SDLK_RETURN, VK_RETURN},
    {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_a, 'A'},           {SDLK_7, '7'},
    {SDLK_F1, VK_F1},         {SDLK_SPACE, VK_SPACE},  {SDLK_LCTRL, VK_CONTROL},
};

}  // namespace

TEST_F(InputTest, KeysArriveWithTheirVirtualKeyCodesAndState)
{
    // Press and release are pumped separately, so the key state can be read while the key is held.
    // The log is cleared for each key, which is why exactly one down and one up are expected.
    for (const KeyCase& key : kKeys) {
        Log().clear();
        sdl_input::Key(window, key.sdl, true);
        Pump(1);
        // The table has one byte for each virtual key, and 0x80 is the bit for "down".
        BYTE table[256];
        ASSERT_TRUE(GetKeyboardState(table));
        EXPECT_TRUE(table[key.virtualKey] & 0x80) << "key " << key.virtualKey << " down in the table";
        // GetKeyState returns a signed 16-bit value with the down state in its top bit, so a held
        // key reads as negative.
        EXPECT_LT(GetKeyState(key.virtualKey), 0) << "high bit set while down";
        sdl_input::Key(window, key.sdl, false);
        Pump(1);
        auto downs = All(WM_KEYDOWN), ups = All(WM_KEYUP);
        ASSERT_EQ(downs.size(), 1u) << "key " << key.virtualKey;
        ASSERT_EQ(ups.size(), 1u);
        EXPECT_EQ(downs[0].wParam, static_cast<WPARAM>(key.virtualKey));
        EXPECT_EQ(ups[0].wParam, static_cast<WPARAM>(key.virtualKey));
        EXPECT_EQ(downs[0].lParam & 0xFFFF, 1) << "repeat count";
        // Bits 30 and 31 are both set in a release, so shifting right by 30 leaves binary 11,
        // which is 3. The cast to an unsigned DWORD comes first, so that the set top bit is not
        // extended as a sign by the shift.
        EXPECT_EQ(static_cast<DWORD>(ups[0].lParam) >> 30, 3u) << "previous state and transition bits of a release";
        // The mask leaves out the low byte: its lowest bit is the toggle state, which may stay set
        // after the key is up.
        EXPECT_EQ(GetKeyState(key.virtualKey) & 0xFF00, 0);
    }
}

TEST_F(InputTest, ShiftStateIsThatOfTheMessagesTakenSoFar)
{
    // All six events are queued before the single Pump. Shift is up again by the last of them, so
    // a key state that ran ahead to the newest event would make the first Enter look plain.
    sdl_input::Key(window, SDLK_LSHIFT, true, KMOD_LSHIFT);
    sdl_input::Key(window, SDLK_RETURN, true, KMOD_LSHIFT);
    sdl_input::Key(window, SDLK_RETURN, false, KMOD_LSHIFT);
    sdl_input::Key(window, SDLK_LSHIFT, false);
    sdl_input::Key(window, SDLK_RETURN, true);
    sdl_input::Key(window, SDLK_RETURN, false);
    Pump(1);
    auto returns = std::vector<Received>();
    // Shift's own press is a WM_KEYDOWN too, so the Enter presses are picked out before they are
    // counted.
    for (const Received& r : All(WM_KEYDOWN))
        if (r.wParam == VK_RETURN)
            returns.push_back(r);
    ASSERT_EQ(returns.size(), 2u);
    EXPECT_TRUE(returns[0].shiftDownAtCall) << "Shift+Enter: Shift reads as down while Enter is handled";
    EXPECT_FALSE(returns[1].shiftDownAtCall) << "plain Enter after Shift was let go";
    EXPECT_EQ(GetKeyState(VK_LSHIFT) & 0xFF00, 0);

    // Shift is down while either side is.
    sdl_input::Key(window, SDLK_LSHIFT, true, KMOD_LSHIFT);
    sdl_input::Key(window, SDLK_RSHIFT, true, KMOD_SHIFT);
    // The left key goes up while the right one is still held, so the side-neutral VK_SHIFT has to
    // stay down until the right key is released as well.
    sdl_input::Key(window, SDLK_LSHIFT, false, KMOD_RSHIFT);
    Pump(1);
    EXPECT_LT(GetKeyState(VK_SHIFT), 0);
    EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
    sdl_input::Key(window, SDLK_RSHIFT, false);
    Pump(1);
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0xFF00, 0);
}

TEST_F(InputTest, KeysWithAltAreSystemKeys)
{
    sdl_input::Key(window, SDLK_LALT, true, KMOD_LALT);
    sdl_input::Key(window, SDLK_RETURN, true, KMOD_LALT);
    sdl_input::Key(window, SDLK_RETURN, false, KMOD_LALT);
    sdl_input::Key(window, SDLK_LALT, false);
    Pump(1);
    auto system = All(WM_SYSKEYDOWN);
    // The two are Alt itself, reported as VK_MENU, and Enter.
    ASSERT_EQ(system.size(), 2u);
    EXPECT_EQ(system[0].wParam, static_cast<WPARAM>(VK_MENU));
    EXPECT_EQ(system[1].wParam, static_cast<WPARAM>(VK_RETURN));
    EXPECT_TRUE(system[1].lParam & (1 << 29)) << "context code: Alt held";
    EXPECT_TRUE(All(WM_KEYDOWN).empty()) << "Alt+Enter is not an Enter key press";
}

TEST_F(InputTest, TranslateMessageGivesTheCharacterRightAfterItsKey)
{
    sdl_input::Tap(window, SDLK_a);
    sdl_input::Key(window, SDLK_LSHIFT, true, KMOD_LSHIFT);
    // Key pushes only key events, no SDL text events, so 'A' and '!' have to come from the key
    // together with the modifiers given here.
    sdl_input::Tap(window, SDLK_a, KMOD_LSHIFT);
    sdl_input::Tap(window, SDLK_1, KMOD_LSHIFT);
    sdl_input::Key(window, SDLK_LSHIFT, false);
    sdl_input::Tap(window, SDLK_UP);
    Pump(1);
    auto chars = All(WM_CHAR);
    ASSERT_EQ(chars.size(), 3u) << "arrow keys give no character";
    EXPECT_EQ(chars[0].wParam, static_cast<WPARAM>('a'));
    EXPECT_EQ(chars[1].wParam, static_cast<WPARAM>('A'));
    EXPECT_EQ(chars[2].wParam, static_cast<WPARAM>('!'));
    // The first key down is that of the plain 'a'. Had its character been put at the end of the
    // queue, the entry after it would be the key's release instead.
    size_t down = IndexOf(WM_KEYDOWN);
    EXPECT_EQ(Log()[down + 1].message, static_cast<UINT>(WM_CHAR));
}

TEST_F(InputTest, PostedMessagesComeBeforeQuitAndQuitBeforePaint)
{
    Pump(3);
    // The calls are made in the reverse of the order expected below: paint, quit, then the posted
    // messages. The result therefore shows the queue's priorities and not the order of the calls.
    InvalidateRect(window, nullptr, FALSE);
    PostQuitMessage(7);
    PostMessageA(window, WM_USER + 1, 11, 22);
    PostMessageA(window, WM_USER + 2, 0, 0);
    // The real pointer may move meanwhile; its input is not what this test is about.
    auto next = [](MSG* msg) {
        // Mouse messages are removed and dropped until another kind turns up. False means that the
        // queue has nothing else to give.
        while (PeekMessageA(msg, nullptr, 0, 0, PM_REMOVE))
            if (msg->message < WM_MOUSEMOVE || msg->message > WM_MOUSEWHEEL)
                return true;
        return false;
    };
    MSG msg;
    ASSERT_TRUE(next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(msg.hwnd, window);
    EXPECT_EQ(msg.wParam, 11u);
    EXPECT_EQ(msg.lParam, 22);
    ASSERT_TRUE(next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 2));
    ASSERT_TRUE(next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(msg.wParam, 7u);
    // Painting comes last, and keeps coming until the window is validated.
    ASSERT_TRUE(next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    ASSERT_TRUE(next(&msg));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageA(&msg);  // DefWindowProcA validates
    // With the window validated, no further WM_PAINT is made, and the queue is empty but for mouse
    // input.
    EXPECT_FALSE(next(&msg));
}

TEST_F(InputTest, PostedMessagesComeBeforeInputThatArrivedEarlier)
{
    sdl_input::Tap(window, SDLK_a);
    Pump(0);
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));  // the key is taken into the queue
    PostMessageA(window, WM_USER + 4, 0, 0);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 4));
    // The filter asks for the key down alone, which is still waiting behind the posted message
    // that overtook it. The closing Pump takes what is left of the tap.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(msg.wParam, static_cast<WPARAM>('A'));
    Pump(1);
}

TEST_F(InputTest, PeekWithoutRemovingAndFilters)
{
    PostMessageA(window, WM_USER + 5, 0, 0);
    PostMessageA(nullptr, WM_USER + 6, 0, 0);  // a thread message
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
    // The range filter reaches past WM_USER + 5, which was posted first and which the peek above
    // left in place. A null window as the filter lets thread messages through as well.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_USER + 6, WM_USER + 6, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 6));
    EXPECT_EQ(msg.hwnd, nullptr);
    ASSERT_TRUE(PeekMessageA(&msg, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 5));
}

TEST_F(InputTest, SentMessagesAreHandledBeforeSendReturnsAndPostedOnlyWhenDispatched)
{
    // This procedure logs the message and answers with twice its wParam, so the test can tell both
    // when it ran and that its result came back.
    RegisterTestClass("Answering", [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER + 3) {
            Log().push_back({w, m, wp, lp, 0, false});
            return static_cast<LRESULT>(wp * 2);
        }
        return DefWindowProcA(w, m, wp, lp);
    });
    HWND answering = CreateWindowExA(0, "Answering", "", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                                     GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(answering, nullptr);
    Log().clear();
    // The answer is 21 * 2 = 42, and the log entry is there as soon as the call returns.
    EXPECT_EQ(SendMessageA(answering, WM_USER + 3, 21, 0), 42);
    EXPECT_EQ(All(WM_USER + 3).size(), 1u);
    EXPECT_TRUE(PostMessageA(answering, WM_USER + 3, 1, 0));
    EXPECT_EQ(All(WM_USER + 3).size(), 1u) << "posting does not call the procedure";
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, answering, WM_USER + 3, WM_USER + 3, PM_REMOVE));
    // DispatchMessageA hands back the procedure's result, here 1 * 2 = 2. Only now does the second
    // entry appear in the log.
    EXPECT_EQ(DispatchMessageA(&msg), 2);
    EXPECT_EQ(All(WM_USER + 3).size(), 2u);
    DestroyWindow(answering);
}

TEST_F(InputTest, ButtonsInTheClientAreaBecomeMessagesAndCaptureFollowsTheDrag)
{
    // Without a menu the client area starts at the window's top.
    sdl_input::MouseMove(window, 40, 30);
    sdl_input::MouseButton(window, 40, 30, true);
    Pump(1);
    auto downs = All(WM_LBUTTONDOWN);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(GET_X_LPARAM(downs[0].lParam), 40);
    EXPECT_EQ(GET_Y_LPARAM(downs[0].lParam), 30);
    EXPECT_TRUE(downs[0].wParam & MK_LBUTTON);
    EXPECT_LT(GetKeyState(VK_LBUTTON), 0);

    // SetCapture returns the window that held the capture before; null shows that the press alone
    // had not taken it.
    EXPECT_EQ(SetCapture(window), nullptr);
    EXPECT_EQ(GetCapture(), window);
    Log().clear();
    // While captured, the drag is reported to the window even left of and above it.
    RegisterTestClass("InputTestOther");
    // The second window is asked for at x = 600, clear of the first, which spans 100 to 400. Its
    // creation messages are cleared below, before the move that counts.
    HWND other = CreateWindowExA(0, "InputTestOther", "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 100, 100, 100, nullptr,
                                 nullptr, GetModuleHandleA(nullptr), nullptr);
    Pump(3);
    Log().clear();
    // The event carries the other window's id and a position relative to that window, so it
    // reaches the captured window only by being redirected.
    sdl_input::MouseMove(other, 5, 5);  // over the other window
    Pump(1);
    auto moves = All(WM_MOUSEMOVE);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().window, window);
    RECT mine, theirs;
    GetWindowRect(window, &mine);
    GetWindowRect(other, &theirs);
    // The position is converted from one window to the other by way of the screen. At the
    // requested places that gives 600 + 5 - 100 = 505, well outside the 300 wide window. The real
    // rectangles are read because a window manager may place windows elsewhere.
    EXPECT_EQ(GET_X_LPARAM(moves.back().lParam), theirs.left + 5 - mine.left);

    sdl_input::MouseButton(window, 40, 30, false);
    Pump(1);
    EXPECT_EQ(All(WM_LBUTTONUP).size(), 1u);
    EXPECT_EQ(GetKeyState(VK_LBUTTON) & 0xFF00, 0);
    EXPECT_TRUE(ReleaseCapture());
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(other);
}

TEST_F(InputTest, RightButtonAndCursorPositionInScreenCoordinates)
{
    sdl_input::MouseMove(window, 10, 12);
    sdl_input::MouseButton(window, 10, 12, true, SDL_BUTTON_RIGHT);
    sdl_input::MouseButton(window, 10, 12, false, SDL_BUTTON_RIGHT);
    Pump(1);
    ASSERT_EQ(All(WM_RBUTTONDOWN).size(), 1u);
    ASSERT_EQ(All(WM_RBUTTONUP).size(), 1u);
    EXPECT_TRUE(All(WM_RBUTTONDOWN)[0].wParam & MK_RBUTTON);

    // The button checks above need no X server and have already run; only the cursor part is
    // skipped.
    if (std::string(SDL_GetCurrentVideoDriver()) != "x11")
        GTEST_SKIP() << "the cursor's screen position needs an X server";
    POINT target = {150, 90};
    ClientToScreen(window, &target);
    ASSERT_TRUE(SetCursorPos(target.x, target.y));
    // The pointer is moved by the X server, so a few pumps pass before its position is read back.
    Pump(3);
    POINT seen = {0, 0};
    ASSERT_TRUE(GetCursorPos(&seen));
    EXPECT_EQ(seen.x, target.x);
    EXPECT_EQ(seen.y, target.y);
}
