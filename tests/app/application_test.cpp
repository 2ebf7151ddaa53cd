// The Application's start-up, window messages, frame and shutdown, on a real window.
#include "app/application.h"
#include "resources/resource.h"
#include "tests/win32/sdl_input.h"
#include "tools/x_writer/x_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

// Takes every waiting message; true when the quit message was among them.
bool TakeMessages(Application& application)
{
    bool quit = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message belongs to no window, so it is noted instead of dispatched. The loop
        // then goes on until the queue is empty, so that nothing left over can be mistaken for the
        // effect of the caller's next step.
        if (msg.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    (void)application;
    return quit;
}

std::string Caption(HWND window)
{
    // GetWindowTextA cuts a longer caption to 63 characters and a terminator; the captions
    // compared here, such as "Tessaly : 60 FPS", fit easily.
    char text[64];
    GetWindowTextA(window, text, sizeof text);
    return text;
}

// MF_BYCOMMAND looks the item up by its command id, so it is found inside the submenus as well as
// on the menu bar itself.
bool Checked(HMENU menu, UINT id) { return (GetMenuState(menu, id, MF_BYCOMMAND) & MF_CHECKED) != 0; }

// Gives each test its own started Application with an empty message queue. TearDown also runs
// after a test that has shut the application down itself, which relies on a second Shutdown being
// allowed.
class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A local array gives Initialize writable characters, which a string literal would not.
        char commandLine[] = "";
        ASSERT_TRUE(application.Initialize(GetModuleHandleA(nullptr), commandLine, SW_SHOWDEFAULT));
        // Messages queued while the window was being created are handled here, so a test sees only
        // what it causes itself.
        TakeMessages(application);
    }
    void TearDown() override
    {
        application.Shutdown();
        TakeMessages(application);  // the quit posted by WM_DESTROY must not leak into the next test
    }
    Application application;
};

}  // namespace

TEST(ApplicationConstructionTest, StartsWithTheTableValuesAndNoWindow)
{
    Application application;
    EXPECT_EQ(application.shownFrameRate, 0u);
    EXPECT_EQ(application.window, nullptr);
    EXPECT_EQ(application.icon, nullptr);
    EXPECT_EQ(application.menu, nullptr);
    EXPECT_FALSE(application.deviceLost);
    EXPECT_FALSE(application.active);
    EXPECT_EQ(application.direct3d, nullptr);
    EXPECT_EQ(application.device, nullptr);
    EXPECT_EQ(application.fillMode, D3DFILL_SOLID);
    EXPECT_EQ(application.magFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(application.minFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(application.mipFilter, D3DTEXF_LINEAR);
    EXPECT_EQ(application.maxAnisotropy, 1u);
    EXPECT_EQ(application.worldFileName, nullptr);
    // Shutdown before any start-up is harmless, and so is a second one.
    EXPECT_TRUE(application.Shutdown());
    EXPECT_TRUE(application.Shutdown());
}

TEST_F(ApplicationTest, InitializeMakesTheTessalyWindowWithMenuIconAndRadioMarks)
{
    HWND window = application.window;
    // A fatal check, because everything after it reads properties of this window.
    ASSERT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(Caption(window), "Tessaly");
    EXPECT_STREQ(application.worldFileName, "Data\\AnimLandscape.iwf");
    EXPECT_TRUE(application.active);

    RECT outer;
    GetWindowRect(window, &outer);
    // The outer rectangle takes in the frame and the menu bar, so 400 is the size asked of the
    // window, while the viewport further down is smaller in height.
    EXPECT_EQ(outer.right - outer.left, 400);
    EXPECT_EQ(outer.bottom - outer.top, 400);
    // WS_OVERLAPPEDWINDOW is several style bits together. Comparing the masked value with the
    // whole mask demands all of them, where a test for non-zero would accept a single one; further
    // bits such as WS_VISIBLE are ignored.
    EXPECT_EQ(GetWindowLongA(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);

    ASSERT_NE(application.menu, nullptr);
    EXPECT_EQ(GetMenu(window), application.menu);
    // Both items of each pair are checked, since a radio mark is right only when its neighbour is
    // clear.
    EXPECT_TRUE(Checked(application.menu, ID_FILLMODE_SOLID));
    EXPECT_FALSE(Checked(application.menu, ID_FILLMODE_WIREFRAME));
    EXPECT_TRUE(Checked(application.menu, ID_CAMERA_FIRSTPERSON));
    EXPECT_FALSE(Checked(application.menu, ID_CAMERA_ORBIT));

    ASSERT_NE(application.icon, nullptr);
    // GCL_HICON is read from the window class, so this shows the icon was given at class
    // registration or set on the class, not merely loaded.
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongA(window, GCL_HICON)), application.icon);

    // The viewport is the client area, which the menu bar does not belong to.
    RECT client;
    // A client rectangle has its origin at 0,0, so right and bottom are directly the width and
    // height.
    GetClientRect(window, &client);
    EXPECT_EQ(application.viewportX, 0);
    EXPECT_EQ(application.viewportY, 0);
    EXPECT_EQ(application.viewportWidth, client.right);
    EXPECT_EQ(application.viewportHeight, client.bottom);
    EXPECT_LT(application.viewportHeight, 400);
}

TEST_F(ApplicationTest, MinimiseStopsFramesAndRestoreResumesThem)
{
    HWND window = application.window;
    // The message is sent straight to the window procedure, which has finished with it when
    // SendMessageA returns. The window itself is not minimised, so only the reaction to the
    // message is tested.
    SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
    EXPECT_FALSE(application.active);
    // The new client size travels in lParam, width in the low word and height in the high word:
    // here 400 wide and 381 high.
    SendMessageA(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(400, 381));
    EXPECT_TRUE(application.active);
    // This is a real resize, to 500 by 300 outside. The two zeros for the position are ignored
    // because of SWP_NOMOVE. The messages must be taken before the viewport is read, and the
    // height is compared with the client area because the menu bar takes part of the 300.
    SetWindowPos(window, nullptr, 0, 0, 500, 300, SWP_NOMOVE | SWP_NOZORDER);
    TakeMessages(application);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(application.viewportWidth, 500);
    EXPECT_EQ(application.viewportHeight, client.bottom);
}

TEST_F(ApplicationTest, CloseDestroyEscapeAndExitPostTheQuitMessage)
{
    HWND window = application.window;
    struct Case {
        const char* what;
        UINT message;
        WPARAM wParam;
    } cases[] = {
        {"WM_CLOSE", WM_CLOSE, 0},
        {"Escape", WM_KEYDOWN, VK_ESCAPE},
        {"File > Exit", WM_COMMAND, MAKEWPARAM(ID_FILE_EXIT, 0)},
    };
    // The cases share one window, so each must leave it usable for the next. For WM_CLOSE that
    // means the message is handled by the application: the default window procedure would destroy
    // the window.
    for (const Case& c : cases) {
        EXPECT_EQ(SendMessageA(window, c.message, c.wParam, 0), 0) << c.what;
        // Taking the messages also removes the quit message. If it stayed in the queue, a
        // following case that posted nothing would still pass.
        EXPECT_TRUE(TakeMessages(application)) << c.what << " posts the quit message";
        EXPECT_TRUE(IsWindow(window)) << c.what << " leaves the window to Shutdown";
    }
    // Other keys, Enter without Shift among them, do nothing.
    for (WPARAM key : {WPARAM(VK_RETURN), WPARAM('A'), WPARAM(VK_UP)}) {
        EXPECT_EQ(SendMessageA(window, WM_KEYDOWN, key, 0), 0);
        EXPECT_FALSE(TakeMessages(application)) << "key " << key;
    }
}

TEST_F(ApplicationTest, RunMessageLoopDrawsFramesUntilQuitAndReturnsZero)
{
    // Posted before the loop starts, because RunMessageLoop returns only after a quit message and
    // nothing else in this test would cause one.
    PostMessageA(application.window, WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_EQ(application.RunMessageLoop(), 0);
}

TEST_F(ApplicationTest, CaptionShowsTheFrameRateOnceItIsKnown)
{
    HWND window = application.window;
    EXPECT_EQ(Caption(window), "Tessaly") << "before the first frame-rate change";
    const std::regex pattern("Tessaly : ([0-9]+) FPS");
    std::smatch match;
    // Declared outside the loop because match holds iterators into this string: it must stay alive
    // and unchanged until match[1] has been read.
    std::string caption;
    // The rate becomes known only after some real time has passed, so frames are drawn until the
    // caption changes. The bound of 2000 frames, each followed by a sleep, keeps a caption that
    // never changes from hanging the test.
    for (int frame = 0; frame < 2000; ++frame) {
        TakeMessages(application);
        application.AdvanceFrame();
        caption = Caption(window);
        if (std::regex_match(caption, match, pattern))
            break;
        Sleep(1);
    }
    // The loop may have ended by running out of frames, so the match is made again. Being fatal,
    // the check stops the test before std::stoul would throw on an empty match.
    ASSERT_TRUE(std::regex_match(caption, match, pattern)) << caption;
    EXPECT_EQ(std::stoul(match[1]), application.shownFrameRate);
    EXPECT_EQ(application.shownFrameRate, application.timer.FrameRate(nullptr));
    EXPECT_GT(application.shownFrameRate, 0u);
}

TEST_F(ApplicationTest, MouseButtonsTakeAndReleaseTheCaptureAndSetTheAnchor)
{
    HWND window = application.window;
    // The anchor is compared with the cursor's screen position, not with the client position 10,10
    // that the message carries.
    POINT cursor;
    GetCursorPos(&cursor);
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), window);
    EXPECT_EQ(application.dragAnchor.x, cursor.x);
    EXPECT_EQ(application.dragAnchor.y, cursor.y);
    SendMessageA(window, WM_RBUTTONDOWN, MK_LBUTTON | MK_RBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), window);
    // wParam still lists the left button as held, yet the capture is expected to go.
    SendMessageA(window, WM_RBUTTONUP, MK_LBUTTON, MAKELPARAM(10, 10));
    EXPECT_EQ(GetCapture(), nullptr) << "releasing either button releases the capture";
}

TEST_F(ApplicationTest, CameraCommandsMoveTheRadioMark)
{
    // Initialize leaves the mark on first person, so going to orbit and back moves it in both
    // directions.
    SendMessageA(application.window, WM_COMMAND, MAKEWPARAM(ID_CAMERA_ORBIT, 0), 0);
    EXPECT_TRUE(Checked(application.menu, ID_CAMERA_ORBIT));
    EXPECT_FALSE(Checked(application.menu, ID_CAMERA_FIRSTPERSON));
    SendMessageA(application.window, WM_COMMAND, MAKEWPARAM(ID_CAMERA_FIRSTPERSON, 0), 0);
    EXPECT_TRUE(Checked(application.menu, ID_CAMERA_FIRSTPERSON));
}

TEST_F(ApplicationTest, ShutdownReleasesEverythingOnceAndCanBeCalledAgain)
{
    // The handles are copied first because Shutdown clears the fields, and the old values are
    // needed to ask whether the objects are gone.
    HWND window = application.window;
    HMENU menu = application.menu;
    EXPECT_TRUE(application.Shutdown());
    EXPECT_FALSE(IsWindow(window));
    // GetMenuItemCount returns -1 for a handle that is no longer a menu.
    EXPECT_EQ(GetMenuItemCount(menu), -1) << "the menu is destroyed";
    EXPECT_EQ(application.window, nullptr);
    EXPECT_EQ(application.menu, nullptr);
    EXPECT_EQ(application.worldFileName, nullptr);
    EXPECT_TRUE(application.Shutdown());
}

namespace {

// Types a relative path into the focused field as keys, the way the open dialog takes them.
void TypePath(HWND window, const std::string& text)
{
    for (char c : text) {
        // A capital is typed as on a keyboard: for 'A', left Shift goes down, the key 'a' is
        // tapped with the Shift modifier, and Shift goes up. Other characters are sent as their
        // own code, which for lower-case letters, digits, '/' and '.' is also the SDL keycode.
        if (c >= 'A' && c <= 'Z') {
            sdl_input::Key(window, SDLK_LSHIFT, true, KMOD_LSHIFT);
            sdl_input::Tap(window, static_cast<SDL_Keycode>(c - 'A' + 'a'), KMOD_LSHIFT);
            sdl_input::Key(window, SDLK_LSHIFT, false);
        } else {
            sdl_input::Tap(window, static_cast<SDL_Keycode>(c));
        }
    }
}

// Presses Return in the message box captioned "Error." once it is shown, as a user who has
// read it would: keys typed earlier go to the dialog that was open then.
const UINT kAnswerErrorBox = WM_APP + 3;
const int kMaxAnswerTries = 2000;  // about ten seconds
// Held at file level because a window procedure has no parameter for extra state. It keeps the
// procedure that was replaced, so that messages can be passed on and the window restored
// afterwards.
WNDPROC viewerProcedure = nullptr;
int answerTries = 0;

// Stands in front of the viewer's own procedure and passes on everything but kAnswerErrorBox. That
// message looks for the box and, while there is none, posts itself again. Posting instead of
// waiting in a loop returns control to whichever modal loop is running, so the open dialog can
// finish and the box can appear.
LRESULT CALLBACK AnsweringProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kAnswerErrorBox)
        return CallWindowProcA(viewerProcedure, window, message, wParam, lParam);
    // SDL numbers its windows from 1 and returns null for an id not in use, so trying the low ids
    // finds a box whose handle the test never receives.
    for (Uint32 id = 1; id < 256; ++id) {
        SDL_Window* box = SDL_GetWindowFromID(id);
        if (box == nullptr || (SDL_GetWindowFlags(box) & SDL_WINDOW_SHOWN) == 0 ||
            std::strcmp(SDL_GetWindowTitle(box), "Error.") != 0)
            continue;
        // A complete keystroke, press and then release, addressed to the box by its window id.
        for (bool down : {true, false}) {
            SDL_Event event = {};
            event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
            event.key.windowID = id;
            event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
            event.key.keysym.sym = SDLK_RETURN;
            event.key.keysym.scancode = SDL_SCANCODE_RETURN;
            SDL_PushEvent(&event);
        }
        return 0;
    }
    if (++answerTries < kMaxAnswerTries) {
        SDL_Delay(5);
        PostMessageA(window, kAnswerErrorBox, 0, 0);
    }
    return 0;
}

// A red square in a frame of its own, and no animation.
void WriteSquareModel(const std::string& path)
{
    xwriter::XWriter w(xwriter::XFormat::Text);
    w.StandardTemplates();
    w.Begin("Frame", "Square");
    xwriter::XMeshDesc mesh;
    mesh.name = "Square";
    // Four x, y, z corners in the plane z = 0, running clockwise when seen from negative z with x
    // to the right and y up. The single entry 4 in faceSizes makes one face of all four indices.
    mesh.positions = {-1, -1, 0, -1, 1, 0, 1, 1, 0, 1, -1, 0};
    mesh.faceSizes = {4};
    mesh.faceIndices = {0, 1, 2, 3};
    xwriter::WriteMesh(w, mesh);
    w.End();
    // A failed ASSERT leaves only this function; the SetUp that called it carries on.
    ASSERT_TRUE(w.WriteFile(path));
}

class OpenFileTest : public ApplicationTest {
protected:
    void SetUp() override
    {
        ApplicationTest::SetUp();
        std::filesystem::create_directories("openfixtures");
        WriteSquareModel("openfixtures/square.x");
        // The stream is a temporary, so the file is written out and closed at the end of this
        // statement, before a test opens it.
        std::ofstream("openfixtures/notes.txt") << "neither a world nor a model";
    }
    void TearDown() override
    {
        // The application is shut down first, so that it is finished with the fixture files before
        // they are deleted.
        ApplicationTest::TearDown();
        std::filesystem::remove_all("openfixtures");
    }
    // File > Open with `name` typed and accepted.
    void Open(const std::string& name)
    {
        // The keys are queued before the command is sent, because SendMessageA does not return
        // until the dialog has closed. The dialog finds the path and the Return key waiting for
        // it.
        TypePath(application.window, name);
        sdl_input::Tap(application.window, SDLK_RETURN);
        SendMessageA(application.window, WM_COMMAND, MAKEWPARAM(ID_FILE_OPEN, 0), 0);
        TakeMessages(application);
    }
};

}  // namespace

TEST_F(OpenFileTest, AnXFileBecomesTheWorldAsALoneModelUnderTheDefaultLights)
{
    const DWORD worldObjects = application.scene.ObjectCount();
    // The start-up world must hold more than one object; otherwise the count of 1 below would not
    // show that it was replaced.
    ASSERT_GT(worldObjects, 1u);
    Open("openfixtures/square.x");
    // A search instead of an exact comparison, so a full path that contains the typed one is
    // accepted too.
    EXPECT_NE(std::string(application.worldFileName).find("openfixtures/square.x"), std::string::npos)
        << application.worldFileName;
    EXPECT_EQ(application.scene.ModelCount(), 1u);
    EXPECT_EQ(application.scene.ObjectCount(), 1u);
    EXPECT_EQ(application.scene.LightCount(), 4u);
    application.AdvanceFrame();  // animates and draws the lone model
}

TEST_F(OpenFileTest, AFileThatOpensNeitherWayIsReportedAndThePreviousWorldComesBack)
{
    const DWORD worldObjects = application.scene.ObjectCount();
    const DWORD worldModels = application.scene.ModelCount();
    TypePath(application.window, "openfixtures/notes.txt");
    sdl_input::Tap(application.window, SDLK_RETURN);
    // The message box that says why is answered once it is up.
    viewerProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongA(application.window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(AnsweringProcedure)));
    // The counter outlives a test, so it is reset for a full set of tries.
    answerTries = 0;
    // Posted ahead of the command for the same reason the path is typed ahead: the call below
    // returns only when both the dialog and the message box are done.
    PostMessageA(application.window, kAnswerErrorBox, 0, 0);
    EXPECT_EQ(SendMessageA(application.window, WM_COMMAND, MAKEWPARAM(ID_FILE_OPEN, 0), 0), 0);
    TakeMessages(application);
    // Restored after the last messages are taken and before TearDown, so the viewer's own
    // procedure handles the window's destruction.
    SetWindowLongA(application.window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(viewerProcedure));
    EXPECT_STREQ(application.worldFileName, "Data\\AnimLandscape.iwf") << "still names the previous world";
    EXPECT_EQ(application.scene.ObjectCount(), worldObjects) << "the previous world is loaded again";
    EXPECT_EQ(application.scene.ModelCount(), worldModels);
}
