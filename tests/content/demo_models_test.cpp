// The demo aircraft and windmill as the viewer will see them: loaded through the .x
// loader, posed by its animation controller and placed where the world puts them.
#include "tests/content/model_loading.h"

#include "tools/content/aircraft.h"
#include "tools/content/demo_world.h"
#include "tools/content/flight_path.h"
#include "tools/content/windmill.h"
#include "view/start_pose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>
#include <string>

namespace {

// The viewer opens 400 x 400 with a 70 degree field: the start view reaches
// tan(35 degrees) either way; a little is kept back so the model is wholly inside.
const float kViewReach = std::tan(D3DXToRadian(kStartFieldOfView / 2.0f)) * 0.9f;

StartViewPoint FromStart(const D3DXVECTOR3& p) { return SeenFromTheStart(kStartPosition, kStartYaw, kStartPitch, p); }

bool InStartView(const D3DXVECTOR3& p)
{
    StartViewPoint v = FromStart(p);
    return v.ahead > kNearPlane && std::fabs(v.right) < kViewReach && std::fabs(v.up) < kViewReach;
}

float Runway() { return demo::AirfieldMatrix()[13]; }

class DemoAircraft : public ::testing::Test {
protected:
    static void SetUpTestSuite() { model = std::make_unique<LoadedModel>(demo::AircraftXFile()); }
    static void TearDownTestSuite() { model.reset(); }
    void SetUp() override
    {
        ASSERT_EQ(model->result, S_OK);
        ASSERT_NE(model->controller, nullptr);
    }

    // The point between the main wheels, and the aircraft's axes, in the world.
    D3DXMATRIX AircraftAt(double seconds)
    {
        model->Pose(seconds);
        return model->World(demo::kAircraftFrame, placement);
    }
    D3DXVECTOR3 PositionAt(double seconds) { return Translation(AircraftAt(seconds)); }

    static std::unique_ptr<LoadedModel> model;
    const D3DXMATRIX placement = ToMatrix(demo::ModelPlacements()[0].matrix);
    const double loop = demo::FlightLoopSeconds();
};

std::unique_ptr<LoadedModel> DemoAircraft::model;

TEST_F(DemoAircraft, IsMadeOfTexturedPartsWithOneLoopingSetOfTwentySecondsOrMore)
{
    for (const char* part : {"Fuselage", "Wings", "Tail", "Propeller", "Wheel_Left", "Wheel_Right", "Wheel_Nose"}) {
        D3DXFRAME* frame = D3DXFrameFind(model->root, part);
        ASSERT_NE(frame, nullptr) << part;
        ASSERT_NE(frame->pMeshContainer, nullptr) << part;
        EXPECT_GT(frame->pMeshContainer->MeshData.pMesh->GetNumFaces(), 40u) << part;
        EXPECT_GE(frame->pMeshContainer->NumMaterials, 1u) << part;
    }
    // Every part hangs below the frame the set moves.
    D3DXFRAME* aircraft = D3DXFrameFind(model->root, demo::kAircraftFrame);
    ASSERT_NE(aircraft, nullptr);
    EXPECT_NE(D3DXFrameFind(aircraft, "Propeller"), nullptr);
    EXPECT_NE(D3DXFrameFind(aircraft, "Wheel_Nose"), nullptr);
    auto* fuselage = static_cast<RecordedContainer*>(D3DXFrameFind(model->root, "Fuselage")->pMeshContainer);
    EXPECT_EQ(fuselage->textureNames[0], demo::kAircraftTexture);

    ASSERT_EQ(model->controller->GetNumAnimationSets(), 1u);
    ID3DXAnimationSet* set = nullptr;
    ASSERT_EQ(model->controller->GetAnimationSetByName("Cutscene_01", &set), S_OK);
    EXPECT_GE(set->GetPeriod(), 20.0);
    EXPECT_NEAR(set->GetPeriod(), loop, 1e-6);
    EXPECT_NEAR(set->GetPeriodicPosition(loop + 3.0), 3.0, 1e-5);  // it loops
    ID3DXKeyframedAnimationSet* keyframed = nullptr;
    ASSERT_EQ(set->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyframed)), S_OK);
    EXPECT_DOUBLE_EQ(keyframed->GetSourceTicksPerSecond(), double(demo::kModelTicksPerSecond));
    keyframed->Release();
    set->Release();
}

TEST_F(DemoAircraft, WaitsOnTheRunwayInTheStartViewAndIsAirborneByFiveSeconds)
{
    D3DXVECTOR3 start = PositionAt(0.0);
    EXPECT_NEAR(start.y, Runway(), 0.01);
    EXPECT_TRUE(InStartView(start));
    EXPECT_TRUE(InStartView(start + D3DXVECTOR3(0, 3.5f, 0)));  // the top of the fin too
    float distance = FromStart(start).ahead;
    EXPECT_GT(distance, 25.0f);
    EXPECT_LT(distance, 80.0f);
    // Still on its brakes while the engine runs up, then rolling along the runway.
    D3DXVECTOR3 held = PositionAt(demo::kRunUpSeconds * 0.9);
    EXPECT_LT(Distance(held, start), 0.01f);
    D3DXVECTOR3 rolling = PositionAt(3.0);
    EXPECT_NEAR(rolling.y, Runway(), 0.01);
    EXPECT_GT(FromStart(rolling).ahead, distance + 5.0f);

    EXPECT_GT(PositionAt(5.0).y, Runway() + 0.3f);
    D3DXVECTOR3 climbing = PositionAt(10.0);
    EXPECT_GT(climbing.y, Runway() + 10.0f);
    EXPECT_TRUE(InStartView(climbing));
}

TEST_F(DemoAircraft, FliesNoseFirstAndBanksIntoItsTurns)
{
    // The direction of travel on the ground, or nothing while (nearly) standing.
    auto heading = [&](double t, D3DXVECTOR3& d) {
        d = PositionAt(t + 0.05) - PositionAt(t - 0.05);
        d.y = 0.0f;
        if (D3DXVec3Length(&d) < 0.3f)
            return false;
        D3DXVec3Normalize(&d, &d);
        return true;
    };
    // Seen from above, turning right swings the heading from +z towards +x.
    auto turn = [](const D3DXVECTOR3& from, const D3DXVECTOR3& to) { return from.z * to.x - from.x * to.z; };

    int rightTurns = 0, leftTurns = 0;
    for (double t = 2.0; t < loop - 2.0; t += 0.5) {
        D3DXVECTOR3 before, now, after;
        if (!heading(t - 1.0, before) || !heading(t, now) || !heading(t + 1.0, after))
            continue;
        D3DXMATRIX pose = AircraftAt(t);
        D3DXVECTOR3 nose = Row(pose, 2);
        nose.y = 0.0f;
        D3DXVec3Normalize(&nose, &nose);
        EXPECT_GT(D3DXVec3Dot(&nose, &now), std::cos(D3DXToRadian(3.0f))) << "at " << t << " s";

        // Well into a turn, in the air: the wing on the inside of the turn is down.
        float height = Translation(pose).y - Runway();
        float rightWingUp = Row(pose, 0).y;
        float first = turn(before, now), second = turn(now, after);
        if (height > 8.0f && first > 0.2f && second > 0.2f) {
            EXPECT_LT(rightWingUp, -0.3f) << "right turn at " << t << " s";
            ++rightTurns;
        }
        if (height > 8.0f && first < -0.2f && second < -0.2f) {
            EXPECT_GT(rightWingUp, 0.3f) << "left turn at " << t << " s";
            ++leftTurns;
        }
    }
    EXPECT_GT(rightTurns, 0);
    EXPECT_GT(leftTurns, 0);
}

TEST_F(DemoAircraft, StaysAboveTheGroundInTheStartViewWithoutJumpsRoundTheLoop)
{
    const double step = 1.0 / 30.0;
    D3DXVECTOR3 previous = PositionAt(loop - step);
    for (double t = 0.0; t <= loop + 0.5 * step; t += step) {
        D3DXMATRIX pose = AircraftAt(t);
        D3DXVECTOR3 p = Translation(pose);
        EXPECT_GE(p.y, std::max(Runway(), demo::GroundHeight(p.x, p.z)) - 0.02f) << "at " << t << " s";
        EXPECT_TRUE(InStartView(p)) << "at " << t << " s";
        // No step longer than the fastest flight makes in a frame, across the seam too.
        EXPECT_LT(Distance(p, previous), 35.0f * float(step)) << "at " << t << " s";
        previous = p;
    }
}

TEST_F(DemoAircraft, EndsTheLoopInItsStartPose)
{
    for (const char* frame : {demo::kAircraftFrame, demo::kPropellerFrame, "Wheel_Left", "Wheel_Nose"}) {
        model->Pose(0.0);
        D3DXMATRIX first = model->World(frame, placement);
        model->Pose(loop - 1e-5);
        D3DXMATRIX last = model->World(frame, placement);
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&first.m[0][0])[i], (&last.m[0][0])[i], 2e-3) << frame << " element " << i;
    }
}

TEST_F(DemoAircraft, PropellerTurnsAboutItsHubThroughoutTheLoop)
{
    D3DXFRAME* propeller = D3DXFrameFind(model->root, demo::kPropellerFrame);
    ASSERT_NE(propeller, nullptr);
    model->Pose(0.0);
    const D3DXVECTOR3 hub = Translation(propeller->TransformationMatrix);
    EXPECT_GT(hub.z, 2.0f);  // at the nose
    float previous = 0.0f;
    for (double t = 0.0; t < loop; t += 1.0 / 60.0) {
        model->Pose(t);
        const D3DXMATRIX& m = propeller->TransformationMatrix;
        EXPECT_LT(Distance(Translation(m), hub), 1e-4f);
        EXPECT_NEAR(m.m[2][2], 1.0f, 1e-4) << "the axis stays along the aircraft";
        float angle = std::atan2(m.m[0][1], m.m[0][0]);
        if (t > 0.0) {
            float turned = std::fabs(std::remainder(angle - previous, 2.0f * D3DX_PI));
            EXPECT_GT(turned, D3DXToRadian(5.0f)) << "at " << t << " s";
        }
        previous = angle;
    }
}

// Keys are interpolated the short way round: a key that turned its frame half a turn
// or more from the one before would play backwards or snap.
TEST_F(DemoAircraft, NoRotationKeyTurnsItsFrameNearlyHalfATurn)
{
    ID3DXAnimationSet* set = nullptr;
    ASSERT_EQ(model->controller->GetAnimationSet(0, &set), S_OK);
    ID3DXKeyframedAnimationSet* keyframed = nullptr;
    ASSERT_EQ(set->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&keyframed)), S_OK);
    set->Release();
    ASSERT_EQ(keyframed->GetNumAnimations(), 5u);  // the aircraft, its propeller, three wheels
    for (UINT a = 0; a < keyframed->GetNumAnimations(); ++a) {
        std::vector<D3DXKEY_QUATERNION> keys(keyframed->GetNumRotationKeys(a));
        ASSERT_FALSE(keys.empty());
        ASSERT_EQ(keyframed->GetRotationKeys(a, keys.data()), S_OK);
        for (size_t k = 1; k < keys.size(); ++k) {
            float cosine = std::fabs(D3DXQuaternionDot(&keys[k - 1].Value, &keys[k].Value));
            EXPECT_GT(cosine, std::cos(D3DXToRadian(120.0f) / 2.0f)) << "animation " << a << " key " << k;
        }
    }
    keyframed->Release();
}

// The wheels roll while the aircraft runs along the runway and rest while it stands.
TEST_F(DemoAircraft, WheelsRollOnlyWhileItRolls)
{
    D3DXFRAME* wheel = D3DXFrameFind(model->root, "Wheel_Left");
    ASSERT_NE(wheel, nullptr);
    auto angle = [&](double t) {
        model->Pose(t);
        return std::atan2(wheel->TransformationMatrix.m[1][2], wheel->TransformationMatrix.m[1][1]);
    };
    EXPECT_NEAR(angle(0.0), angle(demo::kRunUpSeconds * 0.9), 1e-4);  // on the brakes
    // Rolling forward, the top of the wheel moves forward (+z).
    float before = angle(2.0), after = angle(2.0 + 1.0 / 60.0);
    EXPECT_GT(std::remainder(after - before, 2.0f * D3DX_PI), D3DXToRadian(5.0f));
    EXPECT_NEAR(angle(12.0), angle(20.0), 1e-4);  // in the air
}

TEST(DemoWindmill, SailsTurnRoundTheirHubOnceAPeriod)
{
    LoadedModel model(demo::WindmillXFile());
    ASSERT_EQ(model.result, S_OK);
    ASSERT_NE(model.controller, nullptr);
    ID3DXAnimationSet* set = nullptr;
    ASSERT_EQ(model.controller->GetAnimationSetByName(demo::kWindmillSetName, &set), S_OK);
    EXPECT_NEAR(set->GetPeriod(), demo::kWindmillTurnSeconds, 1e-6);
    set->Release();

    D3DXFRAME* sails = D3DXFrameFind(model.root, demo::kSailsFrame);
    ASSERT_NE(sails, nullptr);
    model.Pose(0.0);
    D3DXMATRIX first = sails->TransformationMatrix;
    const float quarter = float(demo::kWindmillTurnSeconds) / 4.0f;
    for (int i = 1; i <= 4; ++i) {
        model.Pose(quarter * float(i) - 0.5 * quarter);
        const D3DXMATRIX& m = sails->TransformationMatrix;
        EXPECT_LT(Distance(Translation(m), Translation(first)), 1e-4f);
        // An eighth, three eighths ... of a turn: never the pose it started in.
        float angle = std::atan2(m.m[0][1], m.m[0][0]);
        EXPECT_NEAR(std::fabs(std::remainder(angle, 2.0f * D3DX_PI)), D3DX_PI * (i == 1 || i == 4 ? 0.25f : 0.75f),
                    1e-3)
            << i;
    }
    model.Pose(demo::kWindmillTurnSeconds - 1e-4);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&first.m[0][0])[i], (&sails->TransformationMatrix.m[0][0])[i], 1e-3) << i;
}

// Where the world's trees stand: the first vertex of each trunk strip.
std::vector<D3DXVECTOR3> TreeFeet()
{
    std::vector<D3DXVECTOR3> feet;
    for (const demo::Mesh& mesh : demo::BuildDemoWorld(false).meshes)
        if (mesh.name == "Trees")
            for (const demo::Surface& surface : mesh.surfaces)
                if (surface.primitive == demo::TriangleStrip) {
                    const demo::Vec3& p = surface.vertices[1].position;
                    feet.emplace_back(p.x, p.y, p.z);
                }
    return feet;
}

// Each windmill stands on the ground in the start view, away from the aircraft's
// circuit, with its sails towards the start.
TEST(DemoWorldModels, WindmillsStandInTheStartViewClearOfTheCircuit)
{
    ASSERT_GT(TreeFeet().size(), 20u);
    std::vector<demo::ModelPlacement> placements = demo::ModelPlacements();
    ASSERT_EQ(placements.size(), 4u);
    EXPECT_EQ(placements[0].file, "AnimLandscape.x");
    D3DXMATRIX airfield = ToMatrix(demo::AirfieldMatrix());
    for (size_t i = 1; i < placements.size(); ++i) {
        EXPECT_EQ(placements[i].file, "Windmill.x");
        D3DXMATRIX m = ToMatrix(placements[i].matrix);
        D3DXVECTOR3 foot = Translation(m);
        EXPECT_NEAR(foot.y, demo::GroundHeight(foot.x, foot.z), 0.01f) << i;
        EXPECT_TRUE(InStartView(foot)) << i;
        EXPECT_TRUE(InStartView(foot + D3DXVECTOR3(0, 17.0f, 0))) << i;
        D3DXVECTOR3 toStart = kStartPosition - foot, front = Row(m, 2);
        toStart.y = 0.0f;
        D3DXVec3Normalize(&toStart, &toStart);
        EXPECT_GT(D3DXVec3Dot(&front, &toStart), 0.5f) << i;
        for (const D3DXVECTOR3& tree : TreeFeet())
            EXPECT_GT(std::hypot(tree.x - foot.x, tree.z - foot.z), 12.0f) << "windmill " << i;
        for (double t = 0.0; t < demo::FlightLoopSeconds(); t += 0.25) {
            demo::FlightPose pose = demo::FlightPoseAt(float(t));
            D3DXVECTOR3 local(pose.position.x, pose.position.y, pose.position.z), p;
            D3DXVec3TransformCoord(&p, &local, &airfield);
            EXPECT_GT(std::hypot(p.x - foot.x, p.z - foot.z), 40.0f) << "windmill " << i << " at " << t << " s";
        }
    }
}

}  // namespace
