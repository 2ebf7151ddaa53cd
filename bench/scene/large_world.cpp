/*
 * Writes a terrain of 16 tiles to a temporary folder and, as a separate job, loads a world file
 * one timed step at a time. Writing runs from a height function to vertices, then to the surfaces
 * of strip or list tiles, then through the writer into one file, with counts and size left in
 * LargeWorld. The timed replay needs only a path and a device: it reads the records and takes each
 * mesh through triangulating, building, welding, optimising and progressive-mesh generation in
 * that order. The folder stays on disk until RemoveLargeWorld deletes it, so that call belongs
 * after the last load.
 */
#include "bench/scene/large_world.h"

#include "iwf/iwf_reader.h"
#include "scene/scene.h"
#include "tools/iwf_writer/iwf_writer.h"

#include <stb_image_write.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Sixteen tiles of 128 x 250 quads, two triangles each, give 16 x 64 000 = 1 024 000 triangles.
// WriteLargeWorld places them by t % 4 and t / 4, so another count changes the shape of the ground
// too.
constexpr int kTiles = 16;        // 4 x 4
constexpr int kColumns = 250;     // quads across a tile
constexpr int kRows = 128;        // quads down a tile: 128 strips of 502 vertices stay below 65 536
constexpr float kSpacing = 2.0f;  // world units between grid points

// Rolling ground, with its slope for the normals.
float Height(float x, float z)
{
    // GroundVertex holds the derivatives of this expression written out by hand. A constant
    // changed here must change there as well, or the normals stop fitting the ground.
    return 6.0f * std::sin(0.021f * x) * std::cos(0.017f * z) + 1.5f * std::sin(0.13f * x + 0.11f * z);
}

// Works from world coordinates alone, so tiles and bands that meet compute the same point and
// their edges line up. The normal of y = Height(x, z) is (-dx, 1, -dz) divided by its length;
// level ground gives (0, 1, 0).
IwfVertexDesc GroundVertex(float x, float z)
{
    const float dx =
        6.0f * 0.021f * std::cos(0.021f * x) * std::cos(0.017f * z) + 1.5f * 0.13f * std::cos(0.13f * x + 0.11f * z);
    const float dz =
        -6.0f * 0.017f * std::sin(0.021f * x) * std::sin(0.017f * z) + 1.5f * 0.11f * std::cos(0.13f * x + 0.11f * z);
    const float length = std::sqrt(dx * dx + 1.0f + dz * dz);
    IwfVertexDesc v;
    v.position[0] = x;
    v.position[1] = Height(x, z);
    v.position[2] = z;
    v.normal[0] = -dx / length;
    v.normal[1] = 1.0f / length;
    v.normal[2] = -dz / length;
    return v;
}

// Adds a vertex together with its two texture coordinates, which keeps both arrays in the same
// order at two floats a vertex. Dividing by 16 repeats the image every 16 world units, or 8 quads.
void AddVertex(IwfSurfaceDesc& surface, float x, float z)
{
    surface.vertices.push_back(GroundVertex(x, z));
    surface.texCoords.push_back(x / 16.0f);
    surface.texCoords.push_back(z / 16.0f);
}

// One strip per row of quads, every row repeating the vertices it shares with the last.
// Each column gives its near vertex before its far one, so the strip's triangles wind as
// the list tiles' do and face up.
IwfMeshDesc StripTile(float originX, float originZ, int tile)
{
    IwfMeshDesc mesh;
    mesh.name = "Strips" + std::to_string(tile);
    for (int r = 0; r < kRows; ++r) {
        IwfSurfaceDesc row;
        // WriteLargeWorld sends even tiles here and odd ones to ListTile, so strips come out with
        // image 0 and lists with image 1.
        row.SetTexture(std::uint16_t(tile % 2));
        // The material changes every 32 rows, where ListTile would start a new band: tile 2 takes
        // materials 2, 3, 0 and 1.
        row.SetMaterial(std::uint16_t((tile + r / 32) % 4));
        row.vertexPrimitive = PRIMITIVE_TRIANGLE_STRIP;
        // The bound is inclusive because 250 quads need 251 columns of points. Two points a column
        // make 502 vertices, hence 500 triangles.
        for (int c = 0; c <= kColumns; ++c) {
            const float x = originX + c * kSpacing;
            AddVertex(row, x, originZ + r * kSpacing);
            AddVertex(row, x, originZ + (r + 1) * kSpacing);
        }
        mesh.surfaces.push_back(std::move(row));
    }
    return mesh;
}

// Bands of rows, each one indexed triangle list over its own grid of vertices
// (a surface counts its indices in 16 bits); welding joins the bands' edges.
IwfMeshDesc ListTile(float originX, float originZ, int tile)
{
    // kRows must be a multiple of this, since the division that counts the bands drops a
    // remainder: 128 / 32 gives four. The highest index in a band is 33 x 251 - 1 = 8282.
    constexpr int kBandRows = 32;  // 48 000 indices a band
    IwfMeshDesc mesh;
    mesh.name = "Grid" + std::to_string(tile);
    for (int band = 0; band < kRows / kBandRows; ++band) {
        IwfSurfaceDesc grid;
        grid.SetTexture(std::uint16_t(tile % 2));
        grid.SetMaterial(std::uint16_t((tile + band) % 4));
        grid.indexFlags = PRIMITIVE_TRIANGLE_LIST | INDEX_16BIT;
        const float bandZ = originZ + band * kBandRows * kSpacing;
        for (int r = 0; r <= kBandRows; ++r)
            for (int c = 0; c <= kColumns; ++c)
                AddVertex(grid, originX + c * kSpacing, bandZ + r * kSpacing);
        const std::uint32_t across = kColumns + 1;
        for (std::uint32_t r = 0; r < kBandRows; ++r)
            for (std::uint32_t c = 0; c < kColumns; ++c) {
                // a and b are neighbours on one row, d and e the points next to them on the
                // following row. For r = 1, c = 0 they are 251, 252, 502 and 503, giving triangles
                // (251, 502, 252) and (252, 502, 503).
                const std::uint32_t a = r * across + c, b = a + 1, d = a + across, e = d + 1;
                for (std::uint32_t index : {a, d, b, b, d, e})
                    grid.indices.push_back(index);
            }
        mesh.surfaces.push_back(std::move(grid));
    }
    return mesh;
}

void WriteImage(const fs::path& path, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    constexpr int kSize = 128;
    std::vector<std::uint8_t> pixels(kSize * kSize * 3);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Squares of 16 pixels alternate between the given colour and one 24 steps lighter.
            // The sums below are ints, so min can stop a bright channel at 255 before the cast
            // would wrap it.
            const int shade = ((x / 16 + y / 16) % 2) * 24;
            std::uint8_t* p = &pixels[(y * kSize + x) * 3];
            p[0] = std::uint8_t(std::min(255, r + shade));
            p[1] = std::uint8_t(std::min(255, g + shade));
            p[2] = std::uint8_t(std::min(255, b + shade));
        }
    stbi_write_png(path.c_str(), kSize, kSize, 3, pixels.data(), kSize * 3);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

bool WriteLargeWorld(LargeWorld& world, std::string& problem)
{
    // The process id keeps runs at the same time in separate folders. The path is stored before
    // anything can fail, so RemoveLargeWorld can also clear up after a failed write.
    world.folder = fs::temp_directory_path() / ("tessaly_bench_scene_" + std::to_string(::getpid()));
    std::error_code error;
    fs::create_directories(world.folder, error);
    if (error) {
        problem = "cannot make " + world.folder.string();
        return false;
    }
    WriteImage(world.folder / "Meadow.png", 70, 130, 50);
    WriteImage(world.folder / "Sand.png", 190, 170, 120);

    IwfWriter writer;
    std::vector<IwfMaterialDesc> materials(4);
    for (int m = 0; m < 4; ++m) {
        IwfMaterialDesc& material = materials[m];
        material.name = "Ground" + std::to_string(m);
        const float tint = 0.7f + 0.1f * m;
        for (float* colour : {material.diffuse, material.ambient})
            colour[0] = colour[1] = colour[2] = tint, colour[3] = 1.0f;
        material.specular[0] = material.specular[1] = material.specular[2] = 0.2f * m;
        material.specular[3] = 1.0f;
        material.power = 8.0f * (m + 1);
    }
    writer.Materials(materials);
    // The tiles refer to images by their place in the list passed below: 0 is Meadow.png, 1 is
    // Sand.png. The names carry no folder; MeasureLoadStages puts the world file's folder in front
    // of them.
    IwfTextureDesc meadow, sand;
    meadow.name = "Meadow.png";
    sand.name = "Sand.png";
    writer.Textures({meadow, sand});

    world.triangles = 0;
    for (int t = 0; t < kTiles; ++t) {
        const float x = (t % 4) * kColumns * kSpacing, z = (t / 4) * kRows * kSpacing;
        writer.Mesh(t % 2 == 0 ? StripTile(x, z, t) : ListTile(x, z, t));
        // Both kinds of tile hold two triangles a quad, so one formula counts either: 64 000 a
        // tile.
        world.triangles += std::uint64_t(kRows) * kColumns * 2;
    }
    world.meshes = kTiles;

    IwfLightData sun;
    sun.lightType = 2;  // directional
    for (float* colour : {sun.diffuse, sun.specular})
        colour[0] = colour[1] = colour[2] = colour[3] = 1.0f;
    // Laid out in rows for row vectors: the third row, the local z axis, points mostly down, and
    // the fourth places the light 100 units up.
    const float down[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0.3f, -0.9f, 0.3f, 0, 0, 100, 0, 1};
    writer.Entity(LightEntity(sun, down, "Sun"));

    world.file = (world.folder / "Large.iwf").string();
    if (!writer.Save(world.file)) {
        problem = "cannot write " + world.file;
        return false;
    }
    world.fileBytes = fs::file_size(world.file, error);
    return true;
}

void RemoveLargeWorld(const LargeWorld& world)
{
    // Errors in the removal are dropped, and a LargeWorld that was never written has an empty
    // folder and nothing to delete.
    std::error_code ignored;
    if (!world.folder.empty())
        fs::remove_all(world.folder, ignored);
}

// Gives false at the first step that fails, with the times gathered so far still in stages, so the
// figures count only after true.
bool MeasureLoadStages(const char* path, IDirect3DDevice9* device, D3DFORMAT textureFormat, LoadStages& stages)
{
    using Clock = std::chrono::steady_clock;
    stages = LoadStages{};
    Scene scene;
    scene.SetDevice(device, true);
    scene.SetTextureFormat(textureFormat);

    auto start = Clock::now();
    IwfReader reader;
    try {
        reader.Load(path);
    } catch (...) {
        return false;
    }
    stages.read = Seconds(start);

    // The scene's own tables give the attribute ids; the images load here, outside the timed steps.
    const std::string folder = fs::path(path).parent_path().string() + "/";
    // Filled completely before the mesh loop takes addresses of its elements, because a growing
    // vector would move them.
    std::vector<D3DMATERIAL9> materials;
    for (const auto& source : reader.materials) {
        D3DMATERIAL9 material = {};
        const float* diffuse = source->diffuse;
        material.Diffuse = D3DCOLORVALUE{diffuse[0], diffuse[1], diffuse[2], diffuse[3]};
        material.Power = source->power;
        materials.push_back(material);
    }
    std::vector<std::string> textureNames;
    for (const auto& source : reader.textures) {
        textureNames.push_back(source->name ? folder + source->name.get() : std::string());
        scene.FindOrLoadTexture(textureNames.back().c_str());
    }

    std::vector<std::unique_ptr<SceneMesh>> built;
    for (auto& source : reader.meshes) {
        auto mesh = std::make_unique<SceneMesh>();
        mesh->SetFormat(kSceneVertexFvf, 2);
        start = Clock::now();
        for (const auto& surfacePointer : source->surfaces) {
            const IwfSurface& surface = *surfacePointer;
            if (surface.renderFlags & RENDER_HIDDEN)
                continue;
            // A surface without indices gets 0xFFFF, which fails the size tests below unless the
            // tables are that long, so a null name or material is passed.
            const std::uint16_t t = surface.textureIndices ? surface.textureIndices[0] : 0xFFFF;
            const std::uint16_t m = surface.materialIndices ? surface.materialIndices[0] : 0xFFFF;
            const DWORD id =
                Scene::FindOrAddAttribute(&scene, t < textureNames.size() ? textureNames[t].c_str() : nullptr,
                                          m < materials.size() ? &materials[m] : nullptr, nullptr);
            // A two-sided surface adds its triangles twice, the second time with the last argument
            // true, but its vertices once.
            const bool twoSided = (surface.renderFlags & RENDER_TWO_SIDED) != 0;
            if (!scene.AddSurfaceTriangles(*mesh, surface, id, false) ||
                (twoSided && !scene.AddSurfaceTriangles(*mesh, surface, id, true)) ||
                !scene.AddSurfaceVertices(*mesh, surface))
                return false;
        }
        source.reset();  // as the scene does, once the records are copied
        stages.triangulate += Seconds(start);
        // A mesh with no visible surface has no faces to build. The time it took so far stays in
        // triangulate.
        if (mesh->FaceCount() == 0)
            continue;
        stages.triangles += mesh->FaceCount();

        start = Clock::now();
        if (FAILED(mesh->Build(D3DXMESH_MANAGED, device, true)))
            return false;
        stages.build += Seconds(start);
        start = Clock::now();
        mesh->Weld(0, nullptr);
        stages.weld += Seconds(start);
        start = Clock::now();
        mesh->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr);
        stages.optimise += Seconds(start);
        start = Clock::now();
        if (FAILED(mesh->GenerateProgressiveMesh(nullptr, nullptr, 50, D3DXMESHSIMP_FACE, true)))
            return false;
        stages.progressive += Seconds(start);
        start = Clock::now();
        mesh->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr);
        stages.optimise += Seconds(start);
        // Holding the finished meshes until the function returns keeps the time to free them out
        // of the steps.
        built.push_back(std::move(mesh));
    }
    return true;
}
