// The viewer started on a named file, and files dropped on its window: both
// open as File > Open does once its dialog has chosen.
#include "app/application.h"
#include "platform/win32/gl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// Empties the queue five times, 10 ms apart, so that messages which arrive a little late are
// handled too. A quit message left by Shutdown is removed along the way.
void TakeMessages()
{
    MSG msg;
    for (int round = 0; round < 5; ++round) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        SDL_Delay(10);
    }
}

// The same world that start-up opens, but under its absolute path, so worldFileName tells which of
// the two names was used.
std::string DemoWorld() { return std::filesystem::absolute("Data/AnimLandscape.iwf").string(); }

TEST(StartupTest, ANamedFileIsOpenedInsteadOfTheStartUpWorld)
{
    std::string path = DemoWorld();
    Application application;
    ASSERT_TRUE(application.Initialize(GetModuleHandleA(nullptr), path.data(), SW_SHOWDEFAULT));
    EXPECT_STREQ(application.worldFileName, path.c_str());
    application.Shutdown();
    TakeMessages();
}

TEST(StartupTest, ANamedFileThatCannotBeOpenedEndsTheStartWithoutAWindow)
{
    // Two ways to fail: a file that does not exist, and a directory, which exists but is no file.
    for (std::string name : {std::string("Data/no such world.iwf"), std::string("Data")}) {
        Application application;
        testing::internal::CaptureStderr();
        // Not fatal, so that the capture started above is always ended; GoogleTest allows only one
        // at a time.
        EXPECT_FALSE(application.Initialize(GetModuleHandleA(nullptr), name.data(), SW_SHOWDEFAULT)) << name;
        std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("tessaly: cannot open " + name + ": "), std::string::npos) << said;
        EXPECT_EQ(application.window, nullptr);
        TakeMessages();
    }
}

TEST(StartupTest, AFileDroppedOnTheWindowIsOpened)
{
    char commandLine[] = "";
    Application application;
    ASSERT_TRUE(application.Initialize(GetModuleHandleA(nullptr), commandLine, SW_SHOWDEFAULT));
    EXPECT_STREQ(application.worldFileName, "Data\\AnimLandscape.iwf");
    std::string path = DemoWorld();
    // SDL addresses events by its own window id, so the HWND is first turned into its SDL window.
    Uint32 id = SDL_GetWindowID(gl_window::SdlWindow(application.window));
    SDL_Event event = {};
    event.type = SDL_DROPFILE;
    event.drop.windowID = id;
    // SDL's drop events carry a string that the receiver frees with SDL_free, hence a copy from
    // SDL's allocator.
    event.drop.file = SDL_strdup(path.c_str());
    SDL_PushEvent(&event);
    event.type = SDL_DROPCOMPLETE;
    // The event is reused, and the string already belongs to the first one.
    event.drop.file = nullptr;
    SDL_PushEvent(&event);
    TakeMessages();
    EXPECT_STREQ(application.worldFileName, path.c_str());
    EXPECT_GT(application.scene.ObjectCount(), 0u);
    application.Shutdown();
    TakeMessages();
}

}  // namespace
