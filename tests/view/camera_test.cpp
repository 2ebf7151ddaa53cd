/*
 * Sets up cameras directly or through a player, then compares the axes, position and matrices read
 * back with values worked out by hand. The orbit camera is steered by Update from an attached
 * player and its cameraOffset, so those tests attach first and then update. The first-person
 * turning tests let SetCameraMode create the camera and reach it through player.camera, because
 * the player's own axes and position take part in the turn. The expected matrices use row vectors,
 * with the translation in the fourth row and +z pointing forward.
 */
#include "view/camera.h"
#include "view/player.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares axis by axis, so the tolerance bounds each component and not the distance between the
// two points.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

}  // namespace

TEST(Camera, NewCameraWithoutPreviousHasTheDefaults)
{
    FirstPersonCamera camera(nullptr);
    EXPECT_EQ(camera.FieldOfView(), 60.0f);
    EXPECT_EQ(camera.NearClip(), 1.0f);
    EXPECT_EQ(camera.FarClip(), 100.0f);
    EXPECT_EQ(camera.Viewport().Width, 640u);
    EXPECT_EQ(camera.Viewport().Height, 480u);
    EXPECT_EQ(camera.Mode(), FirstPerson);
}

TEST(Camera, CameraOfAnotherKindKeepsTheView)
{
    // Declared before both cameras, so it is destroyed after them.
    Player player;
    OrbitCamera orbit(nullptr);
    orbit.AttachToPlayer(&player);
    orbit.SetPosition(D3DXVECTOR3(0.0f, 5.0f, -20.0f));
    orbit.LookAt(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    orbit.SetFieldOfView(70.0f);
    orbit.SetViewport(10, 20, 800, 600, 1.01f, 5000.0f, nullptr);

    FirstPersonCamera first(&orbit);
    ExpectNear(first.Position(), orbit.Position());
    ExpectNear(first.Look(), orbit.Look());
    ExpectNear(first.Up(), orbit.Up());
    ExpectNear(first.Right(), orbit.Right());
    EXPECT_EQ(first.FieldOfView(), 70.0f);
    EXPECT_EQ(first.NearClip(), 1.01f);
    EXPECT_EQ(first.FarClip(), 5000.0f);
    EXPECT_EQ(first.Viewport().X, 10u);
    EXPECT_EQ(first.Viewport().Height, 600u);
    const D3DXMATRIX& a = first.ViewMatrix();
    const D3DXMATRIX& b = orbit.ViewMatrix();
    // The index walks the sixteen consecutive floats from _11 row by row, so a failure printed as
    // 12 means _41.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&a._11)[i], (&b._11)[i], 1e-4f) << i;
}

TEST(Camera, ViewMatrixHoldsTheNegatedPositionOnTheDefaultAxes)
{
    FirstPersonCamera camera(nullptr);
    camera.SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    const D3DXMATRIX& view = camera.ViewMatrix();
    // The fourth row holds minus the position projected on each camera axis. On the default axes
    // that is just the position negated.
    EXPECT_FLOAT_EQ(view._41, -1.0f);
    EXPECT_FLOAT_EQ(view._42, -2.0f);
    EXPECT_FLOAT_EQ(view._43, -3.0f);
    EXPECT_FLOAT_EQ(view._44, 1.0f);
    EXPECT_FLOAT_EQ(view._11, 1.0f);
    EXPECT_FLOAT_EQ(view._22, 1.0f);
    EXPECT_FLOAT_EQ(view._33, 1.0f);
}

TEST(Camera, ProjectionFollowsFieldOfViewAndAspect)
{
    FirstPersonCamera camera(nullptr);
    camera.SetViewport(0, 0, 800, 600, 1.01f, 5000.0f, nullptr);
    camera.SetFieldOfView(70.0f);
    const D3DXMATRIX& p = camera.ProjectionMatrix();
    // Half of the 70 degree field gives h = 1 / tan(35°), about 1.428, and the 4:3 aspect brings
    // _11 down to about 1.071. With q = 5000 / 4998.99, a point at z = 1.01 gets depth 0 and one
    // at z = 5000 gets depth 1 after the divide by w.
    float h = 1.0f / std::tan(35.0f * kDegreesToRadians);
    float q = 5000.0f / (5000.0f - 1.01f);
    EXPECT_NEAR(p._22, h, 1e-5f);
    EXPECT_NEAR(p._11, h / (800.0f / 600.0f), 1e-5f);
    EXPECT_NEAR(p._33, q, 1e-5f);
    EXPECT_FLOAT_EQ(p._34, 1.0f);
    EXPECT_NEAR(p._43, -1.01f * q, 1e-5f);
    EXPECT_FLOAT_EQ(p._44, 0.0f);
}

TEST(Camera, PitchTurnsLookAndUpAboutTheCameraRight)
{
    Player player;
    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    Camera* camera = player.camera;
    camera->Rotate(10.0f, 0.0f, 0.0f);
    float angle = 10.0f * kDegreesToRadians;
    ExpectNear(camera->Right(), D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    // Positive pitch looks down: at 10 degrees look is about (0, -0.174, 0.985) and up tips
    // forward to (0, 0.985, 0.174).
    ExpectNear(camera->Look(), D3DXVECTOR3(0.0f, -std::sin(angle), std::cos(angle)));
    ExpectNear(camera->Up(), D3DXVECTOR3(0.0f, std::cos(angle), std::sin(angle)));
}

TEST(Camera, RollSwingsTheEyeAboutThePlayersLookAxis)
{
    Player player;
    ASSERT_TRUE(player.SetCameraMode(FirstPerson));
    Camera* camera = player.camera;
    camera->SetPosition(D3DXVECTOR3(0.0f, 2.0f, 0.0f));
    camera->Rotate(0.0f, 0.0f, 15.0f);
    D3DXVECTOR3 p = camera->Position();
    // Still 2 units from the look axis through the player, in the plane across it.
    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 2.0f, 1e-4f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    // At 15 degrees the eye goes from (0, 2, 0) to a height of about 1.932 and 0.518 to the side.
    // The fabs leaves open to which side it swings.
    EXPECT_NEAR(std::atan2(std::fabs(p.x), p.y), 15.0f * kDegreesToRadians, 1e-4f);
}

TEST(Camera, OrbitCameraIgnoresMovesAndTurns)
{
    OrbitCamera camera(nullptr);
    camera.SetPosition(D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    camera.Move(D3DXVECTOR3(5.0f, 5.0f, 5.0f));
    camera.Rotate(10.0f, 20.0f, 30.0f);
    ExpectNear(camera.Position(), D3DXVECTOR3(1.0f, 2.0f, 3.0f));
    ExpectNear(camera.Look(), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
}

TEST(Camera, OrbitCameraGoesBehindThePlayerAndFacesIt)
{
    Player player;
    player.cameraOffset = D3DXVECTOR3(0.0f, 0.0f, -20.0f);
    OrbitCamera camera(nullptr);
    camera.AttachToPlayer(&player);
    // With a lag of 0 the eye covers all 20 units in this single update, small as the time step
    // is.
    camera.Update(0.016f, 0.0f);
    ExpectNear(camera.Position(), D3DXVECTOR3(0.0f, 0.0f, -20.0f));
    ExpectNear(camera.Look(), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
}

TEST(Camera, OrbitCameraLagCoversAShareOfTheDistance)
{
    struct Case {
        float timeScale;
        float lag;
        D3DXVECTOR3 start;
        float expectedZ;
    };
    // The expected share is timeScale / lag: 0.1 / 0.5 covers 0.2 of 20 units, while 1.0 / 0.5
    // would ask for 40 and is held to 20. In the last row a fifth of the remaining 0.005 would
    // stop at -19.996, which the tolerance would reject.
    const Case cases[] = {
        {0.1f, 0.5f, D3DXVECTOR3(0.0f, 0.0f, 0.0f), -4.0f},       // a fifth of 20
        {1.0f, 0.5f, D3DXVECTOR3(0.0f, 0.0f, 0.0f), -20.0f},      // the step never overshoots
        {0.1f, 0.5f, D3DXVECTOR3(0.0f, 0.0f, -19.995f), -20.0f},  // closer than 0.01: reached at once
    };
    for (const Case& c : cases) {
        // Each row gets its own player and camera, so no position carries over.
        Player player;
        player.cameraOffset = D3DXVECTOR3(0.0f, 0.0f, -20.0f);
        OrbitCamera camera(nullptr);
        camera.AttachToPlayer(&player);
        camera.SetPosition(c.start);
        camera.Update(c.timeScale, c.lag);
        EXPECT_NEAR(camera.Position().z, c.expectedZ, 1e-4f) << c.timeScale << " " << c.start.z;
    }
}
