// Turning a world file's records into the scene: materials, textures, one static
// mesh and object per world mesh, lights, the sky box and placed models.
#include "scene/scene.h"

#include "iwf/iwf_entity_data.h"
#include "iwf/iwf_reader.h"
#include "platform/files.h"
#include "platform/own_text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Meshes are simplified down to this many faces at their coarsest level.
constexpr DWORD kMinimumFaces = 50;

// Corners of the six sky faces, each as four vertices of a 20-unit cube.
constexpr float kSkyCorners[6][4][3] = {
    {{-10, 10, 10}, {10, 10, 10}, {10, -10, 10}, {-10, -10, 10}},
    {{10, 10, -10}, {-10, 10, -10}, {-10, -10, -10}, {10, -10, -10}},
    {{-10, 10, -10}, {-10, 10, 10}, {-10, -10, 10}, {-10, -10, -10}},
    {{10, 10, 10}, {10, 10, -10}, {10, -10, -10}, {10, -10, 10}},
    {{-10, 10, -10}, {10, 10, -10}, {10, 10, 10}, {-10, 10, 10}},
    {{-10, -10, 10}, {10, -10, 10}, {10, -10, -10}, {-10, -10, -10}},
};
// Pairs with the four vertices of a kSkyCorners row by position, so a face shows its whole image
// once. Reordering one table without the other would turn or mirror the picture.
constexpr float kSkyUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

// The channel-0 index of a surface, read as signed 16 bits, or -1.
std::int32_t ChannelIndex(const IwfSurface& surface, std::uint32_t bit, const std::uint16_t* indices)
{
    if ((surface.components & bit) == 0 || surface.channelCount == 0 || indices == nullptr)
        return -1;
    // The sign matters: a stored 0xFFFF comes out as -1, which ValidOrNone then treats as no index
    // at all.
    return static_cast<std::int16_t>(indices[0]);
}

// Guards the fixed material and texture tables. With a count of 3, index 2 stays 2, while 3 and -5
// both become -1, which callers read as "none".
std::int32_t ValidOrNone(std::int32_t index, DWORD count)
{
    if (index < 0 || static_cast<DWORD>(index) >= count)
        return -1;
    return index;
}

// A world file may index past the vertices it holds. Such triangles collapse to
// a point (drawing nothing) so that no draw ever reads outside the vertex buffer.
void CollapseOutOfRangeTriangles(SceneMesh& mesh)
{
    const DWORD vertices = mesh.VertexCount();
    auto* indices = reinterpret_cast<std::uint16_t*>(mesh.IndexData());
    for (DWORD t = 0; t < mesh.FaceCount(); ++t) {
        std::uint16_t* triangle = indices + std::size_t(t) * 3;
        if (triangle[0] < vertices && triangle[1] < vertices && triangle[2] < vertices)
            continue;
        // Vertex 0 exists because BuildIwfMesh leaves before this call when the mesh has no
        // vertices. The face is kept rather than removed, so the faces after it keep their
        // numbers.
        triangle[0] = triangle[1] = triangle[2] = 0;
    }
}

// The attribute ids a mesh's surfaces gave triangles to, so that a frame offers the
// mesh only those. Without room for the list the object is offered every id, as
// objects of other origin are: the drawing is the same, only slower.
class MeshGroups {
public:
    void Note(DWORD id)
    {
        // Drops just an immediate repeat, as when neighbouring surfaces share an id; HandTo
        // removes the other duplicates.
        if (failed || (!ids.empty() && ids.back() == id))
            return;
        try {
            ids.push_back(id);
        } catch (const std::bad_alloc&) {
            // A partial list would hide the groups missing from it, so one failure gives up the
            // whole list and HandTo leaves the object without one.
            failed = true;
        }
    }

    // Ids noted as 4, 2, 4 are handed over as 2, 4. The ascending order is needed: Scene::Render
    // stops at the first id outside the attribute table, and it draws groups in the same order as
    // when it offers every id.
    void HandTo(SceneObject& object)
    {
        if (failed || ids.empty())
            return;
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        auto* list = static_cast<DWORD*>(std::malloc(ids.size() * sizeof(DWORD)));
        if (list == nullptr)
            return;
        // The object's fields are set after the copy is complete. Render takes a non-null list as
        // known and trusts its count, so the two must change together.
        std::copy(ids.begin(), ids.end(), list);
        object.groups = list;
        object.groupCount = static_cast<DWORD>(ids.size());
    }

private:
    std::vector<DWORD> ids;
    bool failed = false;
};

D3DCOLORVALUE Colour(const float values[4]) { return D3DCOLORVALUE{values[0], values[1], values[2], values[3]}; }

}  // namespace

// Builds the scene in stages and stops at the first that fails. A false result does not undo what
// earlier stages added, so the caller may be left with a partly filled scene.
bool Scene::LoadIwf(const char* path, DWORD newLightLimit, DWORD)
{
    if (path == nullptr || path[0] == '\0') {
        NoteLoadFailure(LoadProblem::NotFound, "no file named");
        return false;
    }
    SetFolderFrom(path);
    auto reader = std::unique_ptr<IwfReader>(new (std::nothrow) IwfReader());
    if (!reader) {
        NoteLoadFailure(LoadProblem::Broken, "out of memory");
        return false;
    }
    // Load reports trouble by throwing. Both kinds of exception end here, and the reader is freed
    // by its unique_ptr on each way out.
    try {
        reader->Load(path);
    } catch (IwfError error) {
        // The chunk belongs to the reader's state at the moment of failure, so it is asked for
        // while the reader is still alive.
        NoteIwfFailure(path, error, reader->CurrentChunk());
        return false;
    } catch (const std::bad_alloc&) {
        NoteLoadFailure(LoadProblem::Broken, "out of memory");
        return false;
    }
    // Must be set before AddIwfEntities, which compares the light count with it.
    lightLimit = newLightLimit;
    // The order matters: meshes check their surface indices against materialCount and
    // textureCount, so both tables must be filled first. NoteLoadFailure keeps the earlier of two
    // equally serious messages, so the general one below does not replace a placed model's own.
    if (!AddIwfMaterials(*reader) || !AddIwfTextures(*reader) || !AddIwfMeshes(*reader) || !AddIwfEntities(*reader)) {
        // A placed model that failed has said why already; this is for the rest.
        NoteLoadFailure(LoadProblem::Broken, "the world could not be built (out of memory or a mesh too large)");
        return false;
    }
    reader->ReleaseRecords();
    // Also reached when the world has lights but none was taken, for instance with a light limit
    // of 0 or with light data that does not decode.
    if (lightCount == 0)
        SetDefaultLights();
    return true;
}

// Turns a reader error into a message for the user. The two errors that can mean a missing file
// are told apart by opening the path once more.
void Scene::NoteIwfFailure(const char* path, std::uint32_t code, const OpenChunk* chunk)
{
    const IwfError error = static_cast<IwfError>(code);
    if (error == IWF_ERROR_INVALID_FILE || error == IWF_ERROR_OPEN_FAILED) {
        std::FILE* file = OpenResolvedFile(path, "rb");
        if (file == nullptr) {
            NoteLoadFailure(LoadProblem::NotFound, "not found");
            return;
        }
        std::fclose(file);
        // NotThisKind lets NoteLoadFailure merge this with the X loader's own refusal into one
        // answer. An open failure on a file that now opens falls through to the "broken" message
        // instead.
        if (error == IWF_ERROR_INVALID_FILE) {
            NoteLoadFailure(LoadProblem::NotThisKind, "not a world file");
            return;
        }
    }
    if (chunk != nullptr)
        NoteLoadFailure(LoadProblem::Broken, "broken world file (%s in the chunk at byte %llu)", IwfErrorName(error),
                        static_cast<unsigned long long>(chunk->filePosition));
    else
        NoteLoadFailure(LoadProblem::Broken, "broken world file (%s)", IwfErrorName(error));
}

bool Scene::AddIwfMaterials(IwfReader& reader)
{
    for (const auto& source : reader.materials) {
        // Materials past the limit are dropped without failing the load. Surfaces that name one
        // get -1 from ValidOrNone and are drawn with the default material.
        if (materialCount >= MAX_MATERIALS)
            break;
        D3DMATERIAL9& material = materials[materialCount++];
        material.Diffuse = Colour(source->diffuse);
        material.Ambient = Colour(source->ambient);
        material.Specular = Colour(source->specular);
        material.Emissive = Colour(source->emissive);
        material.Power = source->power;
    }
    return true;
}

bool Scene::AddIwfTextures(IwfReader& reader)
{
    for (const auto& source : reader.textures) {
        if (textureCount >= MAX_TEXTURES)
            break;
        if (source->source != TEXTURE_SOURCE_FILE)
            continue;
        const char* name = source->name ? source->name.get() : "";
        // Starts with a null texture, which stays valid if the image does not load:
        // SetAttributeState then simply sets no texture.
        auto* entry = new (std::nothrow) TextureEntry{nullptr, nullptr};
        if (entry == nullptr)
            return false;
        // The entry needs a name of its own, since the reader's records are released at the end of
        // LoadIwf.
        entry->name = CopyText(name);
        if (entry->name == nullptr) {
            delete entry;
            return false;
        }
        // An image that does not load still takes its slot, so surface indices stay aligned.
        LoadTextureEntry(name, &entry->texture);
        // Listed last, so that a failure above never leaves a half-made entry in the table.
        textures[textureCount++] = entry;
    }
    return true;
}

bool Scene::AddIwfMeshes(IwfReader& reader)
{
    // Each record is passed by reference to its owner because BuildIwfMesh frees it once copied;
    // the slot may be null afterwards.
    for (auto& source : reader.meshes)
        if (!BuildIwfMesh(source))
            return false;
    return true;
}

// Gathers all visible surfaces of one record into a single mesh, then builds, welds, optimizes and
// simplifies it and places it as an object. True also covers a mesh that was skipped because it
// draws nothing.
bool Scene::BuildIwfMesh(std::unique_ptr<IwfMesh>& source)
{
    auto mesh = std::unique_ptr<SceneMesh>(new (std::nothrow) SceneMesh());
    if (!mesh)
        return false;
    mesh->SetFormat(kSceneVertexFvf, 2);
    MeshGroups groups;
    for (const auto& surfacePointer : source->surfaces) {
        const IwfSurface& surface = *surfacePointer;
        // Hidden surfaces add neither faces nor vertices, so the numbering of the surfaces after
        // them is not disturbed.
        if (surface.renderFlags & RENDER_HIDDEN)
            continue;
        std::int32_t material =
            ValidOrNone(ChannelIndex(surface, SURFACE_MATERIAL_INDICES, surface.materialIndices.get()), materialCount);
        std::int32_t texture =
            ValidOrNone(ChannelIndex(surface, SURFACE_TEXTURE_INDICES, surface.textureIndices.get()), textureCount);
        // Null stands for "no texture" or "no material". Surfaces with different ids share the
        // mesh but are drawn as separate groups.
        DWORD id = AddAttribute(texture >= 0 ? textures[texture]->name : nullptr,
                                material >= 0 ? &materials[material] : nullptr);
        // Triangles first: they are numbered from the vertices already in the mesh.
        const DWORD facesBefore = mesh->FaceCount();
        if (!AddSurfaceTriangles(*mesh, surface, id, false))
            return false;
        // The back faces reuse the same vertices, which works because these are not added until
        // both passes are done. A two-sided quad of 2 triangles gives 4 faces.
        if ((surface.renderFlags & RENDER_TWO_SIDED) && !AddSurfaceTriangles(*mesh, surface, id, true))
            return false;
        // A surface of an unsupported primitive, or with too few positions, adds no face and so
        // must not put its id on the list.
        if (mesh->FaceCount() > facesBefore)
            groups.Note(id);
        if (!AddSurfaceVertices(*mesh, surface))
            return false;
    }
    // The records of a world can be as large as its file: once copied they only add to
    // the peak of the mesh building below.
    source.reset();
    // A mesh of hidden surfaces, or of surfaces that make no triangle, has
    // nothing to draw: skip it rather than failing the whole world.
    if (mesh->FaceCount() == 0 || mesh->VertexCount() == 0)
        return true;
    // Runs after the last surface, when the final vertex count is known, and before Build takes
    // the indices.
    CollapseOutOfRangeTriangles(*mesh);

    if (FAILED(mesh->Build(D3DXMESH_MANAGED, device, true)))
        return false;
    mesh->Weld(0, nullptr);
    mesh->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr);
    // D3DXMESHSIMP_FACE makes kMinimumFaces a count of faces rather than of vertices. Failure here
    // rejects the world, whereas the results of Weld and Optimize are not checked.
    if (FAILED(mesh->GenerateProgressiveMesh(nullptr, nullptr, kMinimumFaces, D3DXMESHSIMP_FACE, true)))
        return false;
    mesh->Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr);

    if (!AppendMesh(mesh.get()))
        return false;
    // The scene's mesh list holds the mesh from here on, so the unique_ptr must let go. If the
    // object cannot be made or listed below, the mesh stays in that list and is not deleted here.
    SceneMesh* kept = mesh.release();
    auto* object = new (std::nothrow) SceneObject();
    if (object == nullptr)
        return false;
    object->mesh = kept;
    groups.HandTo(*object);
    if (!AppendObject(object)) {
        delete object;
        return false;
    }
    return true;
}

// Adds faces for one surface, to be called before AddSurfaceVertices: the current vertex count is
// taken as the number of the surface's first vertex. With 100 vertices in the mesh, surface index
// 5 becomes 105. Returns false just when the faces cannot be added.
bool Scene::AddSurfaceTriangles(SceneMesh& mesh, const IwfSurface& surface, DWORD attributeId, bool reversed)
{
    const DWORD base = mesh.VertexCount();
    const DWORD first = mesh.FaceCount();
    const bool indexed = surface.indexCount > 0 && surface.indices != nullptr;
    const DWORD positions = indexed ? surface.indexCount : surface.vertexCount;
    // The low bits are masked off before the comparison because they are not part of the primitive
    // kind: two bits for indexed surfaces, one for the others.
    const unsigned primitive = indexed ? (surface.indexFlags & ~0x3u) : (surface.vertexPrimitive & ~0x1u);
    // Surface position i as an index into the mesh, both taken to 16 bits.
    auto at = [&](DWORD i) -> std::uint16_t {
        DWORD index = indexed ? surface.indices[i] + base : base + i;
        return static_cast<std::uint16_t>(index);
    };

    DWORD triangles = 0;
    // A list of 7 positions gives 2 triangles and ignores the last position; a strip or fan of 5
    // gives 3. The test for at least 3 positions keeps the unsigned subtraction from wrapping to a
    // huge count.
    if (primitive == PRIMITIVE_TRIANGLE_LIST)
        triangles = positions / 3;
    else if ((primitive == PRIMITIVE_TRIANGLE_STRIP || primitive == PRIMITIVE_TRIANGLE_FAN) && positions >= 3)
        triangles = positions - 2;
    if (triangles == 0)
        return true;

    if (mesh.AddFaces(triangles, nullptr, attributeId) < 0)
        return false;
    // Fetched after AddFaces, since growing the mesh may move its index store. The new faces start
    // at `first`, three indices each.
    auto* indices = reinterpret_cast<std::uint16_t*>(mesh.IndexData()) + std::size_t(first) * 3;
    for (DWORD t = 0; t < triangles; ++t) {
        std::uint16_t* triangle = indices + std::size_t(t) * 3;
        if (primitive == PRIMITIVE_TRIANGLE_LIST) {
            triangle[0] = at(3 * t);
            triangle[1] = at(3 * t + 1);
            triangle[2] = at(3 * t + 2);
        } else if (primitive == PRIMITIVE_TRIANGLE_STRIP) {
            // Odd triangles swap their last two corners to keep one winding.
            bool odd = (t % 2) == 1;
            // For a strip, triangle 0 takes positions 0, 1, 2, triangle 1 takes 1, 3, 2 and
            // triangle 2 takes 2, 3, 4.
            triangle[0] = at(t);
            triangle[1] = at(odd ? t + 2 : t + 1);
            triangle[2] = at(odd ? t + 1 : t + 2);
        } else {
            // For a fan, position 0 is shared by all: 0, 1, 2, then 0, 2, 3, and so on.
            triangle[0] = at(0);
            triangle[1] = at(t + 1);
            triangle[2] = at(t + 2);
        }
        // Exchanging the outer corners turns 0, 1, 2 into 2, 1, 0, which reverses the winding so
        // that the face shows from behind.
        if (reversed)
            std::swap(triangle[0], triangle[2]);
    }
    return true;
}

bool Scene::AddSurfaceVertices(SceneMesh& mesh, const IwfSurface& surface)
{
    // Not an error. Faces already added for such a surface are collapsed later if they point past
    // the mesh's vertices.
    if (surface.vertexCount == 0 || surface.vertices == nullptr)
        return true;
    std::int32_t base = mesh.AddVertices(surface.vertexCount, nullptr);
    if (base < 0)
        return false;
    auto* target = reinterpret_cast<SceneVertex*>(mesh.VertexData()) + base;
    // Texture coordinates are used if the first set has exactly two values per vertex; otherwise u
    // and v stay 0.
    const bool hasUv =
        surface.texCoordSetCount >= 1 && surface.texCoordSizes != nullptr && surface.texCoordSizes[0] == 2;
    for (DWORD i = 0; i < surface.vertexCount; ++i) {
        const IwfVertex& source = surface.vertices[i];
        SceneVertex& vertex = target[i];
        vertex = SceneVertex{source.position[0],
                             source.position[1],
                             source.position[2],
                             source.normal[0],
                             source.normal[1],
                             source.normal[2],
                             0.0f,
                             0.0f};
        const float* uv = hasUv ? surface.TexCoords(i, 0) : nullptr;
        if (uv != nullptr) {
            vertex.u = uv[0];
            vertex.v = uv[1];
        }
    }
    return true;
}

bool Scene::AddIwfEntities(IwfReader& reader)
{
    bool skyTaken = false;
    for (const auto& entityPointer : reader.entities) {
        const IwfEntity& entity = *entityPointer;
        if (entity.dataSize == 0 || entity.data == nullptr)
            continue;
        // Lights are taken before the IsZarvoEntity test, so they need not pass it. Once a limit
        // is reached, further lights fall through and match nothing below.
        if (lightCount < lightLimit && lightCount < MAX_LIGHTS && entity.typeId == ENTITY_LIGHT) {
            IwfLightData data;
            // Data too short for a light is not a light the scene can use.
            if (!DecodeLightData(entity.data.get(), entity.dataSize, data) || data.lightType >= 3)
                continue;
            D3DLIGHT9& light = lights[lightCount++];
            std::memset(&light, 0, sizeof(light));
            // The file counts light types from 0 and Direct3D from 1, so 0, 1, 2 become point,
            // spot and directional. The test above has already turned away 3 and higher.
            light.Type = static_cast<D3DLIGHTTYPE>(data.lightType + 1);
            light.Diffuse = Colour(data.diffuse);
            light.Specular = Colour(data.specular);
            light.Ambient = Colour(data.ambient);
            light.Range = data.range;
            light.Falloff = data.falloff;
            light.Attenuation0 = data.attenuation[0];
            light.Attenuation1 = data.attenuation[1];
            light.Attenuation2 = data.attenuation[2];
            light.Theta = data.theta;
            light.Phi = data.phi;
            // In Direct3D's row layout, elements 12 to 14 hold the translation and 8 to 10 the
            // local z axis, which serves as the light's direction.
            light.Position = D3DVECTOR{entity.matrix[12], entity.matrix[13], entity.matrix[14]};
            light.Direction = D3DVECTOR{entity.matrix[8], entity.matrix[9], entity.matrix[10]};
            continue;
        }
        if (!IsZarvoEntity(entity))
            continue;
        if (entity.typeId == ENTITY_SKY_BOX && !skyTaken) {
            // Set before decoding, so the first sky box entity uses up the turn even when its data
            // turns out unreadable.
            skyTaken = true;
            IwfSkyBoxData data;
            if (!DecodeSkyBoxData(entity.data.get(), entity.dataSize, data))
                continue;
            char names[6][256] = {};
            for (int f = 0; f < 6; ++f)
                std::memcpy(names[f], data.names[f].data(), data.names[f].size());
            BuildSkyBox(names);
        } else if (entity.typeId == ENTITY_MODEL_REFERENCE) {
            IwfModelReferenceData data;
            if (!DecodeModelReferenceData(entity.data.get(), entity.dataSize, data))
                continue;
            D3DXMATRIX placement;
            std::memcpy(&placement.m[0][0], entity.matrix, sizeof(entity.matrix));
            // A model that cannot be loaded or placed fails the whole world, while reference data
            // that does not decode is passed over above.
            if (!AddXReference(data.referenceKind, data.name.c_str(), placement))
                return false;
        }
    }
    return true;
}

// Fills skyMesh with six separate quads, 24 vertices in all, as neighbouring faces need different
// texture coordinates at a shared corner. Normals are left at zero because RenderSky draws with
// lighting off.
void Scene::BuildSkyBox(const char names[6][256])
{
    skyMesh.SetFormat(kSceneVertexFvf, 2);
    for (int f = 0; f < 6; ++f) {
        SceneVertex corners[4];
        for (int c = 0; c < 4; ++c)
            corners[c] = SceneVertex{kSkyCorners[f][c][0], kSkyCorners[f][c][1], kSkyCorners[f][c][2], 0, 0, 0,
                                     kSkyUv[c][0],         kSkyUv[c][1]};
        skyMesh.AddVertices(4, corners);
        // Face 2 starts at vertex 8 and gives triangles 8, 9, 11 and 9, 10, 11. This numbering
        // relies on skyMesh being empty at the start.
        const std::uint16_t b = static_cast<std::uint16_t>(4 * f);
        const std::uint16_t triangles[6] = {b,
                                            std::uint16_t(b + 1),
                                            std::uint16_t(b + 3),
                                            std::uint16_t(b + 1),
                                            std::uint16_t(b + 2),
                                            std::uint16_t(b + 3)};
        skyMesh.AddFaces(2, triangles, static_cast<DWORD>(f));
    }
    std::int32_t first = skyMesh.AddAttributes(6);
    if (first >= 0) {
        MeshAttribute* records = skyMesh.AttributeRecords();
        for (int f = 0; f < 6; ++f) {
            MeshAttribute& record = records[first + f];
            record.material.Diffuse = D3DCOLORVALUE{1, 1, 1, 1};
            record.material.Ambient = D3DCOLORVALUE{1, 1, 1, 1};
            record.texture = FindOrLoadTexture(names[f]);
            // The mesh's record holds a reference of its own, separate from the one behind the
            // scene's texture lookup.
            if (record.texture != nullptr)
                record.texture->AddRef();
        }
    }
    skyMesh.Build(D3DXMESH_MANAGED, device, true);
}
