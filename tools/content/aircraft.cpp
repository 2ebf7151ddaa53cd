#include "tools/content/aircraft.h"

#include "tools/content/demo_world.h"
#include "tools/content/flight_path.h"
#include "tools/content/model_mesh.h"
#include "tools/content/model_keys.h"

#include <cmath>
#include <functional>
#include <vector>

namespace demo {
namespace {

using xwriter::XMaterialDesc;

// Where the parts sit, in metres from the point between the main wheels: nose along
// +z, right wing along +x. The airframe is drawn a quarter larger than these figures
// (a frame of its own scales it), so that it shows from the start across the circuit.
constexpr float kAirframeScale = 1.25f;
constexpr Vec3 kPropellerHub = {0.0f, 1.55f, 3.1f};
constexpr Vec3 kLeftWheel = {-1.2f, 0.32f, 0.0f};
constexpr Vec3 kRightWheel = {1.2f, 0.32f, 0.0f};
constexpr Vec3 kNoseWheel = {0.0f, 0.24f, 2.4f};
constexpr float kMainWheelRadius = 0.32f;
constexpr float kNoseWheelRadius = 0.24f;

const Vec3 kRight = {1, 0, 0}, kUp = {0, 1, 0}, kForward = {0, 0, 1};

// The texture is an atlas (see AircraftImage): the fuselage wraps its top half, the
// wings the next quarter, the tailplane and the fin an eighth each.
constexpr UvRect kFuselageUv = {0.0f, 0.0f, 1.0f, 0.5f};
constexpr UvRect kWingUv = {0.0f, 0.5f, 1.0f, 0.75f};
constexpr UvRect kStabiliserUv = {0.0f, 0.75f, 1.0f, 0.875f};
constexpr UvRect kFinUv = {0.0f, 0.875f, 1.0f, 1.0f};

XMaterialDesc Material(const char* name, std::array<float, 3> colour, float power, float specular,
                       const char* texture = "")
{
    XMaterialDesc m;
    m.name = name;
    m.diffuse[0] = colour[0];
    m.diffuse[1] = colour[1];
    m.diffuse[2] = colour[2];
    m.diffuse[3] = 1.0f;
    m.power = power;
    for (float& s : m.specular)
        s = specular;
    m.texture = texture;
    return m;
}

XMaterialDesc Livery() { return Material("Livery", {1.0f, 1.0f, 1.0f}, 30.0f, 0.45f, kAircraftTexture); }
XMaterialDesc Metal() { return Material("Metal", {0.42f, 0.43f, 0.46f}, 40.0f, 0.6f); }
XMaterialDesc SpinnerRed() { return Material("Spinner", {0.78f, 0.1f, 0.08f}, 50.0f, 0.7f); }
XMaterialDesc BladeTip() { return Material("Tip", {0.95f, 0.78f, 0.1f}, 20.0f, 0.3f); }
XMaterialDesc Rubber() { return Material("Rubber", {0.07f, 0.07f, 0.07f}, 8.0f, 0.08f); }
XMaterialDesc Hub() { return Material("Hub", {0.7f, 0.7f, 0.72f}, 40.0f, 0.6f); }

// A wing section, in chords from the middle of the chord: leading edge forward (+),
// rounded on top, almost flat underneath.
const std::vector<std::array<float, 2>>& WingSection()
{
    static const std::vector<std::array<float, 2>> outline = {
        {0.5f, 0.0f},  {0.42f, 0.06f},   {0.25f, 0.095f}, {0.0f, 0.085f},  {-0.25f, 0.05f},
        {-0.5f, 0.0f}, {-0.25f, -0.02f}, {0.0f, -0.03f},  {0.25f, -0.03f}, {0.42f, -0.02f},
    };
    return outline;
}

// A thin symmetric section for the tail surfaces and the blades.
const std::vector<std::array<float, 2>>& ThinSection()
{
    static const std::vector<std::array<float, 2>> outline = {
        {0.5f, 0.0f},  {0.4f, 0.045f},   {0.2f, 0.06f},  {0.0f, 0.05f},  {-0.25f, 0.03f},
        {-0.5f, 0.0f}, {-0.25f, -0.03f}, {0.0f, -0.05f}, {0.2f, -0.06f}, {0.4f, -0.045f},
    };
    return outline;
}

// A thin round rod between two points (struts, gear legs).
void Rod(PartMesh& mesh, Vec3 from, Vec3 to, float radius, std::uint32_t material)
{
    Vec3 along = Normalize(Sub(to, from));
    Vec3 side = Normalize(Cross(along, std::fabs(along.y) > 0.9f ? kForward : kUp));
    Vec3 up = Cross(side, along);
    TubeStyle style;
    style.material = material;
    style.capFirst = style.capLast = true;
    mesh.Tube(
        {EllipseRing(from, side, up, radius, radius, 6), EllipseRing(to, side, up, radius, radius, 6, 2.0f, 1.0f)},
        style);
}

xwriter::XMeshDesc Fuselage()
{
    struct Station {
        float z, y, halfWidth, halfHeight, squareness;
    };
    // From the cowling behind the spinner back to the tail cone.
    const Station stations[] = {
        {3.05f, 1.55f, 0.30f, 0.30f, 2.0f}, {2.7f, 1.58f, 0.52f, 0.52f, 2.2f},  {2.0f, 1.62f, 0.60f, 0.62f, 2.5f},
        {1.4f, 1.70f, 0.62f, 0.72f, 2.8f},  {0.6f, 1.75f, 0.62f, 0.78f, 3.0f},  {-0.6f, 1.75f, 0.60f, 0.76f, 3.0f},
        {-1.6f, 1.80f, 0.50f, 0.60f, 2.6f}, {-3.0f, 1.95f, 0.34f, 0.42f, 2.3f}, {-4.4f, 2.05f, 0.18f, 0.26f, 2.1f},
        {-5.3f, 2.10f, 0.07f, 0.12f, 2.0f},
    };
    const float length = stations[0].z - stations[9].z;
    std::vector<Ring> rings;
    for (const Station& st : stations)
        rings.push_back(EllipseRing({0.0f, st.y, st.z}, kRight, kUp, st.halfWidth, st.halfHeight, 20, st.squareness,
                                    (stations[0].z - st.z) / length));
    PartMesh mesh("FuselageMesh");
    TubeStyle skin;
    skin.material = 0;
    skin.uv = kFuselageUv;
    skin.capFirst = skin.capLast = true;
    mesh.Tube(rings, skin);

    // Landing gear: legs from the cabin floor out to the main axles, and the nose leg.
    for (Vec3 wheel : {kLeftWheel, kRightWheel}) {
        Vec3 root = {wheel.x * 0.35f, 1.05f, 0.1f};
        Rod(mesh, root, wheel, 0.05f, 1);
    }
    Rod(mesh, {0.0f, 1.1f, 2.3f}, kNoseWheel, 0.045f, 1);
    return mesh.Finish({Livery(), Metal()});
}

// A lifting surface through `sections` (centre x, y, z, chord, u).
void Surface(PartMesh& mesh, const std::vector<std::array<float, 5>>& sections, Vec3 chordAxis, Vec3 thicknessAxis,
             const std::vector<std::array<float, 2>>& outline, UvRect uv)
{
    std::vector<Ring> rings;
    for (const auto& s : sections)
        rings.push_back(OutlineRing({s[0], s[1], s[2]}, chordAxis, thicknessAxis, outline, s[3], s[4]));
    TubeStyle style;
    style.material = 0;
    style.uv = uv;
    style.capFirst = style.capLast = true;
    mesh.Tube(rings, style);
}

xwriter::XMeshDesc Wings()
{
    PartMesh mesh("WingsMesh");
    // Tapered towards the tips, with a little dihedral; the centre sits on the cabin roof.
    const float dihedral = 0.03f;
    std::vector<std::array<float, 5>> sections;
    for (float x : {-6.0f, -2.5f, 0.0f, 2.5f, 6.0f}) {
        float taper = std::fabs(x) < 2.5f ? 1.0f : 1.0f - 0.25f * (std::fabs(x) - 2.5f) / 3.5f;
        float chord = 1.7f * taper;
        sections.push_back(
            {x, 2.62f + std::fabs(x) * dihedral, 0.1f + (1.7f - chord) * 0.15f, chord, (x + 6.0f) / 12.0f});
    }
    Surface(mesh, sections, kForward, kUp, WingSection(), kWingUv);
    for (float side : {-1.0f, 1.0f})
        Rod(mesh, {side * 0.55f, 1.15f, 0.3f}, {side * 2.8f, 2.5f + 2.8f * dihedral, 0.3f}, 0.04f, 1);
    return mesh.Finish({Livery(), Metal()});
}

xwriter::XMeshDesc Tail()
{
    PartMesh mesh("TailMesh");
    std::vector<std::array<float, 5>> stabiliser;
    for (float x : {-2.0f, 0.0f, 2.0f}) {
        float chord = 1.1f - 0.2f * std::fabs(x);
        stabiliser.push_back({x, 2.1f, -4.75f - (1.1f - chord) * 0.3f, chord, (x + 2.0f) / 8.0f});
    }
    Surface(mesh, stabiliser, kForward, kUp, ThinSection(), kStabiliserUv);
    // The fin rises from the tail cone and sweeps back.
    std::vector<Ring> fin;
    const float rootY = 2.05f, tipY = 3.45f;
    for (int i = 0; i <= 2; ++i) {
        float t = float(i) / 2.0f;
        float chord = 1.5f - 0.7f * t;
        Vec3 centre = {0.0f, rootY + (tipY - rootY) * t, -4.55f - 0.55f * t};
        fin.push_back(OutlineRing(centre, kForward, kRight, ThinSection(), chord, t));
    }
    TubeStyle style;
    style.material = 0;
    style.uv = kFinUv;
    style.capLast = true;
    mesh.Tube(fin, style);
    return mesh.Finish({Livery()});
}

// Around the propeller's own origin; it turns about +z.
xwriter::XMeshDesc Propeller()
{
    PartMesh mesh("PropellerMesh");
    const float spinner[][2] = {{0.0f, 0.3f}, {0.15f, 0.27f}, {0.3f, 0.18f}, {0.42f, 0.07f}, {0.47f, 0.01f}};
    std::vector<Ring> rings;
    for (const auto& s : spinner)
        rings.push_back(EllipseRing({0.0f, 0.0f, s[0]}, kRight, kUp, s[1], s[1], 16));
    TubeStyle cone;
    cone.material = 0;
    cone.capFirst = cone.capLast = true;
    mesh.Tube(rings, cone);

    for (int blade = 0; blade < 3; ++blade) {
        float angle = 2.0f * kPi * float(blade) / 3.0f;
        Vec3 out = {std::sin(angle), std::cos(angle), 0.0f};
        Vec3 tangent = Cross(kForward, out);
        auto section = [&](float r) {
            float t = (r - 0.15f) / 0.83f;
            float twist = 0.52f - 0.32f * t;  // steeper near the hub
            float chord = 0.17f - 0.07f * t * t;
            Vec3 chordAxis = Add(Scale(tangent, std::cos(twist)), Scale(kForward, std::sin(twist)));
            Vec3 thickness = Cross(chordAxis, out);
            return OutlineRing(Add(Scale(out, r), Scale(kForward, 0.12f)), chordAxis, thickness, ThinSection(), chord);
        };
        TubeStyle metal;
        metal.material = 1;
        mesh.Tube({section(0.15f), section(0.5f), section(0.85f)}, metal);
        TubeStyle tip;
        tip.material = 2;
        tip.capLast = true;
        mesh.Tube({section(0.85f), section(0.98f)}, tip);
    }
    return mesh.Finish({SpinnerRed(), Metal(), BladeTip()});
}

// Around the axle, which runs along x.
xwriter::XMeshDesc Wheel(const std::string& name, float radius)
{
    PartMesh mesh(name);
    const float profile[][2] = {{-0.1f, 0.68f}, {-0.11f, 0.85f}, {-0.08f, 1.0f},
                                {0.08f, 1.0f},  {0.11f, 0.85f},  {0.1f, 0.68f}};
    std::vector<Ring> rings;
    for (const auto& p : profile)
        rings.push_back(
            EllipseRing({p[0] * radius / 0.32f, 0.0f, 0.0f}, kForward, kUp, p[1] * radius, p[1] * radius, 14));
    TubeStyle tyre;
    tyre.material = 0;
    mesh.Tube(rings, tyre);
    mesh.Polygon(rings.front().points, Scale(kRight, -1.0f), 1, {});
    mesh.Polygon(rings.back().points, kRight, 1, {});
    return mesh.Finish({Rubber(), Hub()});
}

// The circuit in the world's own coordinates, so that the model opened on its own
// shows the aircraft where the world puts it: ahead of the start view. The airfield's
// frame differs from the world's by a turn about +y and a shift.
FlightPose WorldPose(float seconds)
{
    FlightPose pose = FlightPoseAt(seconds);
    const std::array<float, 16> m = AirfieldMatrix();
    Vec3 p = pose.position;
    pose.position = {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
                     p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
    pose.heading += std::atan2(m[8], m[10]);
    return pose;
}

// Turns of a spinning part every `step` ticks over the loop, at `rate(t)` turns a
// second, rounded to whole turns so that the last key is the first.
std::vector<float> Revolutions(float loop, std::uint32_t step, const std::function<float(float)>& rate)
{
    std::vector<float> revolutions = {0.0f};
    const auto last = std::uint32_t(std::lround(loop * float(kModelTicksPerSecond)));
    const float dt = float(step) / float(kModelTicksPerSecond);
    for (std::uint32_t tick = step; tick <= last; tick += step)
        revolutions.push_back(revolutions.back() + rate(float(tick) / float(kModelTicksPerSecond) - 0.5f * dt) * dt);
    float whole = std::round(revolutions.back());
    float scale = revolutions.back() > 0.0f ? whole / revolutions.back() : 0.0f;
    for (float& r : revolutions)
        r *= scale;
    return revolutions;
}

// Rotation keys for a part turning about its own axis at `offset` in its parent. A key
// whose neighbours stand where it stands is left out: the part rests between them.
xwriter::XAnimationDesc Spin(const char* frame, Vec3 offset, std::uint32_t step, const std::vector<float>& revolutions,
                             const std::function<std::array<float, 4>(float)>& key)
{
    xwriter::XAnimationDesc spin;
    spin.frame = frame;
    for (std::size_t i = 0; i < revolutions.size(); ++i) {
        bool resting = i > 0 && i + 1 < revolutions.size() && revolutions[i - 1] == revolutions[i] &&
                       revolutions[i + 1] == revolutions[i];
        if (!resting)
            AppendRotationKey(spin.rotation, std::uint32_t(i) * step, key(2.0f * kPi * revolutions[i]));
    }
    spin.position.push_back({0, {offset.x, offset.y, offset.z}});
    return spin;
}

// The set: the whole aircraft along the circuit ten times a second; the propeller (at
// most six turns a second) thirty times and the wheels (up to fourteen) sixty times a
// second, so that no key turns them half a turn from the last.
xwriter::XAnimationSetDesc CutsceneSet()
{
    const float loop = FlightLoopSeconds();
    xwriter::XAnimationDesc aircraft;
    aircraft.frame = kAircraftFrame;
    for (std::uint32_t tick = 0;; tick += kModelTicksPerSecond / 10) {
        float t = std::min(loop, float(tick) / float(kModelTicksPerSecond));
        FlightPose pose = WorldPose(t);
        AppendRotationKey(aircraft.rotation, tick, YawPitchRollKey(pose.heading, -pose.pitch, -pose.bank));
        aircraft.position.push_back({tick, {pose.position.x, pose.position.y, pose.position.z}});
        if (t >= loop)
            break;
    }

    // The propeller's speed follows the throttle. Seen from in front it turns
    // clockwise: about +z, negatively.
    const std::uint32_t propellerStep = kModelTicksPerSecond / 30, wheelStep = kModelTicksPerSecond / 60;
    std::vector<float> propellerTurns =
        Revolutions(loop, propellerStep, [](float t) { return 2.0f + 4.0f * FlightPoseAt(t).throttle; });
    auto aboutNose = [](float angle) { return YawPitchRollKey(0.0f, 0.0f, -angle); };

    // The wheels roll with the aircraft while they are on the runway and rest in the air.
    auto rolling = [](float radius) {
        return [radius](float t) {
            FlightPose pose = FlightPoseAt(t);
            return pose.position.y > 0.01f ? 0.0f : pose.speed / (2.0f * kPi * radius * kAirframeScale);
        };
    };
    auto aboutAxle = [](float angle) { return YawPitchRollKey(0.0f, angle, 0.0f); };
    std::vector<float> mainTurns = Revolutions(loop, wheelStep, rolling(kMainWheelRadius));
    std::vector<float> noseTurns = Revolutions(loop, wheelStep, rolling(kNoseWheelRadius));

    xwriter::XAnimationSetDesc set;
    set.name = kAircraftSetName;
    set.animations = {aircraft, Spin(kPropellerFrame, kPropellerHub, propellerStep, propellerTurns, aboutNose),
                      Spin("Wheel_Left", kLeftWheel, wheelStep, mainTurns, aboutAxle),
                      Spin("Wheel_Right", kRightWheel, wheelStep, mainTurns, aboutAxle),
                      Spin("Wheel_Nose", kNoseWheel, wheelStep, noseTurns, aboutAxle)};
    return set;
}

}  // namespace

std::string AircraftXFile()
{
    xwriter::XWriter w(xwriter::XFormat::Text);
    w.StandardTemplates();
    xwriter::WriteTicksPerSecond(w, kModelTicksPerSecond);

    FlightPose start = WorldPose(0.0f);
    w.Begin("Frame", "AnimLandscape");
    xwriter::WriteFrameTransform(w, IdentityMatrix().data());
    w.Begin("Frame", kAircraftFrame);
    xwriter::WriteFrameTransform(w, PoseMatrix(start.heading, -start.pitch, -start.bank, start.position).data());
    std::array<float, 16> scale = IdentityMatrix();
    scale[0] = scale[5] = scale[10] = kAirframeScale;
    w.Begin("Frame", "Airframe");
    xwriter::WriteFrameTransform(w, scale.data());
    WritePartFrame(w, "Fuselage", IdentityMatrix(), Fuselage());
    WritePartFrame(w, "Wings", IdentityMatrix(), Wings());
    WritePartFrame(w, "Tail", IdentityMatrix(), Tail());
    WritePartFrame(w, kPropellerFrame, TranslationMatrix(kPropellerHub), Propeller());
    WritePartFrame(w, "Wheel_Left", TranslationMatrix(kLeftWheel), Wheel("WheelLeftMesh", kMainWheelRadius));
    WritePartFrame(w, "Wheel_Right", TranslationMatrix(kRightWheel), Wheel("WheelRightMesh", kMainWheelRadius));
    WritePartFrame(w, "Wheel_Nose", TranslationMatrix(kNoseWheel), Wheel("WheelNoseMesh", kNoseWheelRadius));
    w.End();
    w.End();
    w.End();

    xwriter::WriteAnimationSet(w, CutsceneSet());
    return w.Finish();
}

bool WriteAircraft(const std::string& path) { return WriteBytes(path, AircraftXFile()); }

}  // namespace demo
