/*
 * Keeps the scene's tables and lists, turns a request for a texture and material into a small
 * attribute id, and frees everything when the scene is cleared. A request first asks a hash index
 * for an id already given to the same pair; failing that, it reuses whichever part is known, adds
 * the missing one and appends an entry. The index is built on demand and catches up with the
 * tables each time it is asked for. If memory runs out for it, linear searches written to give the
 * same answers take over until the next clear. Textures load through the device and folder set
 * beforehand, and without a device no texture loads.
 */
#include "scene/scene.h"

#include "model/animated_model.h"
#include "platform/own_text.h"

#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

// Adds `item` to a pointer list, growing its storage by doubling so that a world
// of very many meshes or placements is not copied over once per item. When the
// doubled block cannot be had, one more slot is tried, as small as the list can be.
template <typename T>
static bool AppendToList(T**& list, DWORD& count, DWORD& capacity, T* item)
{
    if (count < capacity) {
        list[count++] = item;
        return true;
    }
    // Growth runs 0, 8, 16, 32 and so on; the product is taken in size_t so that doubling a large
    // DWORD capacity does not wrap on 64-bit builds.
    size_t wanted = capacity < 8 ? 8 : size_t(capacity) * 2;
    T** grown = static_cast<T**>(std::malloc(wanted * sizeof(T*)));
    if (grown == nullptr) {
        wanted = size_t(count) + 1;
        grown = static_cast<T**>(std::malloc(wanted * sizeof(T*)));
    }
    // The old list, count and capacity are still untouched here, so on false the list stays usable
    // and the item remains the caller's.
    if (grown == nullptr)
        return false;
    // An empty list may still be a null pointer, which must not be handed to memcpy.
    if (count > 0)
        std::memcpy(grown, list, size_t(count) * sizeof(T*));
    grown[count] = item;
    std::free(list);
    list = grown;
    capacity = static_cast<DWORD>(wanted);
    ++count;
    return true;
}

// Zeroing first leaves the ambient colour at none and gives defined values to the position, range
// and cone fields, which a directional light does not use.
static D3DLIGHT9 DirectionalLight(D3DCOLORVALUE diffuse, D3DCOLORVALUE specular, D3DVECTOR direction)
{
    D3DLIGHT9 light;
    std::memset(&light, 0, sizeof(light));
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = diffuse;
    light.Specular = specular;
    light.Direction = direction;
    return light;
}

// ---- SceneObject ----

SceneObject::SceneObject() { D3DXMatrixIdentity(&world); }

// Only the controller reference and the groups array belong to the object. The mesh and model are
// merely forgotten, since the scene's lists delete them and other placements may share them.
SceneObject::~SceneObject()
{
    if (controller != nullptr)
        controller->Release();
    controller = nullptr;
    std::free(groups);
    groups = nullptr;
    groupCount = 0;
    mesh = nullptr;
    model = nullptr;
    D3DXMatrixIdentity(&world);
}

// ---- SceneLookup ----

// Keys under which the tables are indexed. A texture part is its name folded as the
// name comparisons fold it ("" for none); a material part is its bytes, as the
// comparisons compare them ("" for none). The leading letter keeps a part from
// ever equalling "none".
static std::string TextureKey(const char* name)
{
    // "Grass.BMP" and "grass.bmp" both become "ngrass.bmp", while a null name gives the empty key.
    std::string key;
    if (name == nullptr)
        return key;
    key.reserve(std::strlen(name) + 1);
    key.push_back('n');
    // The cast to unsigned char matters for characters above 127: tolower is undefined for
    // negative values other than EOF.
    for (const char* c = name; *c != '\0'; ++c)
        key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*c))));
    return key;
}

static std::string MaterialKey(const D3DMATERIAL9* material)
{
    std::string key;
    if (material == nullptr)
        return key;
    key.reserve(sizeof(D3DMATERIAL9) + 1);
    key.push_back('m');
    // The length is passed explicitly because the bytes of a material's floats often include
    // zeros. Equality is by bytes, so 0.0 and -0.0 make different keys, just as they differ under
    // memcmp.
    key.append(reinterpret_cast<const char*>(material), sizeof(D3DMATERIAL9));
    return key;
}

// A texture part never holds a NUL, so the pair is unambiguous.
static std::string PairKey(const std::string& texture, const std::string& material)
{
    // A pair without a material still ends in the separator: "ngrass.bmp" followed by one NUL.
    std::string key = texture;
    key.push_back('\0');
    key += material;
    return key;
}

// The answers the linear searches of the tables give, kept per key: the first
// texture and material slot of each, the first attribute id of each pair, and the
// texture and material index of the last attribute entry matching either part.
// The tables only ever grow between clears, so the index catches up from where
// it stopped.
struct SceneLookup {
    // The three "first" maps are filled with emplace, which leaves an existing key alone, so the
    // lowest slot or id wins.
    std::unordered_map<std::string, std::int32_t> firstTexture;
    std::unordered_map<std::string, std::int32_t> firstMaterial;
    std::unordered_map<std::string, DWORD> firstAttribute;
    // These two maps are written by assignment, so a later entry replaces an earlier one. The
    // stored index can be -1, for an entry that has no texture or no material.
    std::unordered_map<std::string, std::int32_t> lastTextureIndex;
    std::unordered_map<std::string, std::int32_t> lastMaterialIndex;
    // How many leading slots of each table are already indexed; Lookup resumes at these positions.
    DWORD texturesSeen = 0;
    DWORD materialsSeen = 0;
    DWORD attributesSeen = 0;
};

// Leaves lookupFailed alone: Lookup sets it after a failure, and Clear resets it.
void Scene::DropLookup()
{
    delete lookup;
    lookup = nullptr;
}

SceneLookup* Scene::Lookup()
{
    // One failure is remembered until Clear, so later requests go straight to the searches instead
    // of rebuilding a large index that may fail again.
    if (lookupFailed)
        return nullptr;
    if (lookup == nullptr) {
        lookup = new (std::nothrow) SceneLookup();
        if (lookup == nullptr) {
            lookupFailed = true;
            return nullptr;
        }
    }
    try {
        // If slots 2 and 5 hold the same name, the second emplace does nothing and the answer
        // stays 2.
        for (; lookup->texturesSeen < textureCount; ++lookup->texturesSeen)
            lookup->firstTexture.emplace(TextureKey(textures[lookup->texturesSeen]->name),
                                         static_cast<std::int32_t>(lookup->texturesSeen));
        for (; lookup->materialsSeen < materialCount; ++lookup->materialsSeen)
            lookup->firstMaterial.emplace(MaterialKey(&materials[lookup->materialsSeen]),
                                          static_cast<std::int32_t>(lookup->materialsSeen));
        for (; lookup->attributesSeen < attributeCount; ++lookup->attributesSeen) {
            const AttributeEntry& entry = attributeTable[lookup->attributesSeen];
            // A negative index means the entry has no such part and yields the empty key, the same
            // one a request with a null part produces.
            std::string texture = TextureKey(entry.textureIndex >= 0 ? textures[entry.textureIndex]->name : nullptr);
            std::string material = MaterialKey(entry.materialIndex >= 0 ? &materials[entry.materialIndex] : nullptr);
            lookup->firstAttribute.emplace(PairKey(texture, material), lookup->attributesSeen);
            // Overwriting makes the last entry win, which is what AddAttributeBySearch arrives at
            // by scanning upwards.
            lookup->lastTextureIndex[texture] = entry.textureIndex;
            lookup->lastMaterialIndex[material] = entry.materialIndex;
        }
    } catch (const std::bad_alloc&) {
        // Half an index would give wrong answers; the searches give the right ones.
        DropLookup();
        lookupFailed = true;
        return nullptr;
    }
    return lookup;
}

// ---- Scene ----

Scene::Scene()
{
    std::memset(textures, 0, sizeof(textures));
    std::memset(materials, 0, sizeof(materials));
    std::memset(lights, 0, sizeof(lights));
    std::memset(attributeTable, 0, sizeof(attributeTable));
    std::memset(&defaultMaterial, 0, sizeof(defaultMaterial));
    // Opaque white diffuse; the other colours and the power stay zero.
    defaultMaterial.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 1.0f};
}

Scene::~Scene() { Clear(); }

// Returns the scene to its state after construction, except that the texture format is kept. The
// device reference is given up too, so SetDevice must be called again before textures can load.
void Scene::Clear()
{
    for (DWORD i = 0; i < textureCount; ++i) {
        if (textures[i]->texture != nullptr)
            textures[i]->texture->Release();
        delete[] textures[i]->name;
        delete textures[i];
    }
    // Objects go before the models and meshes they point at; a model placed
    // several times is in the list once.
    for (DWORD i = 0; i < objectCount; ++i)
        delete objects[i];
    std::free(objects);
    for (DWORD i = 0; i < modelCount; ++i)
        delete models[i];
    std::free(models);
    for (DWORD i = 0; i < meshCount; ++i)
        delete meshes[i];
    std::free(meshes);
    // The sky mesh is a member, not a list entry, so it is emptied rather than deleted.
    skyMesh.Reset();
    if (device != nullptr)
        device->Release();
    delete[] folder;

    device = nullptr;
    folder = nullptr;
    lightLimit = 0;
    objects = nullptr;
    objectCount = 0;
    objectCapacity = 0;
    meshes = nullptr;
    meshCount = 0;
    meshCapacity = 0;
    models = nullptr;
    modelCount = 0;
    modelCapacity = 0;
    // The index must go together with the tables: its seen counts would otherwise exceed the new
    // table counts, and its maps would answer with slots that no longer exist.
    DropLookup();
    lookupFailed = false;
    // Both maps are keyed by the addresses of models just deleted, and a later model could be
    // allocated at the same address.
    modelGroups.clear();
    firstPlacements.clear();
    loadProblem = LoadProblem::None;
    loadFailure[0] = '\0';
    textureCount = 0;
    materialCount = 0;
    lightCount = 0;
    attributeCount = 0;
    std::memset(textures, 0, sizeof(textures));
    std::memset(materials, 0, sizeof(materials));
    std::memset(lights, 0, sizeof(lights));
    std::memset(attributeTable, 0, sizeof(attributeTable));
}

// A null device is ignored and the current one stays. The new reference is taken before the old
// one is released, so passing the same device again cannot destroy it in between.
void Scene::SetDevice(IDirect3DDevice9* newDevice, bool)
{
    if (newDevice == nullptr)
        return;
    newDevice->AddRef();
    if (device != nullptr)
        device->Release();
    device = newDevice;
}

// The separator is kept, so a name can be appended directly: "worlds\a.iwf" is cut at offset 6 and
// 7 characters are copied, "worlds\". A forward slash counts only when there is no backslash, and
// a bare file name gives length 0. The path must not be the old folder text, which is freed first.
void Scene::SetFolderFrom(const char* path)
{
    delete[] folder;
    const char* cut = std::strrchr(path, '\\');
    if (cut == nullptr)
        cut = std::strrchr(path, '/');
    const size_t length = cut != nullptr ? size_t(cut - path) + 1 : 0;
    folder = CopyText(path, length);
}

bool Scene::FolderPath(const char* name, char (&path)[kMaxPathLength + 1]) const
{
    const char* prefix = folder != nullptr ? folder : "";
    size_t prefixLength = std::strlen(prefix);
    size_t nameLength = std::strlen(name);
    // The buffer holds 259 characters and the terminator: a folder of 200 characters leaves room
    // for a name of 59, but not of 60.
    if (prefixLength + nameLength > kMaxPathLength)
        return false;
    std::memcpy(path, prefix, prefixLength);
    // The extra byte copies the name's terminator, which ends the joined path.
    std::memcpy(path + prefixLength, name, nameLength + 1);
    return true;
}

bool Scene::LoadTextureEntry(const char* name, IDirect3DTexture9** texture)
{
    *texture = nullptr;
    char path[kMaxPathLength + 1];
    if (device == nullptr || !FolderPath(name, path))
        return false;
    // Asks for three mip levels in the scene's texture format. The managed pool lets Direct3D
    // restore the texture after a device reset, so it need not be reloaded here.
    HRESULT result =
        D3DXCreateTextureFromFileExA(device, path, D3DX_DEFAULT, D3DX_DEFAULT, 3, 0, textureFormat, D3DPOOL_MANAGED,
                                     D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, texture);
    if (FAILED(result)) {
        *texture = nullptr;
        return false;
    }
    return true;
}

// The pointer returned is borrowed: the table keeps the only reference taken here, and Clear
// releases it. A failed load is not recorded, so asking for the same name again tries the file
// again.
IDirect3DTexture9* Scene::FindOrLoadTexture(const char* name)
{
    if (name == nullptr || name[0] == '\0')
        return nullptr;
    const std::int32_t slot = FirstTextureSlot(name);
    if (slot >= 0)
        return textures[slot]->texture;
    if (textureCount >= MAX_TEXTURES)
        return nullptr;

    IDirect3DTexture9* texture = nullptr;
    if (!LoadTextureEntry(name, &texture))
        return nullptr;
    char* ownName = CopyText(name);
    auto* entry = ownName != nullptr ? new (std::nothrow) TextureEntry{ownName, texture} : nullptr;
    // Either allocation may have failed. No entry owns the texture yet, so it is released here,
    // and delete[] accepts a null name.
    if (entry == nullptr) {
        delete[] ownName;
        texture->Release();
        return nullptr;
    }
    textures[textureCount++] = entry;
    return texture;
}

// The pointer must really be a Scene, as the cast cannot check it. The effect argument is ignored.
DWORD Scene::FindOrAddAttribute(void* scene, const char* textureName, const D3DMATERIAL9* material,
                                const D3DXEFFECTINSTANCE*)
{
    return static_cast<Scene*>(scene)->AddAttribute(textureName, material);
}

std::int32_t Scene::FirstTextureSlot(const char* name)
{
    if (SceneLookup* index = Lookup()) {
        try {
            auto found = index->firstTexture.find(TextureKey(name));
            return found != index->firstTexture.end() ? found->second : -1;
        } catch (const std::bad_alloc&) {
            // no room for the key: searched below
        }
    }
    for (DWORD i = 0; i < textureCount; ++i)
        if (strcasecmp(textures[i]->name, name) == 0)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t Scene::FirstMaterialSlot(const D3DMATERIAL9* material)
{
    if (SceneLookup* index = Lookup()) {
        try {
            auto found = index->firstMaterial.find(MaterialKey(material));
            return found != index->firstMaterial.end() ? found->second : -1;
        } catch (const std::bad_alloc&) {
            // no room for the key: searched below
        }
    }
    // Callers must pass a material that is not null, since this comparison reads its bytes.
    for (DWORD i = 0; i < materialCount; ++i)
        if (std::memcmp(&materials[i], material, sizeof(D3DMATERIAL9)) == 0)
            return static_cast<std::int32_t>(i);
    return -1;
}

// Suppose id 0 is (grass, A) and id 1 is (rock, B). A request for (rock, B) returns 1; one for
// (grass, B) finds no pair, takes texture index 0 and material index 1 from those entries, and
// becomes id 2.
DWORD Scene::AddAttribute(const char* textureName, const D3DMATERIAL9* material)
{
    // An empty name is treated as no texture, so both spellings share one key and one id.
    if (textureName != nullptr && textureName[0] == '\0')
        textureName = nullptr;
    SceneLookup* index = Lookup();
    if (index == nullptr)
        return AddAttributeBySearch(textureName, material);
    PartialMatch match;
    try {
        const std::string texture = TextureKey(textureName);
        const std::string shade = MaterialKey(material);
        auto same = index->firstAttribute.find(PairKey(texture, shade));
        if (same != index->firstAttribute.end())
            return same->second;
        auto textureLast = index->lastTextureIndex.find(texture);
        if (textureLast != index->lastTextureIndex.end()) {
            match.textureIndex = textureLast->second;
            match.textureFound = true;
        }
        auto materialLast = index->lastMaterialIndex.find(shade);
        if (materialLast != index->lastMaterialIndex.end()) {
            match.materialIndex = materialLast->second;
            match.materialFound = true;
        }
    } catch (const std::bad_alloc&) {
        // Anything already put in the match is dropped; the search begins with a fresh one.
        return AddAttributeBySearch(textureName, material);
    }
    return AddAttributeEntry(textureName, material, match);
}

DWORD Scene::AddAttributeBySearch(const char* textureName, const D3DMATERIAL9* material)
{
    // Equal requests always give the same id; remember the table index of the last
    // entry whose texture or material part matched.
    PartialMatch match;
    for (DWORD k = 0; k < attributeCount; ++k) {
        const AttributeEntry& entry = attributeTable[k];
        bool textureMatches = false;
        if (entry.textureIndex < 0)
            textureMatches = textureName == nullptr;
        else if (textureName != nullptr)
            textureMatches = strcasecmp(textures[entry.textureIndex]->name, textureName) == 0;
        bool materialMatches = false;
        if (entry.materialIndex < 0)
            materialMatches = material == nullptr;
        else if (material != nullptr)
            materialMatches = std::memcmp(&materials[entry.materialIndex], material, sizeof(D3DMATERIAL9)) == 0;
        // The scan goes on after a partial match, because a later entry may match both parts;
        // until then later partial matches replace earlier ones.
        if (textureMatches) {
            match.textureIndex = entry.textureIndex;
            match.textureFound = true;
        }
        if (materialMatches) {
            match.materialIndex = entry.materialIndex;
            match.materialFound = true;
        }
        if (textureMatches && materialMatches)
            return k;
    }
    return AddAttributeEntry(textureName, material, match);
}

// Parts no attribute entry has used may still sit in the tables, so those are searched before
// anything is added. A part that cannot be found or added keeps index -1, and the entry is still
// made.
DWORD Scene::AddAttributeEntry(const char* textureName, const D3DMATERIAL9* material, PartialMatch match)
{
    if (!match.materialFound && material != nullptr) {
        match.materialIndex = FirstMaterialSlot(material);
        match.materialFound = match.materialIndex >= 0;
    }
    if (!match.textureFound && textureName != nullptr) {
        match.textureIndex = FirstTextureSlot(textureName);
        match.textureFound = match.textureIndex >= 0;
    }
    if (!match.materialFound && material != nullptr) {
        // A full material table draws the request with the default material.
        if (materialCount < MAX_MATERIALS) {
            materials[materialCount] = *material;
            match.materialIndex = static_cast<std::int32_t>(materialCount++);
        }
    }
    if (!match.textureFound && textureName != nullptr) {
        // FindOrLoadTexture returns a texture, not its slot, so the slot is read from the count:
        // if it goes from 7 to 8, the new texture is in slot 7. An unchanged count means nothing
        // was loaded.
        DWORD before = textureCount;
        FindOrLoadTexture(textureName);
        match.textureIndex = textureCount > before ? static_cast<std::int32_t>(before) : -1;
    }
    // A full attribute table answers id 0, which every caller can draw.
    if (attributeCount >= MAX_ATTRIBUTES)
        return 0;
    attributeTable[attributeCount] = AttributeEntry{match.textureIndex, match.materialIndex};
    return attributeCount++;
}

// Replaces the whole light table. The first two lights shine downwards from opposite sides along
// x; the other two shine upwards along z in opposite directions and have no specular colour. The
// directions are close to unit length: 0.819² + 0.573² is about 0.999.
void Scene::SetDefaultLights()
{
    std::memset(lights, 0, sizeof(lights));
    lights[0] = DirectionalLight({1.0f, 0.92f, 0.82f, 0.0f}, {1.0f, 0.92f, 0.82f, 0.0f}, {0.819f, -0.573f, 0.0f});
    lights[1] = DirectionalLight({0.4f, 0.4f, 0.4f, 0.0f}, {0.6f, 0.6f, 0.6f, 0.0f}, {-0.819f, -0.573f, 0.0f});
    lights[2] = DirectionalLight({0.8f, 0.8f, 0.8f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.707107f, -0.707107f});
    lights[3] = DirectionalLight({0.6f, 0.6f, 0.6f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.707107f, 0.707107f});
    lightCount = 4;
}

// On true the scene owns the object, and Clear deletes it; on false it is still the caller's to
// delete. The same holds for the mesh and model lists below.
bool Scene::AppendObject(SceneObject* object) { return AppendToList(objects, objectCount, objectCapacity, object); }

bool Scene::AppendMesh(SceneMesh* mesh) { return AppendToList(meshes, meshCount, meshCapacity, mesh); }

bool Scene::AppendModel(AnimatedModel* model) { return AppendToList(models, modelCount, modelCapacity, model); }
