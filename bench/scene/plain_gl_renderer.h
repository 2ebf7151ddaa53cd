// The yardstick for the scene's frame time: the same triangles drawn by the
// plainest OpenGL a hand-written viewer would use. One vertex and one index
// buffer per mesh, one draw per attribute range, one fixed shader (a
// directional light per vertex, ambient, a diffuse colour, one texture), no
// state caching layer and no fixed-function emulation. It shares the GL context
// of the device's window but keeps every object of its own, and it draws into
// its own framebuffer of the device's back-buffer size.
#pragma once

#include "platform/d3dx9math.h"
#include "platform/d3dx9mesh.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

class Scene;
class SceneMesh;

class PlainGlRenderer {
public:
    PlainGlRenderer() = default;
    ~PlainGlRenderer();
    PlainGlRenderer(const PlainGlRenderer&) = delete;
    PlainGlRenderer& operator=(const PlainGlRenderer&) = delete;

    // Copies every placed mesh of the scene at its finest level, the sky box and
    // the images they show. The window's context must be current.
    bool Build(Scene& scene, HWND window, int width, int height, std::string& problem);

    // Clears, draws the sky and every mesh as seen from view and projection.
    void Draw(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& eye);
    // Puts the last drawing on the window and swaps, as a viewer's frame ends.
    void Present();
    // The framebuffer as top-down RGBA rows.
    std::vector<std::uint8_t> ReadPixels() const;

    std::uint64_t Triangles() const { return triangles; }
    std::uint64_t DrawCalls() const { return drawCalls; }

private:
    struct Range {
        std::uint32_t firstIndex;
        std::uint32_t indexCount;
        unsigned texture;
        float diffuse[4];
    };
    struct MeshBuffers {
        unsigned vertexArray = 0;
        unsigned vertexBuffer = 0;
        unsigned indexBuffer = 0;
        unsigned indexType = 0;
        unsigned indexSize = 2;
        D3DXMATRIX world;
        std::vector<Range> ranges;
    };

    bool BuildProgram(std::string& problem);
    bool CopyMesh(Scene& scene, SceneMesh& source, const D3DXMATRIX& world, bool sky, MeshBuffers& out,
                  std::string& problem);
    unsigned TextureFor(Scene& scene, std::int32_t textureIndex);
    unsigned LoadImage(const std::string& path);
    void DrawMesh(const MeshBuffers& mesh, const D3DXMATRIX& viewProjection);

    HWND window = nullptr;
    int width = 0;
    int height = 0;
    unsigned framebuffer = 0;
    unsigned colour = 0;
    unsigned depth = 0;
    unsigned program = 0;
    int uniformMatrix = -1;
    int uniformWorld = -1;
    int uniformLightDirection = -1;
    int uniformLightColour = -1;
    int uniformAmbient = -1;
    int uniformDiffuse = -1;
    int uniformLit = -1;
    unsigned whiteTexture = 0;
    unsigned repeatSampler = 0;
    unsigned clampSampler = 0;
    std::vector<unsigned> textures;             // by scene texture index; 0 until loaded
    std::vector<bool> textureTried;
    std::vector<unsigned> ownedTextures;
    std::vector<MeshBuffers> meshes;
    MeshBuffers sky;
    bool hasSky = false;
    float lightDirection[3] = {0, -1, 0};
    float lightColour[3] = {1, 1, 1};
    float ambient[3] = {0.05f, 0.05f, 0.05f};
    std::uint64_t triangles = 0;
    std::uint64_t drawCalls = 0;
};
