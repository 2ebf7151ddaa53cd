#include "tools/content/demo_world.h"

#include "tools/content/images.h"
#include "tools/iwf_writer/iwf_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace demo {
namespace {

// The runway runs ahead of the start position along the start view.
constexpr float kRunwayStart = -30.0f;
constexpr float kRunwayEnd = 460.0f;
constexpr float kRunwayHalfWidth = 14.0f;
constexpr float kGroundLevel = -2.0f;  // the flat ground around the start, just below the eye
constexpr float kRunwayTop = kGroundLevel + 0.12f;
constexpr float kLakeRadius = 75.0f;
constexpr float kWaterLevel = -2.3f;

// Material and texture slots of the world's lists.
enum MaterialSlot : std::int16_t { MGround, MRunway, MWater, MWall, MRoof, MBark, MLeaves, MSign, MHidden };
enum TextureSlot : std::int16_t { TGrass, TAsphalt, TWater, TBrick, TRoof, TBark, TLeaves, TSign };

// The start view's axes on the ground.
Vec3 Ahead()
{
    float yaw = kStartYawDegrees * kPi / 180.0f;
    return {std::sin(yaw), 0.0f, std::cos(yaw)};
}
Vec3 RightHand()
{
    float yaw = kStartYawDegrees * kPi / 180.0f;
    return {std::cos(yaw), 0.0f, -std::sin(yaw)};
}
Vec3 Ground(float ahead, float right)
{
    Vec3 p = Add(kStartPosition, Add(Scale(Ahead(), ahead), Scale(RightHand(), right)));
    p.y = 0.0f;
    return p;
}
Vec3 LakeCentre() { return Ground(190.0f, -105.0f); }

// Distance on the ground from (x, z) to the runway's centre line, and how far along it.
void RunwayFrame(float x, float z, float& along, float& across)
{
    Vec3 d = Sub(Vec3{x, 0.0f, z}, Vec3{kStartPosition.x, 0.0f, kStartPosition.z});
    along = Dot(d, Ahead());
    across = Dot(d, RightHand());
}

float RunwayDistance(float x, float z)
{
    float along, across;
    RunwayFrame(x, z, along, across);
    float beyond = 0.0f;
    if (along < kRunwayStart)
        beyond = kRunwayStart - along;
    else if (along > kRunwayEnd)
        beyond = along - kRunwayEnd;
    return std::sqrt(beyond * beyond + across * across);
}

// ---- surfaces ----

Vertex MakeVertex(Vec3 p, Vec3 n, float u, float v)
{
    Vertex vertex;
    vertex.position = p;
    vertex.normal = n;
    vertex.u = u;
    vertex.v = v;
    return vertex;
}

Surface MakeSurface(Primitive primitive, bool indexed, std::int16_t texture, std::int16_t material)
{
    Surface s;
    s.primitive = primitive;
    s.indexed = indexed;
    s.texture = texture;
    s.material = material;
    return s;
}

// A quad whose corners run clockwise seen from its front, as two indexed triangles.
void AddQuad(Surface& s, Vec3 a, Vec3 b, Vec3 c, Vec3 d, float uScale, float vScale)
{
    Vec3 normal = Normalize(Cross(Sub(b, a), Sub(c, a)));
    auto base = static_cast<std::uint16_t>(s.vertices.size());
    s.vertices.push_back(MakeVertex(a, normal, 0.0f, 0.0f));
    s.vertices.push_back(MakeVertex(b, normal, uScale, 0.0f));
    s.vertices.push_back(MakeVertex(c, normal, uScale, vScale));
    s.vertices.push_back(MakeVertex(d, normal, 0.0f, vScale));
    for (std::uint16_t i : {0, 1, 2, 0, 2, 3})
        s.indices.push_back(static_cast<std::uint16_t>(base + i));
}

// The terrain is cut into tiles so that every surface stays inside the format's
// 16-bit vertex and index counts. Grid lines bunch up near the start, where the
// viewer looks closely, and spread out towards the far hills.
float GridCoordinate(int i, int cells)
{
    float t = -1.0f + 2.0f * float(i) / float(cells);
    return 600.0f * t + 2400.0f * t * t * t;
}

Vec3 GroundNormal(float x, float z)
{
    const float e = 1.0f;
    float dx = GroundHeight(x + e, z) - GroundHeight(x - e, z);
    float dz = GroundHeight(x, z + e) - GroundHeight(x, z - e);
    return Normalize(Vec3{-dx, 2.0f * e, -dz});
}

Mesh TerrainTile(int tileX, int tileZ, int tiles, int cellsPerTile)
{
    Mesh mesh;
    mesh.name = "Terrain " + std::to_string(tileX) + "," + std::to_string(tileZ);
    const int cells = tiles * cellsPerTile;
    const int band = cellsPerTile / 4;  // rows of cells per surface
    for (int b = 0; b < 4; ++b) {
        Surface s = MakeSurface(TriangleList, true, TGrass, MGround);
        int z0 = tileZ * cellsPerTile + b * band;
        int x0 = tileX * cellsPerTile;
        for (int j = 0; j <= band; ++j) {
            for (int i = 0; i <= cellsPerTile; ++i) {
                float x = GridCoordinate(x0 + i, cells);
                float z = GridCoordinate(z0 + j, cells);
                float y = GroundHeight(x, z);
                s.vertices.push_back(MakeVertex({x, y, z}, GroundNormal(x, z), x / 24.0f, z / 24.0f));
            }
        }
        const int row = cellsPerTile + 1;
        for (int j = 0; j < band; ++j) {
            for (int i = 0; i < cellsPerTile; ++i) {
                auto a = static_cast<std::uint16_t>(j * row + i);
                auto bIndex = static_cast<std::uint16_t>(a + 1);
                auto c = static_cast<std::uint16_t>(a + row);
                auto d = static_cast<std::uint16_t>(c + 1);
                // Clockwise from above: (a, c, b) and (b, c, d).
                for (std::uint16_t index : {a, c, bIndex, bIndex, c, d})
                    s.indices.push_back(index);
            }
        }
        mesh.surfaces.push_back(std::move(s));
    }
    return mesh;
}

// The runway: one unindexed strip of quads along the start view, just above the ground.
Surface Runway()
{
    Surface s = MakeSurface(TriangleStrip, false, TAsphalt, MRunway);
    Vec3 up = {0, 1, 0};
    for (float t = kRunwayStart; t <= kRunwayEnd + 0.1f; t += 10.0f) {
        Vec3 left = Ground(t, -kRunwayHalfWidth);
        Vec3 right = Ground(t, kRunwayHalfWidth);
        left.y = right.y = kRunwayTop;
        float v = (t - kRunwayStart) / 40.0f;
        // Strip order left, right, left, right: the first triangle runs clockwise from above.
        s.vertices.push_back(MakeVertex(left, up, 0.0f, v));
        s.vertices.push_back(MakeVertex(right, up, 1.0f, v));
    }
    // Strips alternate their winding; make sure the first triangle faces up.
    Vec3 a = s.vertices[0].position, b = s.vertices[1].position, c = s.vertices[2].position;
    if (Cross(Sub(b, a), Sub(c, a)).y < 0.0f)
        for (size_t i = 0; i + 1 < s.vertices.size(); i += 2)
            std::swap(s.vertices[i], s.vertices[i + 1]);
    return s;
}

// The lake: an indexed fan over a disc of water.
Surface Lake()
{
    Surface s = MakeSurface(TriangleFan, true, TWater, MWater);
    Vec3 centre = LakeCentre();
    centre.y = kWaterLevel;
    Vec3 up = {0, 1, 0};
    s.vertices.push_back(MakeVertex(centre, up, centre.x / 20.0f, centre.z / 20.0f));
    const int segments = 48;
    for (int i = 0; i <= segments; ++i) {
        // Clockwise seen from above: decreasing angle in the (x, z) plane.
        float angle = -2.0f * kPi * float(i) / float(segments);
        Vec3 p = {centre.x + std::cos(angle) * kLakeRadius, kWaterLevel, centre.z + std::sin(angle) * kLakeRadius};
        s.vertices.push_back(MakeVertex(p, up, p.x / 20.0f, p.z / 20.0f));
    }
    for (std::uint16_t i = 0; i < s.vertices.size(); ++i)
        s.indices.push_back(i);
    return s;
}

// A hangar: brick walls (indexed list), a pitched metal roof (unindexed list) and
// an invisible collision box (hidden) that a physics-minded tool might use.
Mesh Hangar(const std::string& name, float ahead, float right, float width, float height, float depth)
{
    Mesh mesh;
    mesh.name = name;
    mesh.grouped = true;
    Vec3 f = Ahead(), r = RightHand(), up = {0, 1, 0};
    Vec3 centre = Ground(ahead, right);
    float base = GroundHeight(centre.x, centre.z) - 2.0f;
    centre.y = base;
    auto corner = [&](float a, float s, float h) {
        return Add(centre, Add(Add(Scale(f, a), Scale(r, s)), Scale(up, h)));
    };
    float hw = width / 2, hd = depth / 2, top = height + 2.0f;

    Surface walls = MakeSurface(TriangleList, true, TBrick, MWall);
    // Each wall clockwise seen from outside.
    AddQuad(walls, corner(-hd, -hw, top), corner(-hd, hw, top), corner(-hd, hw, 0), corner(-hd, -hw, 0), width / 8,
            top / 8);
    AddQuad(walls, corner(hd, hw, top), corner(hd, -hw, top), corner(hd, -hw, 0), corner(hd, hw, 0), width / 8,
            top / 8);
    AddQuad(walls, corner(hd, -hw, top), corner(-hd, -hw, top), corner(-hd, -hw, 0), corner(hd, -hw, 0), depth / 8,
            top / 8);
    AddQuad(walls, corner(-hd, hw, top), corner(hd, hw, top), corner(hd, hw, 0), corner(-hd, hw, 0), depth / 8,
            top / 8);
    // Gable ends.
    Vec3 ridgeBack = corner(-hd, 0, top + width * 0.3f), ridgeFront = corner(hd, 0, top + width * 0.3f);
    for (int end = 0; end < 2; ++end) {
        Vec3 a = end == 0 ? corner(-hd, -hw, top) : corner(hd, hw, top);
        Vec3 b = end == 0 ? ridgeBack : ridgeFront;
        Vec3 c = end == 0 ? corner(-hd, hw, top) : corner(hd, -hw, top);
        Vec3 n = Normalize(Cross(Sub(b, a), Sub(c, a)));
        auto first = static_cast<std::uint16_t>(walls.vertices.size());
        walls.vertices.push_back(MakeVertex(a, n, 0, 1));
        walls.vertices.push_back(MakeVertex(b, n, 0.5f, 0));
        walls.vertices.push_back(MakeVertex(c, n, 1, 1));
        for (std::uint16_t i = 0; i < 3; ++i)
            walls.indices.push_back(static_cast<std::uint16_t>(first + i));
    }
    mesh.surfaces.push_back(std::move(walls));

    Surface roof = MakeSurface(TriangleList, false, TRoof, MRoof);
    auto slope = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
        Vec3 n = Normalize(Cross(Sub(b, a), Sub(c, a)));
        if (n.y < 0.0f) {
            // Wound the other way round: the slope must face up and out.
            std::swap(b, d);
            n = Normalize(Cross(Sub(b, a), Sub(c, a)));
        }
        Vertex va = MakeVertex(a, n, 0, 0), vb = MakeVertex(b, n, 2, 0), vc = MakeVertex(c, n, 2, 2),
               vd = MakeVertex(d, n, 0, 2);
        for (const Vertex& v : {va, vb, vc, va, vc, vd})
            roof.vertices.push_back(v);
    };
    const float eave = 1.0f;
    slope(corner(-hd - eave, -hw - eave, top - 0.5f), ridgeBack, ridgeFront, corner(hd + eave, -hw - eave, top - 0.5f));
    slope(ridgeBack, corner(-hd - eave, hw + eave, top - 0.5f), corner(hd + eave, hw + eave, top - 0.5f), ridgeFront);
    mesh.surfaces.push_back(std::move(roof));

    Surface hull = MakeSurface(TriangleList, true, -1, MHidden);
    hull.renderFlags = 0x1;
    AddQuad(hull, corner(-hd, -hw, top + 5), corner(hd, -hw, top + 5), corner(hd, hw, top + 5),
            corner(-hd, hw, top + 5), 1, 1);
    mesh.surfaces.push_back(std::move(hull));
    return mesh;
}

// A tree: an indexed strip for the trunk and an unindexed fan for the crown.
void AddTree(Mesh& mesh, Vec3 foot, float size)
{
    const int sides = 8;
    Surface trunk = MakeSurface(TriangleStrip, true, TBark, MBark);
    float radius = 0.35f * size, height = 3.5f * size;
    for (int i = 0; i <= sides; ++i) {
        // Decreasing angle keeps the first triangle of the strip facing out.
        float angle = -2.0f * kPi * float(i) / float(sides);
        Vec3 n = {std::cos(angle), 0.0f, std::sin(angle)};
        Vec3 bottom = {foot.x + n.x * radius, foot.y - 1.0f, foot.z + n.z * radius};
        Vec3 top = {bottom.x, foot.y + height, bottom.z};
        float u = float(i) / float(sides);
        trunk.vertices.push_back(MakeVertex(top, n, u, 0));
        trunk.vertices.push_back(MakeVertex(bottom, n, u, 2));
    }
    for (std::uint16_t i = 0; i < trunk.vertices.size(); ++i)
        trunk.indices.push_back(i);
    mesh.surfaces.push_back(std::move(trunk));

    Surface crown = MakeSurface(TriangleFan, false, TLeaves, MLeaves);
    Vec3 apex = {foot.x, foot.y + height + 7.0f * size, foot.z};
    crown.vertices.push_back(MakeVertex(apex, {0, 1, 0}, 0.5f, 0.0f));
    float crownRadius = 2.6f * size, crownBase = foot.y + height * 0.6f;
    for (int i = 0; i <= sides * 2; ++i) {
        // Decreasing angle: each triangle of the fan faces outwards and up.
        float angle = -2.0f * kPi * float(i) / float(sides * 2);
        Vec3 out = {std::cos(angle), 0.45f, std::sin(angle)};
        Vec3 p = {foot.x + std::cos(angle) * crownRadius, crownBase, foot.z + std::sin(angle) * crownRadius};
        crown.vertices.push_back(MakeVertex(p, Normalize(out), float(i) / 4.0f, 2.0f));
    }
    mesh.surfaces.push_back(std::move(crown));
}

std::uint32_t Hash(std::uint32_t x)
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    return x ^ (x >> 16);
}

float Random01(std::uint32_t seed) { return float(Hash(seed) & 0xffffff) / float(0xffffff); }

Mesh Trees()
{
    Mesh mesh;
    mesh.name = "Trees";
    Vec3 lake = LakeCentre();
    int planted = 0;
    for (std::uint32_t i = 0; planted < 70 && i < 2000; ++i) {
        float ahead = -80.0f + Random01(i * 3 + 1) * 620.0f;
        float right = -320.0f + Random01(i * 3 + 2) * 640.0f;
        Vec3 p = Ground(ahead, right);
        if (RunwayDistance(p.x, p.z) < 40.0f)
            continue;
        float lx = p.x - lake.x, lz = p.z - lake.z;
        if (std::sqrt(lx * lx + lz * lz) < kLakeRadius + 14.0f)
            continue;
        if (right > 35.0f && right < 100.0f && ahead > 100.0f && ahead < 300.0f)
            continue;  // the hangars stand here
        p.y = GroundHeight(p.x, p.z);
        AddTree(mesh, p, 0.8f + Random01(i * 3 + 3) * 0.7f);
        ++planted;
    }
    return mesh;
}

// A two-sided sign board by the runway, on two posts.
Mesh Sign()
{
    Mesh mesh;
    mesh.name = "Sign";
    Vec3 f = Ahead(), r = RightHand(), up = {0, 1, 0};
    Vec3 centre = Ground(34.0f, -24.0f);
    centre.y = GroundHeight(centre.x, centre.z);
    // The board faces the start: it spans along the right axis.
    auto at = [&](float s, float h) { return Add(centre, Add(Scale(r, s), Scale(up, h))); };
    Surface board = MakeSurface(TriangleList, false, TSign, MSign);
    board.renderFlags = 0x8;  // drawn from both sides
    Vec3 normal = Scale(f, -1.0f);
    Vertex a = MakeVertex(at(-5, 7), normal, 0, 0), b = MakeVertex(at(5, 7), normal, 1, 0),
           c = MakeVertex(at(5, 2.5f), normal, 1, 1), d = MakeVertex(at(-5, 2.5f), normal, 0, 1);
    for (const Vertex& v : {a, b, c, a, c, d})
        board.vertices.push_back(v);
    mesh.surfaces.push_back(std::move(board));

    Surface posts = MakeSurface(TriangleList, true, TBark, MBark);
    for (float s : {-4.0f, 4.0f}) {
        Vec3 side = Scale(r, 0.25f), front = Scale(f, 0.25f);
        Vec3 o = at(s, 0);
        Vec3 top = Scale(up, 2.6f), low = Scale(up, -1.0f);
        // Four faces of a thin square post, each clockwise seen from outside.
        Vec3 p00 = Add(Sub(o, side), Sub(low, front)), p10 = Add(Add(o, side), Sub(low, front));
        Vec3 p11 = Add(Add(o, side), Add(low, front)), p01 = Add(Sub(o, side), Add(low, front));
        Vec3 q00 = Add(p00, Sub(top, low)), q10 = Add(p10, Sub(top, low)), q11 = Add(p11, Sub(top, low)),
             q01 = Add(p01, Sub(top, low));
        AddQuad(posts, q00, q10, p10, p00, 1, 1);
        AddQuad(posts, q10, q11, p11, p10, 1, 1);
        AddQuad(posts, q11, q01, p01, p11, 1, 1);
        AddQuad(posts, q01, q00, p00, p01, 1, 1);
    }
    mesh.surfaces.push_back(std::move(posts));
    return mesh;
}

// ---- entities ----

void PutFloat(std::vector<std::uint8_t>& data, float value)
{
    std::uint8_t bytes[4];
    std::memcpy(bytes, &value, 4);
    data.insert(data.end(), bytes, bytes + 4);
}

void PutU32(std::vector<std::uint8_t>& data, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data.push_back(std::uint8_t(value >> (8 * i)));
}

void PutU16(std::vector<std::uint8_t>& data, std::uint16_t value)
{
    data.push_back(std::uint8_t(value));
    data.push_back(std::uint8_t(value >> 8));
}

std::array<float, 16> Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

struct LightDescription {
    std::uint32_t type;  // 0 point, 1 spot, 2 directional
    std::array<float, 4> diffuse, specular, ambient;
    float range, falloff;
    std::array<float, 3> attenuation;
    float theta, phi;
    Vec3 position, direction;
};

Entity LightEntity(const std::string& name, const LightDescription& light)
{
    Entity e;
    e.typeId = 0x0010;
    e.name = name;
    e.matrix = Identity();
    Vec3 d = Normalize(light.direction);
    e.matrix[8] = d.x;
    e.matrix[9] = d.y;
    e.matrix[10] = d.z;
    e.matrix[12] = light.position.x;
    e.matrix[13] = light.position.y;
    e.matrix[14] = light.position.z;
    PutU32(e.data, light.type);
    for (const auto* colour : {&light.diffuse, &light.specular, &light.ambient})
        for (float c : *colour)
            PutFloat(e.data, c);
    PutFloat(e.data, light.range);
    PutFloat(e.data, light.falloff);
    for (float a : light.attenuation)
        PutFloat(e.data, a);
    PutFloat(e.data, light.theta);
    PutFloat(e.data, light.phi);
    return e;
}

Entity SkyBoxEntity(const std::array<std::string, 6>& files)
{
    Entity e;
    e.typeId = 0x0202;
    e.name = "Sky";
    e.authorId = "ZARVO";
    e.matrix = Identity();
    PutU32(e.data, 0);
    for (const std::string& name : files) {
        PutU16(e.data, static_cast<std::uint16_t>(name.size()));
        e.data.insert(e.data.end(), name.begin(), name.end());
    }
    return e;
}

Material MakeMaterial(const std::string& name, std::array<float, 4> diffuse, std::array<float, 4> ambient,
                      std::array<float, 4> specular, float power, std::array<float, 4> emissive = {0, 0, 0, 1})
{
    Material m;
    m.name = name;
    m.diffuse = diffuse;
    m.ambient = ambient;
    m.emissive = emissive;
    m.specular = specular;
    m.power = power;
    return m;
}

}  // namespace

std::array<float, 16> AirfieldMatrix()
{
    Vec3 r = RightHand(), f = Ahead();
    Vec3 origin = Ground(0.0f, 0.0f);
    origin.y = kRunwayTop;
    return {r.x, r.y, r.z, 0, 0, 1, 0, 0, f.x, f.y, f.z, 0, origin.x, origin.y, origin.z, 1};
}

std::vector<ModelPlacement> ModelPlacements()
{
    // The aircraft's keys are in the world's coordinates already (see aircraft.cpp).
    std::vector<ModelPlacement> placements = {{"AnimLandscape.x", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
    // Windmills on the open ground left of the runway, by the lake, clear of the trees
    // and of the circuit (which keeps to the right), their sails turned towards the start.
    const float spots[][2] = {{118.0f, -44.0f}, {250.0f, -30.0f}, {300.0f, -70.0f}};
    for (const auto& spot : spots) {
        Vec3 foot = Ground(spot[0], spot[1]);
        foot.y = GroundHeight(foot.x, foot.z);
        // Facing back along the runway, a little towards the start.
        Vec3 toStart = Normalize(Sub(Vec3{kStartPosition.x, 0.0f, kStartPosition.z}, Vec3{foot.x, 0.0f, foot.z}));
        Vec3 front = Normalize(Add(Scale(Ahead(), -1.0f), toStart));
        Vec3 side = {front.z, 0.0f, -front.x};
        placements.push_back(
            {"Windmill.x", {side.x, 0, side.z, 0, 0, 1, 0, 0, front.x, 0, front.z, 0, foot.x, foot.y, foot.z, 1}});
    }
    return placements;
}

float GroundHeight(float x, float z)
{
    // Gentle rolls everywhere, hills that grow with the distance from the start.
    float rolls = (TiledFractal(x / 90.0f + 40.0f, z / 90.0f + 40.0f, 256, 4, 101u) - 0.5f) * 7.0f;
    float dx = x - kStartPosition.x, dz = z - kStartPosition.z;
    float distance = std::sqrt(dx * dx + dz * dz);
    float hills = TiledFractal(x / 520.0f + 10.0f, z / 520.0f + 10.0f, 256, 5, 202u);
    float height = rolls + SmoothStep(300.0f, 1400.0f, distance) * (hills * 260.0f - 20.0f);

    // A level airfield around the start and the runway.
    float flat = 1.0f - SmoothStep(45.0f, 110.0f, std::min(RunwayDistance(x, z), distance));
    height = height + (kGroundLevel - height) * flat;

    // The lake bed dips below the water.
    Vec3 lake = LakeCentre();
    float lx = x - lake.x, lz = z - lake.z;
    float fromLake = std::sqrt(lx * lx + lz * lz);
    // A rim a little above the water hides the edge of the water disc under the shore.
    float shore = SmoothStep(kLakeRadius + 40.0f, kLakeRadius + 5.0f, fromLake);
    height = height + (std::max(height, kWaterLevel + 0.15f) - height) * shore;
    float bed = SmoothStep(kLakeRadius + 2.0f, kLakeRadius - 30.0f, fromLake);
    height = height + (kWaterLevel - 5.0f - height) * bed;
    return height;
}

World BuildDemoWorld(bool placeModels)
{
    World world;
    world.materials = {
        MakeMaterial("Ground", {0.95f, 0.95f, 0.9f, 1}, {0.55f, 0.6f, 0.55f, 1}, {0.05f, 0.05f, 0.05f, 1}, 4),
        MakeMaterial("Runway", {0.9f, 0.9f, 0.9f, 1}, {0.6f, 0.6f, 0.6f, 1}, {0.25f, 0.25f, 0.25f, 1}, 12),
        MakeMaterial("Water", {0.75f, 0.85f, 1.0f, 1}, {0.4f, 0.5f, 0.6f, 1}, {1.0f, 1.0f, 1.0f, 1}, 48),
        MakeMaterial("Brick", {1.0f, 1.0f, 1.0f, 1}, {0.6f, 0.6f, 0.6f, 1}, {0.1f, 0.1f, 0.1f, 1}, 8),
        MakeMaterial("Metal roof", {1.0f, 1.0f, 1.0f, 1}, {0.5f, 0.5f, 0.5f, 1}, {0.8f, 0.8f, 0.75f, 1}, 30),
        MakeMaterial("Bark", {1.0f, 1.0f, 1.0f, 1}, {0.6f, 0.6f, 0.6f, 1}, {0, 0, 0, 1}, 1),
        MakeMaterial("Leaves", {1.0f, 1.0f, 1.0f, 1}, {0.6f, 0.65f, 0.6f, 1}, {0.15f, 0.2f, 0.15f, 1}, 10),
        MakeMaterial("Sign", {1.0f, 1.0f, 1.0f, 1}, {0.7f, 0.7f, 0.7f, 1}, {0.3f, 0.3f, 0.3f, 1}, 20,
                     {0.15f, 0.15f, 0.15f, 1}),
        MakeMaterial("Collision", {1, 0, 1, 1}, {1, 0, 1, 1}, {0, 0, 0, 1}, 0),
    };
    // The world names one image in another letter case than the file on disk,
    // as worlds made on other systems do. The last entry is not an image file,
    // so it takes no texture slot and the indices above stay aligned.
    world.textures = {
        {"grass.JPG", "Grass.jpg", 1},   {"Asphalt.png", "Asphalt.png", 1}, {"Water.jpg", "Water.jpg", 1},
        {"Brick.bmp", "Brick.bmp", 1},   {"Roof.tga", "Roof.tga", 1},       {"Bark.jpg", "Bark.jpg", 1},
        {"Leaves.png", "Leaves.png", 1}, {"Sign.png", "Sign.png", 1},       {"Procedural noise", "", 0},
    };
    world.skyFiles = {"Sky_Front.jpg", "Sky_Back.jpg", "Sky_Left.jpg",
                      "Sky_Right.jpg", "Sky_Top.jpg",  "Sky_Bottom.jpg"};

    const int tiles = 2, cellsPerTile = 96;
    for (int tz = 0; tz < tiles; ++tz)
        for (int tx = 0; tx < tiles; ++tx)
            world.meshes.push_back(TerrainTile(tx, tz, tiles, cellsPerTile));

    Mesh airfield;
    airfield.name = "Airfield";
    airfield.surfaces.push_back(Runway());
    airfield.surfaces.push_back(Lake());
    world.meshes.push_back(std::move(airfield));

    world.meshes.push_back(Hangar("Hangar 1", 150.0f, 62.0f, 28.0f, 11.0f, 24.0f));
    world.meshes.push_back(Hangar("Hangar 2", 205.0f, 66.0f, 30.0f, 12.0f, 26.0f));
    world.meshes.push_back(Hangar("Tower", 70.0f, 48.0f, 8.0f, 20.0f, 8.0f));
    world.meshes.push_back(Trees());
    world.meshes.push_back(Sign());

    // The sun, low in the sky to the front right of the start view.
    LightDescription sun{
        2,         {1.0f, 0.95f, 0.85f, 1}, {1.0f, 0.97f, 0.9f, 1}, {0.22f, 0.22f, 0.26f, 1}, 0, 0, {1, 0, 0}, 0, 0,
        {0, 0, 0}, {0.80f, -0.50f, 0.33f}};
    world.entities.push_back(LightEntity("Sun", sun));
    // Lamps at the hangar doors and a pair of spot lights from the tower down the runway.
    int lamp = 0;
    for (Vec3 p : {Ground(150.0f, 46.0f), Ground(205.0f, 49.0f), Ground(70.0f, 42.0f)}) {
        p.y = kGroundLevel + 6.0f;
        LightDescription point{0,
                               {1.0f, 0.6f, 0.25f, 1},
                               {1.0f, 0.7f, 0.4f, 1},
                               {0, 0, 0, 1},
                               60.0f,
                               0,
                               {1.0f, 0.02f, 0.0005f},
                               0,
                               0,
                               p,
                               {0, -1, 0}};
        world.entities.push_back(LightEntity("Lamp " + std::to_string(++lamp), point));
    }
    for (float offset : {-6.0f, 6.0f}) {
        Vec3 p = Ground(70.0f, 40.0f);
        p.y = kGroundLevel + 24.0f;
        Vec3 target = Ground(130.0f, offset);
        target.y = kGroundLevel;
        LightDescription spot{
            1, {0.9f, 0.9f, 1.0f, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, 200.0f, 1.0f, {1.0f, 0.0f, 0.0f}, 0.35f, 0.7f,
            p, Sub(target, p)};
        world.entities.push_back(LightEntity(offset < 0 ? "Runway spot left" : "Runway spot right", spot));
    }
    world.entities.push_back(SkyBoxEntity(world.skyFiles));
    if (placeModels) {
        for (const ModelPlacement& placement : ModelPlacements()) {
            IwfEntityDesc spec = ModelReferenceEntity(placement.file, placement.matrix.data());
            world.entities.push_back({spec.typeId, spec.name, spec.authorId, placement.matrix, spec.data});
        }
    }
    return world;
}

}  // namespace demo
