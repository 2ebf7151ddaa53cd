#include "tools/content/windmill.h"

#include "tools/content/aircraft.h"
#include "tools/content/model_keys.h"
#include "tools/content/model_mesh.h"

#include <cmath>

namespace demo {
namespace {

const Vec3 kRight = {1, 0, 0}, kUp = {0, 1, 0}, kForward = {0, 0, 1};
constexpr float kTowerTop = 8.5f;
constexpr Vec3 kHub = {0.0f, 9.7f, 2.75f};
constexpr float kSailLength = 7.0f;

// The texture atlas (see WindmillImage): the tower's plaster in the top half, the
// cap's boards in the next quarter, the sails' lattice in the last.
constexpr UvRect kTowerUv = {0.0f, 0.0f, 1.0f, 0.5f};
constexpr UvRect kCapUv = {0.0f, 0.5f, 1.0f, 0.75f};
constexpr UvRect kSailUv = {0.0f, 0.75f, 1.0f, 1.0f};

xwriter::XMaterialDesc Textured(const char* name)
{
    xwriter::XMaterialDesc m;
    m.name = name;
    m.power = 10.0f;
    for (float& s : m.specular)
        s = 0.1f;
    m.texture = kWindmillTexture;
    return m;
}

xwriter::XMeshDesc Tower()
{
    PartMesh mesh("TowerMesh");
    // Eight flat sides, narrowing upwards, the foot a little below the ground. The
    // rings start half a side round from +z, so a flat side faces the front.
    const float half = kPi / 8.0f;
    const Vec3 right = {std::cos(half), 0.0f, -std::sin(half)}, front = {std::sin(half), 0.0f, std::cos(half)};
    std::vector<Ring> rings = {
        EllipseRing({0.0f, -0.6f, 0.0f}, right, front, 3.2f, 3.2f, 8, 2.0f, 0.0f),
        EllipseRing({0.0f, kTowerTop, 0.0f}, right, front, 2.1f, 2.1f, 8, 2.0f, 1.0f),
    };
    TubeStyle walls;
    walls.smooth = false;
    walls.uv = kTowerUv;
    walls.capLast = true;
    mesh.Tube(rings, walls);
    return mesh.Finish({Textured("Plaster")});
}

xwriter::XMeshDesc Cap()
{
    PartMesh mesh("CapMesh");
    // A boat-shaped cap: a pointed arch from the back to the front of the tower top.
    const std::vector<std::array<float, 2>> arch = {{-1.0f, 0.0f}, {-0.95f, 0.55f}, {-0.6f, 1.05f}, {0.0f, 1.45f},
                                                    {0.6f, 1.05f}, {0.95f, 0.55f},  {1.0f, 0.0f}};
    std::vector<Ring> rings;
    const float ends[][3] = {{-2.7f, 0.7f, 0.0f}, {-1.6f, 1.0f, 0.25f}, {1.6f, 1.0f, 0.75f}, {2.6f, 0.85f, 1.0f}};
    for (const auto& e : ends)
        rings.push_back(OutlineRing({0.0f, kTowerTop - 0.1f, e[0]}, kRight, kUp, arch, 2.3f * e[1], e[2]));
    for (Ring& ring : rings)
        ring.centre.y += 0.9f;  // the axis of the arch, for the normals
    TubeStyle boards;
    boards.smooth = false;
    boards.uv = kCapUv;
    boards.capFirst = boards.capLast = true;
    mesh.Tube(rings, boards);
    return mesh.Finish({Textured("Boards")});
}

// A square beam between two points.
void Beam(PartMesh& mesh, Vec3 from, Vec3 to, float half, Vec3 side, UvRect uv)
{
    Vec3 along = Normalize(Sub(to, from));
    Vec3 up = Normalize(Cross(side, along));
    TubeStyle style;
    style.smooth = false;
    style.uv = uv;
    style.capFirst = style.capLast = true;
    mesh.Tube(
        {EllipseRing(from, side, up, half, half, 4, 2.0f, 0.0f), EllipseRing(to, side, up, half, half, 4, 2.0f, 1.0f)},
        style);
}

// Around the windshaft's end; the sails turn about +z.
xwriter::XMeshDesc Sails()
{
    PartMesh mesh("SailsMesh");
    Beam(mesh, {0.0f, 0.0f, -0.6f}, {0.0f, 0.0f, 0.35f}, 0.3f, kRight, {0.0f, 0.5f, 0.2f, 0.6f});
    for (int arm = 0; arm < 4; ++arm) {
        float angle = 0.5f * kPi * float(arm);
        Vec3 out = {std::cos(angle), std::sin(angle), 0.0f};
        Vec3 across = Cross(kForward, out);
        Beam(mesh, {0.0f, 0.0f, 0.2f}, Add(Scale(out, kSailLength), Scale(kForward, 0.2f)), 0.09f, across,
             {0.0f, 0.5f, 0.2f, 0.6f});
        // The lattice beside the stock, on the side that trails as the sails turn.
        Vec3 middle = Add(Scale(across, -0.95f), Scale(kForward, 0.12f));
        Beam(mesh, Add(middle, Scale(out, 1.3f)), Add(middle, Scale(out, kSailLength - 0.1f)), 0.8f, across, kSailUv);
    }
    return mesh.Finish({Textured("Sailcloth")});
}

}  // namespace

std::string WindmillXFile()
{
    xwriter::XWriter w(xwriter::XFormat::Text);
    w.StandardTemplates();
    xwriter::WriteTicksPerSecond(w, kModelTicksPerSecond);
    w.Begin("Frame", "Windmill");
    xwriter::WriteFrameTransform(w, IdentityMatrix().data());
    WritePartFrame(w, "Tower", IdentityMatrix(), Tower());
    WritePartFrame(w, "Cap", IdentityMatrix(), Cap());
    WritePartFrame(w, kSailsFrame, TranslationMatrix(kHub), Sails());
    w.End();

    // Sixteen keys a turn: each a sixteenth of a revolution, far from the half turn at
    // which interpolation could not tell which way round to go. Counter-clockwise seen
    // from the front, as such mills turn.
    xwriter::XAnimationDesc sails;
    sails.frame = kSailsFrame;
    const int keys = 16;
    for (int i = 0; i <= keys; ++i) {
        auto tick = std::uint32_t(std::lround(kWindmillTurnSeconds * float(kModelTicksPerSecond) * float(i) / keys));
        AppendRotationKey(sails.rotation, tick, YawPitchRollKey(0.0f, 0.0f, -2.0f * kPi * float(i) / keys));
    }
    sails.position.push_back({0, {kHub.x, kHub.y, kHub.z}});
    xwriter::XAnimationSetDesc set;
    set.name = kWindmillSetName;
    set.animations = {sails};
    xwriter::WriteAnimationSet(w, set);
    return w.Finish();
}

bool WriteWindmill(const std::string& path) { return WriteBytes(path, WindmillXFile()); }

}  // namespace demo
