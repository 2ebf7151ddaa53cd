/*
 * Drives a player through its calls and checks that position, velocity and angles stay in step
 * with the camera it holds. A new player has no camera, so the tests begin with SetCameraMode, and
 * the mode chosen decides what Shift, Move and Update do. First person has physics and moves the
 * camera along with the player, while orbit mode leaves position and velocity alone. One test puts
 * a recording camera in place of the player's own to see which angles are passed on.
 */
#include "view/player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A camera that records what the player hands it.
class RecordingCamera : public FirstPersonCamera {
public:
    RecordingCamera() : FirstPersonCamera(nullptr) {}
    // Stores the angles without calling the base class, so the camera itself does not turn. A
    // later call overwrites the earlier values.
    void Rotate(float x, float y, float z) override
    {
        lastX = x;
        lastY = y;
        lastZ = z;
    }
    float lastX = 0, lastY = 0, lastZ = 0;
};

}  // namespace

TEST(Player, AngleLimitsTrimTheDeltaHandedToTheCamera)
{
    struct Case {
        float startPitch, startYaw, startRoll;
        float x, y, z;
        float pitch, yaw, roll;
        float cameraX, cameraY, cameraZ;
    };
    // Pitch stops at 89 and roll at 20 either way, and the camera gets only the part that was
    // applied: 85 + 10 stops at 89, so it is handed 4. Yaw wraps instead, and its delta goes
    // through whole: 370 leaves yaw at 10, and 10 - 30 becomes 340.
    const Case cases[] = {
        {85, 0, 0, 10, 0, 0, 89, 0, 0, 4, 0, 0},     {89, 0, 0, 5, 0, 0, 89, 0, 0, 0, 0, 0},
        {-85, 0, 0, -10, 0, 0, -89, 0, 0, -4, 0, 0}, {0, 0, 0, 0, 370, 0, 0, 10, 0, 0, 370, 0},
        {0, 10, 0, 0, -30, 0, 0, 340, 0, 0, -30, 0}, {0, 0, 0, 0, 0, 30, 0, 0, 20, 0, 0, 20},
        {0, 0, -15, 0, 0, -10, 0, 0, -20, 0, 0, -5},
    };
    for (const Case& c : cases) {
        Player player;
        ASSERT_TRUE(player.SetCameraMode(FirstPerson));
        auto* recorder = new RecordingCamera();
        // The mode is set first so that cameraMode already says FirstPerson when the recorder
        // moves in. The old camera is deleted here because its pointer is overwritten next; the
        // recorder is left to the player.
        delete player.camera;
        player.camera = recorder;
        // Written straight to the fields, so the recorder sees nothing but the Rotate under test.
        player.pitch = c.startPitch;
        player.yaw = c.startYaw;
        player.roll = c.startRoll;
        player.Rotate(c.x, c.y, c.z);
        EXPECT_FLOAT_EQ(player.pitch, c.pitch);
        EXPECT_FLOAT_EQ(player.yaw, c.yaw);
        EXPECT_FLOAT_EQ(player.roll, c.roll);
        EXPECT_FLOAT_EQ(recorder->lastX, c.cameraX);
        EXPECT_FLOAT_EQ(recorder->lastY, c.cameraY);
        EXPECT_FLOAT_EQ(recorder->lastZ, c.cameraZ);
    }
}

TEST(Player, SpeedLimitDependsOnTheSteepnessOfTravel)
{
    struct Case {
        D3DXVECTOR3 velocity;
        float expectedSpeed;
    };
    // Level travel is held to 90 and vertical travel to 170. At 45 degrees the limit is their
    // mean, 130; weighting by the sine would give about 146.6. A speed of 50 is below the limit
    // and stays as it is.
    const Case cases[] = {
        {D3DXVECTOR3(200, 0, 0), 90.0f},
        {D3DXVECTOR3(0, 200, 0), 170.0f},
        {D3DXVECTOR3(200, 200, 0), 130.0f},
        {D3DXVECTOR3(50, 0, 0), 50.0f},
    };
    for (const Case& c : cases) {
        Player player;
        ASSERT_TRUE(player.SetCameraMode(FirstPerson));
        player.maxHorizontalSpeed = 90.0f;
        player.maxVerticalSpeed = 170.0f;
        // Without friction the limit alone lowers the speed.
        player.friction = 0.0f;
        player.velocity = c.velocity;
        player.Update(0.001f);
        EXPECT_NEAR(D3DXVec3Length(&player.velocity), c.expectedSpeed, 1e-2f);
    }
}

TEST(Player, FrictionStopsWithoutReversing)
{
    Player player;
    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    player.friction = 400.0f;
    player.velocity = D3DXVECTOR3(1.0f, 0.0f, 0.0f);
    player.Update(0.01f);
    // The step uses the old velocity, 1 * 0.01, before friction acts. Friction could take off 400
    // * 0.01 = 4, more than the speed of 1, so the velocity must end at exactly zero and not at
    // -3.
    ExpectNear(player.position, D3DXVECTOR3(0.01f, 0.0f, 0.0f), 1e-6f);
    EXPECT_EQ(player.velocity.x, 0.0f);
    EXPECT_EQ(player.velocity.y, 0.0f);
    EXPECT_EQ(player.velocity.z, 0.0f);
    ExpectNear(player.camera->Position(), D3DXVECTOR3(0.01f, 0.0f, 0.0f), 1e-6f);
}

TEST(Player, OrbitModeHasNoPhysicsAndIgnoresShifts)
{
    Player player;
    ASSERT_TRUE(player.SetCameraMode(Orbit));
    player.velocity = D3DXVECTOR3(5.0f, 0.0f, 0.0f);
    player.Shift(D3DXVECTOR3(1.0f, 2.0f, 3.0f), false);
    player.Move(Forward, 10.0f, true);
    // A full second at speed 5 would show as 5 units if orbit mode integrated the velocity.
    player.Update(1.0f);
    ExpectNear(player.position, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    ExpectNear(player.velocity, D3DXVECTOR3(5.0f, 0.0f, 0.0f));
}

TEST(Player, MoveFollowsTheCameraLookAndCancelsOppositeBits)
{
    Player player;
    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    player.Move(Forward | Backward | StrafeLeft, 2.0f, false);
    ExpectNear(player.position, D3DXVECTOR3(-2.0f, 0.0f, 0.0f));
    // Turned on the camera and not through player.Rotate, so the move below shows that the
    // camera's look is what counts. At 30 degrees up it is about (0, 0.5, 0.866), and the true
    // flag sends it to the velocity.
    player.camera->Rotate(-30.0f, 0.0f, 0.0f);  // look up
    player.Move(Forward, 1.0f, true);
    EXPECT_GT(player.velocity.y, 0.4f);
    EXPECT_GT(player.velocity.z, 0.8f);
}

TEST(Player, SwitchingBackFromOrbitPutsThePlayerWhereTheCameraWas)
{
    Player player;
    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    ASSERT_TRUE(player.SetCameraMode(Orbit));
    player.SetCameraOffset(D3DXVECTOR3(0.0f, 0.0f, -20.0f));
    // A yaw of 90 degrees faces the player along +x, which swings the offset (0, 0, -20) round to
    // (-20, 0, 0). The camera takes that place in Update.
    player.Rotate(0.0f, 90.0f, 0.0f);
    player.Update(0.016f);
    // Copied before the switch, which puts another camera in player.camera.
    D3DXVECTOR3 orbitEye = player.camera->Position();

    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    ExpectNear(player.position, orbitEye, 1e-3f);
    ExpectNear(player.position, D3DXVECTOR3(-20.0f, 0.0f, 0.0f), 1e-3f);
    EXPECT_EQ(player.up.y, 1.0f);
    EXPECT_NEAR(player.look.y, 0.0f, 1e-6f);
    EXPECT_NEAR(D3DXVec3Length(&player.look), 1.0f, 1e-5f);
}

TEST(Player, ModeChangesAndFailures)
{
    Player player;
    EXPECT_FALSE(player.SetCameraMode(static_cast<CameraMode>(3)));
    EXPECT_EQ(player.camera, nullptr);
    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    Camera* first = player.camera;
    EXPECT_TRUE(player.SetCameraMode(FirstPerson));
    EXPECT_EQ(player.camera, first);  // same mode: no new camera
    // A refused mode must leave both the camera and cameraMode as they were.
    EXPECT_FALSE(player.SetCameraMode(NoCamera));
    EXPECT_EQ(player.camera, first);
    EXPECT_EQ(player.cameraMode, FirstPerson);
}

TEST(Player, ShiftMovesPlayerAndCameraTogether)
{
    Player player;
    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    player.Shift(D3DXVECTOR3(10.8373f, 0.469376f, 39.0946f), false);
    ExpectNear(player.position, D3DXVECTOR3(10.8373f, 0.469376f, 39.0946f));
    ExpectNear(player.camera->Position(), player.position);
    // The true flag adds the shift to the velocity instead of the position.
    player.Shift(D3DXVECTOR3(1.0f, 0.0f, 0.0f), true);
    ExpectNear(player.velocity, D3DXVECTOR3(1.0f, 0.0f, 0.0f));
}
