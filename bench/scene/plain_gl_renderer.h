// The yardstick for the scene's frame time: the same triangles drawn by the
// plainest OpenGL a hand-written viewer would use. One vertex and one index
// buffer per mesh, one draw per attribute range, one fixed shader, no state
// caching layer and no fixed-function emulation. It shares the GL context of
// the device's window but keeps every object of its own, and it draws into its
// own framebuffer of the device's back-buffer size.
//
// Two kinds of work, chosen when it is built:
//   Sunlit    one directional light (the scene's first), ambient, the material's
//             diffuse colour, textures decoded from the image files to RGBA;
//             presented by a blit to the window and a swap.
//   LikeScene the work the scene's frame asks of the device: every light of the
//             scene (directional, point with range and attenuation, spot with
//             its cone), the viewer's global ambient, each material's ambient,
//             diffuse, specular (halfway vector) and emissive, all per vertex in
//             camera space; the scene's own textures in their stored format
//             (DXT blocks uploaded compressed); presented through the window's
//             own path, as the device presents. Still one shader for every draw:
//             it loops over the lights instead of being made for each state.
#pragma once

#include "platform/d3dx9math.h"
#include "platform/d3dx9mesh.h"
#include "platform/win32.h"

#include <cstdint>
#include <string>
#include <vector>

class Scene;
class SceneMesh;

enum class PlainWork { Sunlit, LikeScene };

class PlainGlRenderer {
public:
    PlainGlRenderer() = default;
    ~PlainGlRenderer();
    PlainGlRenderer(const PlainGlRenderer&) = delete;
    PlainGlRenderer& operator=(const PlainGlRenderer&) = delete;

    // Copies every placed mesh of the scene at its finest level, the sky box and
    // the images they show. The window's context must be current.
    bool Build(Scene& scene, HWND window, int width, int height, PlainWork work, std::string& problem);

    // Clears, draws the sky and every mesh as seen from view and projection.
    void Draw(const D3DXMATRIX& view, const D3DXMATRIX& projection, const D3DXVECTOR3& eye);
    // Puts the last drawing on the window and swaps, as a viewer's frame ends.
    void Present();
    // The framebuffer as top-down RGBA rows.
    std::vector<std::uint8_t> ReadPixels() const;

    std::uint64_t Triangles() const { return triangles; }
    std::uint64_t DrawCalls() const { return drawCalls; }
    std::uint32_t Lights() const { return lightCount; }
    // Textures uploaded as compressed blocks / copied from the scene's own textures.
    std::uint32_t CompressedTextures() const { return compressedTextures; }
    std::uint32_t SceneTexturesCopied() const { return sceneTexturesCopied; }

    static constexpr int kMaxLights = 8;

private:
    struct Range {
        std::uint32_t firstIndex;
        std::uint32_t indexCount;
        unsigned texture;
        D3DMATERIAL9 material;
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
    void CopyLights(Scene& scene);
    void SetLightUniforms(const D3DXMATRIX& view);
    void SetMaterialUniforms(const D3DMATERIAL9& material);
    unsigned CopySceneTexture(IDirect3DTexture9& texture);
    bool CopyMesh(Scene& scene, SceneMesh& source, const D3DXMATRIX& world, bool sky, MeshBuffers& out,
                  std::string& problem);
    unsigned TextureFor(Scene& scene, std::int32_t textureIndex);
    unsigned LoadImage(const std::string& path);
    void DrawMesh(const MeshBuffers& mesh, const D3DXMATRIX& view, const D3DXMATRIX& viewProjection);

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
    // LikeScene only.
    int uniformWorldView = -1;
    int uniformNormalMatrix = -1;
    int uniformGlobalAmbient = -1;
    int uniformMaterialAmbient = -1;
    int uniformMaterialSpecular = -1;
    int uniformMaterialEmissive = -1;
    int uniformMaterialPower = -1;
    int uniformLightCount = -1;
    int uniformLightType = -1;
    int uniformLightPosition = -1;
    int uniformLightToward = -1;
    int uniformLightDiffuse = -1;
    int uniformLightSpecular = -1;
    int uniformLightAmbient = -1;
    int uniformLightReach = -1;
    int uniformLightCone = -1;
    unsigned whiteTexture = 0;
    unsigned repeatSampler = 0;
    unsigned clampSampler = 0;
    std::vector<unsigned> textures;  // by scene texture index; 0 until loaded
    std::vector<bool> textureTried;
    std::vector<unsigned> ownedTextures;
    std::vector<MeshBuffers> meshes;
    MeshBuffers sky;
    bool hasSky = false;
    float lightDirection[3] = {0, -1, 0};
    float lightColour[3] = {1, 1, 1};
    float ambient[3] = {0.05f, 0.05f, 0.05f};
    PlainWork work = PlainWork::Sunlit;
    D3DLIGHT9 lights[kMaxLights] = {};
    std::uint32_t lightCount = 0;
    std::uint32_t compressedTextures = 0;
    std::uint32_t sceneTexturesCopied = 0;
    std::uint64_t triangles = 0;
    std::uint64_t drawCalls = 0;
};
