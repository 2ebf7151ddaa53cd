// The world the viewer shows: texture, material, light and attribute tables, the
// static meshes built from a world file, the animated models loaded from X files,
// the placed objects that draw either, and the sky box.
#pragma once

#include "model/scene_mesh.h"
#include "platform/d3dx9.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class Camera;
class FrameTimer;
class AnimatedModel;
class IwfReader;
struct OpenChunk;
struct IwfMesh;
struct IwfSurface;
struct SceneLookup;

// A file name as a world or model named it, and the texture made from it
// (null when the image did not load).
struct TextureEntry {
    char* name;
    IDirect3DTexture9* texture;
};

// One attribute id: a texture and a material by index, -1 for none / default.
struct AttributeEntry {
    std::int32_t textureIndex;
    std::int32_t materialIndex;
};

// One placed instance of a static mesh or an animated model (never both).
class SceneObject {
public:
    SceneObject();
    virtual ~SceneObject();
    SceneObject(const SceneObject&) = delete;
    SceneObject& operator=(const SceneObject&) = delete;

    D3DXMATRIX world;
    SceneMesh* mesh = nullptr;                       // owned by the scene's mesh list
    AnimatedModel* model = nullptr;                  // owned by the scene's model list
    ID3DXAnimationController* controller = nullptr;  // this instance's animation state; one reference
    // The attribute ids the mesh has triangles of, ascending; null offers it every id.
    DWORD* groups = nullptr;  // malloc'd, owned
    DWORD groupCount = 0;
};

// The vertex of every mesh the scene builds.
struct SceneVertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};
static_assert(sizeof(SceneVertex) == 32, "SceneVertex is 32 bytes");
constexpr DWORD kSceneVertexFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

class Scene {
public:
    static constexpr DWORD MAX_TEXTURES = 10000;
    static constexpr DWORD MAX_MATERIALS = 1000;
    static constexpr DWORD MAX_LIGHTS = 50;
    static constexpr DWORD MAX_ATTRIBUTES = 10000;

    // Entity types the scene understands.
    static constexpr std::uint16_t ENTITY_LIGHT = 0x0010;
    static constexpr std::uint16_t ENTITY_SKY_BOX = 0x0202;
    static constexpr std::uint16_t ENTITY_MODEL_REFERENCE = 0x0203;

    Scene();
    virtual ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    void Clear();
    void SetDevice(IDirect3DDevice9* newDevice, bool hardwareVertexProcessing);
    void SetTextureFormat(D3DFORMAT format) { textureFormat = format; }

    bool LoadIwf(const char* path, DWORD lightLimit, DWORD unused);
    bool LoadXFile(const char* path);
    void Animate(FrameTimer& timer);
    void Render(Camera& camera);

    IDirect3DTexture9* FindOrLoadTexture(const char* name);
    // A plain function so that a model can use it as its attribute-id provider.
    static DWORD FindOrAddAttribute(void* scene, const char* textureName, const D3DMATERIAL9* material,
                                    const D3DXEFFECTINSTANCE* effect);
    void SetDefaultLights();

    bool AppendObject(SceneObject* object);
    bool AppendMesh(SceneMesh* mesh);
    bool AppendModel(AnimatedModel* model);

    // Why the loads since the last Clear failed, for the user: "not found", "not a
    // world or .x file", the reader's "... at byte N", "model NAME: ...". Empty
    // while nothing failed.
    const char* LoadFailure() const { return loadFailure; }

    // ---- read access for tools and tests ----
    DWORD TextureCount() const { return textureCount; }
    const TextureEntry* Texture(DWORD i) const { return textures[i]; }
    DWORD MaterialCount() const { return materialCount; }
    const D3DMATERIAL9& Material(DWORD i) const { return materials[i]; }
    DWORD LightCount() const { return lightCount; }
    const D3DLIGHT9& Light(DWORD i) const { return lights[i]; }
    DWORD AttributeCount() const { return attributeCount; }
    const AttributeEntry& Attribute(DWORD i) const { return attributeTable[i]; }
    DWORD ObjectCount() const { return objectCount; }
    SceneObject* Object(DWORD i) const { return objects[i]; }
    DWORD MeshCount() const { return meshCount; }
    SceneMesh* Mesh(DWORD i) const { return meshes[i]; }
    DWORD ModelCount() const { return modelCount; }
    AnimatedModel* Model(DWORD i) const { return models[i]; }
    SceneMesh& SkyMesh() { return skyMesh; }
    const char* Folder() const { return folder; }
    D3DFORMAT TextureFormat() const { return textureFormat; }
    const D3DMATERIAL9& DefaultMaterial() const { return defaultMaterial; }

    // World-file conversion steps, public so that their triangulation can be checked on its own.
    bool AddSurfaceTriangles(SceneMesh& mesh, const IwfSurface& surface, DWORD attributeId, bool reversed);
    bool AddSurfaceVertices(SceneMesh& mesh, const IwfSurface& surface);

private:
    // Paths the loaders accept, as the platform's file dialogs do.
    static constexpr size_t kMaxPathLength = 259;

    void SetFolderFrom(const char* path);
    // `folder` + `name`; false when that is longer than kMaxPathLength.
    bool FolderPath(const char* name, char (&path)[kMaxPathLength + 1]) const;
    bool LoadTextureEntry(const char* name, IDirect3DTexture9** texture);
    DWORD AddAttribute(const char* textureName, const D3DMATERIAL9* material);
    // What the attribute entries say of a request's texture and material parts alone.
    struct PartialMatch {
        std::int32_t textureIndex = -1;
        std::int32_t materialIndex = -1;
        bool textureFound = false;
        bool materialFound = false;
    };
    DWORD AddAttributeBySearch(const char* textureName, const D3DMATERIAL9* material);
    DWORD AddAttributeEntry(const char* textureName, const D3DMATERIAL9* material, PartialMatch match);
    // The first slot of the table holding that name (compared without case) or
    // those exact material bytes, or -1.
    std::int32_t FirstTextureSlot(const char* name);
    std::int32_t FirstMaterialSlot(const D3DMATERIAL9* material);
    // The name and content indexes of the tables, caught up with them; null when
    // they could not be kept (out of memory), and the tables are then searched.
    SceneLookup* Lookup();
    void DropLookup();

    // world-file conversion
    void NoteIwfFailure(const char* path, std::uint32_t error, const OpenChunk* chunk);
    bool AddIwfMaterials(IwfReader& reader);
    bool AddIwfTextures(IwfReader& reader);
    bool AddIwfMeshes(IwfReader& reader);
    bool AddIwfEntities(IwfReader& reader);
    bool BuildIwfMesh(std::unique_ptr<IwfMesh>& source);  // frees the records once they are copied
    void BuildSkyBox(const char names[6][256]);
    bool AddXReference(std::uint32_t referenceKind, const char* name, const D3DXMATRIX& matrix);
    AnimatedModel* LoadModel(const char* path, HRESULT& result);
    ID3DXAnimationController* CloneForNewPlacement(AnimatedModel* model);
    bool PlaceModel(AnimatedModel* model, const D3DXMATRIX* world, ID3DXAnimationController* controller);

    // How well a failed load knew the file: a reason of a higher rank is kept when a
    // later loader gives one of a lower rank.
    enum class LoadProblem { None, NotFound, NotThisKind, Broken };
    void NoteLoadFailure(LoadProblem problem, const char* format, ...);

    void RenderSky(Camera& camera);
    void SetAttributeState(DWORD id);
    // The attribute ids a model's faces carry, ascending, worked out on its first
    // frame; null when it must be offered every id.
    const std::vector<DWORD>* ModelGroups(AnimatedModel* model);

    DWORD lightLimit = 0;
    IDirect3DDevice9* device = nullptr;
    D3DFORMAT textureFormat = D3DFMT_UNKNOWN;
    char* folder = nullptr;
    SceneMesh skyMesh;
    TextureEntry* textures[MAX_TEXTURES];
    D3DMATERIAL9 materials[MAX_MATERIALS];
    D3DLIGHT9 lights[MAX_LIGHTS];
    DWORD textureCount = 0;
    DWORD materialCount = 0;
    DWORD lightCount = 0;
    SceneObject** objects = nullptr;
    DWORD objectCount = 0;
    DWORD objectCapacity = 0;
    SceneMesh** meshes = nullptr;
    DWORD meshCount = 0;
    DWORD meshCapacity = 0;
    AnimatedModel** models = nullptr;
    DWORD modelCount = 0;
    DWORD modelCapacity = 0;
    AttributeEntry attributeTable[MAX_ATTRIBUTES];
    DWORD attributeCount = 0;
    SceneLookup* lookup = nullptr;
    std::unordered_map<const AnimatedModel*, std::vector<DWORD>> modelGroups;  // empty: every id
    std::unordered_map<const AnimatedModel*, SceneObject*> firstPlacements;    // each model's first object
    bool lookupFailed = false;
    D3DMATERIAL9 defaultMaterial;
    LoadProblem loadProblem = LoadProblem::None;
    char loadFailure[512] = {};
};
