/*
 * Feeds synthetic keys, mouse buttons and cursor moves to an Application and checks the player's
 * speed, turn and camera offset. The Application is never initialised: it borrows a plain test
 * window, and its timer reads a counter that steps 10 ms per reading, so results do not hang on
 * the machine's speed. A simulated frame pumps the messages, advances the timer and then calls
 * ProcessInput, in that order, so that input acts on current key states and frame time.
 */
#include "app/application.h"

#include "tests/win32/sdl_input.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A counter in milliseconds that moves on by one frame each time it is read.
struct SteppingClock {
    LONGLONG now = 0;
    LONGLONG step = 10;
};

// The clock keeps a pointer to state, which must therefore outlive it. At 1000 counts per second,
// the default step of 10 makes each reading 0.01 s later than the last.
FrameClock Stepping(SteppingClock& state)
{
    FrameClock clock;
    clock.context = &state;
    clock.queryFrequency = [](void*, LONGLONG* perSecond) {
        *perSecond = 1000;
        return true;
    };
    clock.queryCounter = [](void* context) {
        auto* s = static_cast<SteppingClock*>(context);
        s->now += s->step;
        return s->now;
    };
    // Reads the time without moving it on, so asking for milliseconds does not lengthen a frame.
    clock.milliseconds = [](void* context) { return DWORD(static_cast<SteppingClock*>(context)->now); };
    return clock;
}

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_window::RegisterTestClass("ApplicationInput");
        window = CreateWindowExA(0, "ApplicationInput", "Input", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 320, 240,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        test_window::Pump(5);
        app.window = window;
        app.timer = FrameTimer(Stepping(clock));
        app.SelectCameraMode(FirstPerson);
    }
    void TearDown() override
    {
        ReleaseCapture();
        // The window belongs to the fixture, so the application lets go of the handle before it is
        // destroyed.
        app.window = nullptr;
        DestroyWindow(window);
        test_window::Pump(1);
    }
    // Frames of 10 ms each, for `seconds`.
    void Run(float seconds)
    {
        // Adding a half rounds to the nearest frame: 0.06 s gives about 6.5, cut to 6.
        for (int frame = 0; frame < int(seconds * 100.0f + 0.5f); ++frame) {
            test_window::Pump(1);
            app.timer.Advance(0.0f);
            app.ProcessInput();
        }
    }
    float Speed() const { return D3DXVec3Length(&app.player.velocity); }
    void Hold(SDL_Keycode key, bool down)
    {
        sdl_input::Key(window, key, down);
        test_window::Pump(2);
    }

    // Declared before app, so it is destroyed after the timer that points to it.
    SteppingClock clock;
    HWND window = nullptr;
    Application app;
};

}  // namespace

TEST_F(InputTest, HoldingUpReachesCruisingSpeedAndReleasingStops)
{
    Run(0.1f);  // let the smoothed frame time settle at 10 ms
    Hold(SDLK_UP, true);
    Run(0.5f);
    EXPECT_NEAR(Speed(), 50.0f, 3.0f);  // about 100 units per second per second
    Run(0.6f);
    // From about 0.9 s on the update cuts the speed to 90 before moving: the player
    // travels 0.9 units per 10 ms frame (friction then takes 4 of the 90 away).
    D3DXVECTOR3 before = app.player.position;
    Run(0.01f);
    // Distance is measured because Speed() is read after friction and would show about 86, not the
    // 90 used for the move.
    D3DXVECTOR3 travelled = app.player.position - before;
    EXPECT_NEAR(D3DXVec3Length(&travelled), 0.9f, 1e-3f);
    Hold(SDLK_LSHIFT, true);
    Run(0.01f);
    EXPECT_EQ(app.player.maxHorizontalSpeed, 170.0f);
    Hold(SDLK_LSHIFT, false);
    Hold(SDLK_UP, false);
    // At 4 units of speed lost per frame, a little under 90 lasts about 22 frames: after 20 the
    // player still moves, after 26 it has stopped.
    Run(0.2f);
    EXPECT_GT(Speed(), 0.0f);
    Run(0.06f);
    EXPECT_EQ(Speed(), 0.0f);  // a quarter second or so to stop
    EXPECT_EQ(app.player.maxHorizontalSpeed, 90.0f);
}

TEST_F(InputTest, OppositeKeysCancel)
{
    Run(0.1f);
    Hold(SDLK_UP, true);
    Hold(SDLK_DOWN, true);
    Hold(SDLK_PAGEUP, true);
    Hold(SDLK_PAGEDOWN, true);
    Run(0.3f);
    // Exactly zero: with both pairs held, any direction that did not cancel would leave some
    // speed.
    EXPECT_EQ(Speed(), 0.0f);
    Hold(SDLK_UP, false);
    Hold(SDLK_DOWN, false);
    Hold(SDLK_PAGEUP, false);
    Hold(SDLK_PAGEDOWN, false);
}

TEST_F(InputTest, DragTurnsByAThirdOfADegreePerPixel)
{
    Run(0.05f);
    POINT anchor = {300, 250};
    SetCursorPos(anchor.x, anchor.y);
    sdl_input::MouseButton(window, 200, 150, true);
    test_window::Pump(2);
    // The capture and the anchor are set by hand, since the test window does not do the viewer's
    // work on a button press.
    SetCapture(window);
    app.dragAnchor = anchor;
    // 30 pixels across and 15 down, at a third of a degree each, give 10 degrees of yaw and 5 of
    // pitch.
    SetCursorPos(anchor.x + 30, anchor.y + 15);
    test_window::Pump(1);
    app.ProcessInput();
    EXPECT_NEAR(app.player.yaw, 10.0f, 1e-3f);
    EXPECT_NEAR(app.player.pitch, 5.0f, 1e-3f);
    POINT back = {0, 0};
    GetCursorPos(&back);
    EXPECT_EQ(back.x, anchor.x);  // the cursor is put back at the anchor
    EXPECT_EQ(back.y, anchor.y);
    sdl_input::MouseButton(window, 200, 150, false);
    test_window::Pump(2);
}

TEST_F(InputTest, OrbitZoomStopsFiveUnitsFromThePlayer)
{
    app.SelectCameraMode(Orbit);
    Run(0.05f);
    POINT anchor = {300, 250};
    sdl_input::MouseButton(window, 200, 150, true, SDL_BUTTON_RIGHT);
    test_window::Pump(2);
    SetCapture(window);
    app.dragAnchor = anchor;
    const float expected[] = {-10.0f, -5.0f};
    for (float z : expected) {
        // The position is absolute, so each pass is a fresh 30-pixel move from the anchor. The
        // first brings the camera to -10; the second is held at -5.
        SetCursorPos(anchor.x, anchor.y - 30);  // 30 pixels upwards
        test_window::Pump(1);
        app.ProcessInput();
        EXPECT_NEAR(app.player.cameraOffset.z, z, 1e-4f);
    }
    // Zooming changes the distance only and must not shift the camera sideways.
    EXPECT_EQ(app.player.cameraOffset.x, 0.0f);
    sdl_input::MouseButton(window, 200, 150, false, SDL_BUTTON_RIGHT);
    test_window::Pump(2);
}
