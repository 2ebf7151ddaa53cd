// What the window system does for a Linux desktop program beside the Win32
// surface: quit signals through the message loop, files dropped on a window, an
// idle wait.
#include "platform/win32/desktop.h"
#include "tests/win32/sdl_input.h"
#include "tests/win32/test_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace {

// Empties the whole queue, dropping other messages, and tells whether WM_QUIT was among them. It
// does not stop at the first one found, so a second quit would not be left for the next call.
bool TakeQuit()
{
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    return quit;
}

class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_window::RegisterTestClass("DesktopTest");
        window = CreateWindowExA(0, "DesktopTest", "drop", WS_OVERLAPPEDWINDOW, 50, 50, 200, 150, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        test_window::Pump(2);
        // Forgets the messages of the window's creation, so that a test finds only what it caused
        // itself.
        test_window::Log().clear();
    }
    void TearDown() override
    {
        DestroyWindow(window);
        test_window::Pump(1);
    }
    // Plays a desktop drop: one event for each file, then the completion event that marks the end
    // of the group. The pump at the end lets the window system turn them into window messages.
    void Drop(std::initializer_list<const char*> files)
    {
        for (const char* file : files) {
            SDL_Event event = {};
            event.type = SDL_DROPFILE;
            event.drop.windowID = sdl_input::IdOf(window);
            event.drop.file = SDL_strdup(file);  // SDL's receiver frees it
            SDL_PushEvent(&event);
        }
        SDL_Event complete = {};
        complete.type = SDL_DROPCOMPLETE;
        complete.drop.windowID = sdl_input::IdOf(window);
        SDL_PushEvent(&complete);
        test_window::Pump(1);
    }
    HWND window = nullptr;
};

TEST_F(DesktopTest, QuitSignalsArriveAsTheQuitMessage)
{
    // Must come before the first raise, since the default action of both signals ends the process.
    desktop::EndOnQuitSignals();
    for (int signal : {SIGINT, SIGTERM}) {
        EXPECT_FALSE(TakeQuit());
        // The handler has run by the time raise returns, so the flag can be read at once. It is
        // read before TakeQuit because taking the message clears it.
        std::raise(signal);
        EXPECT_TRUE(desktop::QuitSignalled());
        EXPECT_TRUE(TakeQuit()) << "signal " << signal;
        EXPECT_FALSE(desktop::QuitSignalled()) << "taken once";
    }
}

TEST_F(DesktopTest, FilesDroppedTogetherArriveAsOneDropOnAWindowThatAcceptsFiles)
{
    Drop({"/tmp/not-accepted.iwf"});
    EXPECT_TRUE(test_window::All(WM_DROPFILES).empty()) << "a window that does not accept files gets none";

    DragAcceptFiles(window, TRUE);
    Drop({"/tmp/first world.iwf", "/tmp/second.x"});
    auto drops = test_window::All(WM_DROPFILES);
    ASSERT_EQ(drops.size(), 1u);
    auto drop = reinterpret_cast<HDROP>(drops[0].wParam);
    // The index 0xFFFFFFFF asks for the number of files instead of a name.
    EXPECT_EQ(DragQueryFileA(drop, 0xFFFFFFFFu, nullptr, 0), 2u);
    char name[64];
    EXPECT_EQ(DragQueryFileA(drop, 0, name, sizeof name), std::strlen("/tmp/first world.iwf"));
    EXPECT_STREQ(name, "/tmp/first world.iwf");
    EXPECT_EQ(DragQueryFileA(drop, 1, nullptr, 0), std::strlen("/tmp/second.x"));
    char small[6];
    // The six bytes hold five characters and the terminator, yet the result is still the full
    // length of 13, as with the null buffer above.
    EXPECT_EQ(DragQueryFileA(drop, 1, small, sizeof small), std::strlen("/tmp/second.x"));
    EXPECT_STREQ(small, "/tmp/") << "cut to the buffer, terminated";
    EXPECT_EQ(DragQueryFileA(drop, 2, name, sizeof name), 0u);
    // Releases the drop, so it has to follow the last query.
    DragFinish(drop);

    // A drop still queued when its window goes is freed with it (the leak check
    // sees it).
    SDL_Event complete = {};
    complete.type = SDL_DROPFILE;
    complete.drop.windowID = sdl_input::IdOf(window);
    complete.drop.file = SDL_strdup("/tmp/queued.iwf");
    SDL_PushEvent(&complete);
    complete.type = SDL_DROPCOMPLETE;
    // The event is reused, and the string now belongs to the file event already pushed.
    complete.drop.file = nullptr;
    SDL_PushEvent(&complete);
    MSG msg;
    PeekMessageA(&msg, nullptr, WM_NULL, WM_NULL,
                 PM_NOREMOVE);  // pumps without taking the drop
}

TEST_F(DesktopTest, IdleWaitReturnsForAMessageAndTimesOutWithoutOne)
{
    // Empties the queue first, as a message left over would end the wait that is meant to time
    // out.
    test_window::Pump(2);
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT), WAIT_TIMEOUT);
    PostMessageA(window, WM_USER, 0, 0);
    // The bound of 4000 ms lies below the 5000 ms timeout, so a wait that ran its full length
    // would fail here even on a slow machine.
    Uint32 before = SDL_GetTicks();
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 5000, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_LT(SDL_GetTicks() - before, 4000u) << "a waiting message ends the wait at once";
    HANDLE handle = nullptr;
    // A null handle in the list is refused with WAIT_FAILED instead of being waited on for 10 ms.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &handle, FALSE, 10, QS_ALLINPUT), WAIT_FAILED);
    test_window::Pump(1);
}

}  // namespace
