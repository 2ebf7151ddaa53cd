// Worlds whose counts the file controls (meshes, surfaces, materials, textures,
// lights, attribute pairs) at N and 2N: reading, the scene's build and one frame,
// each timed on its own. A step that takes about four times as long at 2N as at N
// grows with the square of the count.
//
//   bench_world_counts [N]                 (default 20000)
//   bench_world_counts --write SHAPE N FILE  writes one of the worlds (0 meshes, 1 surfaces,
//                                            2 materials+textures, 3 meshes x own texture, 4 lights,
//                                            5 model references, which also writes lift.x beside FILE,
//                                            6 models among 10 000 ids, 7 N meshes then N model references)
#include "iwf/iwf_reader.h"
#include "scene/scene.h"
#include "tools/iwf_writer/iwf_writer.h"
#include "tools/render/render_setup.h"
#include "tools/x_writer/x_writer.h"
#include "view/camera.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double SecondsOf(const std::function<void()>& step)
{
    auto start = Clock::now();
    step();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

IwfSurfaceDesc Triangle(float x, float y, int texture, int material)
{
    IwfSurfaceDesc surface;
    for (int c = 0; c < 3; ++c) {
        IwfVertexDesc vertex;
        // In front of the viewer's start, which looks along -z, and facing it.
        vertex.position[0] = x + (c == 1 ? 1.0f : 0.0f) - 200.0f;
        vertex.position[1] = y + (c == 2 ? 1.0f : 0.0f) - 100.0f;
        vertex.position[2] = -300;
        vertex.normal[2] = 1;
        surface.vertices.push_back(vertex);
        surface.texCoords.insert(surface.texCoords.end(), {0.0f, 0.0f});
    }
    surface.indexFlags = PRIMITIVE_TRIANGLE_LIST | INDEX_16BIT;
    if (texture >= 0)
        surface.SetTexture(static_cast<uint16_t>(texture));
    if (material >= 0)
        surface.SetMaterial(static_cast<uint16_t>(material));
    return surface;
}

IwfMaterialDesc Shade(int i)
{
    IwfMaterialDesc material;
    material.diffuse[0] = float(i % 1000) / 1000.0f;
    material.diffuse[1] = float(i / 1000) / 1000.0f;
    material.diffuse[3] = 1;
    return material;
}

struct Shape {
    const char* name;
    void (*write)(IwfWriter& writer, int n);
};

// N meshes of one triangle each.
void Meshes(IwfWriter& writer, int n)
{
    for (int i = 0; i < n; ++i) {
        IwfMeshDesc mesh;
        mesh.surfaces.push_back(Triangle(float(i % 200) * 2, float(i / 200) * 2, -1, -1));
        writer.Mesh(mesh);
    }
}

// One mesh of N one-triangle surfaces.
void Surfaces(IwfWriter& writer, int n)
{
    IwfMeshDesc mesh;
    for (int i = 0; i < n; ++i)
        mesh.surfaces.push_back(Triangle(float(i % 200) * 2, float(i / 200) * 2, -1, -1));
    writer.Mesh(mesh);
}

// N materials, N texture names (no images), one mesh whose surfaces use each pair.
void Tables(IwfWriter& writer, int n)
{
    std::vector<IwfMaterialDesc> materials;
    std::vector<IwfTextureDesc> textures;
    IwfMeshDesc mesh;
    for (int i = 0; i < n; ++i) {
        materials.push_back(Shade(i));
        IwfTextureDesc texture;
        texture.name = "t" + std::to_string(i) + ".png";
        textures.push_back(texture);
        mesh.surfaces.push_back(Triangle(float(i % 200) * 2, float(i / 200) * 2, i % 65536, i % 65536));
    }
    writer.Materials(materials);
    writer.Textures(textures);
    writer.Mesh(mesh);
}

// N meshes, each of its own texture name: N objects and as many attribute ids.
void MeshesOfTheirOwnTexture(IwfWriter& writer, int n)
{
    std::vector<IwfTextureDesc> textures;
    for (int i = 0; i < n; ++i) {
        IwfTextureDesc texture;
        texture.name = "t" + std::to_string(i) + ".png";
        textures.push_back(texture);
    }
    writer.Textures(textures);
    for (int i = 0; i < n; ++i) {
        IwfMeshDesc mesh;
        mesh.surfaces.push_back(Triangle(float(i % 200) * 2, float(i / 200) * 2, i % 65536, -1));
        writer.Mesh(mesh);
    }
}

// N lights.
void Lights(IwfWriter& writer, int n)
{
    IwfLightData light;
    light.lightType = 2;
    light.diffuse[0] = light.diffuse[3] = 1;
    const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < n; ++i)
        writer.Entity(LightEntity(light, matrix));
    IwfMeshDesc mesh;
    mesh.surfaces.push_back(Triangle(0, 0, -1, -1));
    writer.Mesh(mesh);
}

// N placements of one animated model, "lift.x" beside the world.
void ModelReferences(IwfWriter& writer, int n)
{
    for (int i = 0; i < n; ++i) {
        const float at[16] = {1,    0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i % 200) * 2 - 200, float(i / 200) * 2,
                              -300, 1};
        writer.Entity(ModelReferenceEntity("lift.x", at));
    }
}

// 10 000 meshes of their own texture (a full attribute table), then N/20 placements of one model.
void ModelReferencesAmongManyIds(IwfWriter& writer, int n)
{
    MeshesOfTheirOwnTexture(writer, 10000);
    ModelReferences(writer, n / 20);
}

// N meshes, then N placements of one model: each placement after the first finds the
// model's first placement behind all the meshes.
void MeshesThenModelReferences(IwfWriter& writer, int n)
{
    Meshes(writer, n);
    ModelReferences(writer, n);
}

bool WriteLiftModel(const std::string& path)
{
    using namespace xwriter;
    XWriter w(XFormat::Text);
    w.StandardTemplates();
    const float up[3] = {0, 1, 0};
    WriteMovingTriangle(w, "Arm", "Arm", "Lift", 10, up);
    return w.WriteFile(path);
}

constexpr Shape kShapes[] = {
    {"meshes", Meshes},
    {"surfaces", Surfaces},
    {"materials+textures", Tables},
    {"meshes x own texture", MeshesOfTheirOwnTexture},
    {"lights", Lights},
    {"model references", ModelReferences},
    {"N/20 models, 10000 ids", ModelReferencesAmongManyIds},
    {"meshes, then models", MeshesThenModelReferences},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--write") {
        const int shape = std::atoi(argv[2]);
        if (shape < 0 || shape >= int(std::size(kShapes)))
            return 2;
        IwfWriter writer;
        kShapes[shape].write(writer, std::atoi(argv[3]));
        if (shape >= 5 && !WriteLiftModel((fs::path(argv[4]).parent_path() / "lift.x").string()))
            return 1;
        return writer.Save(argv[4]) ? 0 : 1;
    }
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    RenderTarget target;
    std::string problem;
    if (!CreateRenderTarget(320, 240, target, problem)) {
        std::fprintf(stderr, "no device: %s\n", problem.c_str());
        return 1;
    }
    fs::path folder = fs::temp_directory_path() / ("tessaly_counts_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    if (!WriteLiftModel((folder / "lift.x").string()))
        return 1;
    std::printf("%-22s %8s %9s %9s %9s %9s %9s\n", "count", "N", "MB", "read s", "scene s", "1st fr s", "frame s");
    for (const Shape& shape : kShapes) {
        for (int count : {n, 2 * n}) {
            IwfWriter writer;
            shape.write(writer, count);
            const std::string file = (folder / "world.iwf").string();
            if (!writer.Save(file)) {
                std::printf("%-22s %8d  (not written)\n", shape.name, count);
                continue;
            }
            const double megabytes = double(fs::file_size(file)) / 1e6;
            double read = SecondsOf([&] {
                IwfReader reader;
                try {
                    reader.Load(file.c_str());
                } catch (...) {
                }
            });
            Scene scene;
            bool loaded = false;
            double build = SecondsOf([&] { loaded = LoadWorldLikeTheViewer(scene, target, file.c_str()); });
            FirstPersonCamera camera(nullptr);
            auto draw = [&] {
                target.device->BeginScene();
                scene.Render(camera);
                target.device->EndScene();
                target.device->Present(nullptr, nullptr, nullptr, nullptr);
            };
            // The first frame also uploads every mesh: the second is the steady cost.
            double first = SecondsOf(draw);
            double frame = SecondsOf(draw);
            std::printf("%-22s %8d %9.1f %9.3f %9.3f %9.3f %9.3f%s\n", shape.name, count, megabytes, read, build, first,
                        frame, loaded ? "" : "  (load failed)");
            std::fflush(stdout);
            ReleaseDeviceBindings(target);
            scene.Clear();
        }
    }
    std::error_code error;
    fs::remove_all(folder, error);
    DestroyRenderTarget(target);
    return 0;
}
