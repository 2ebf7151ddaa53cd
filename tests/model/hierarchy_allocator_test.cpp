// CreateMeshContainer on a recording device with a scripted mesh: attached or
// cloned, normals computed or copied, the attribute buffer remapped or left alone,
// the materials kept by the container or handed to the attribute-id provider, and
// every failing call leaving nothing behind.
#include "model/hierarchy_allocator.h"

#include "model/animated_model.h"
#include "model/scene_mesh.h"
#include "tests/model/scripted_mesh.h"
#include "tools/testkit/fake_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// Six packed floats, 24 bytes, in the order of D3DFVF_XYZ | D3DFVF_NORMAL. The normal starts at
// byte 12, an offset that Normals relies on.
struct Vertex {
    float x, y, z, nx, ny, nz;
};

// Two triangles (ids 0 and 1) of a quad in the z = 0 plane; with normals, each says
// (0, 0, 5), which no normal computation would give.
ID3DXMesh* QuadMesh(fake::Device& device, DWORD options, bool withNormals)
{
    const DWORD fvf = withNormals ? (D3DFVF_XYZ | D3DFVF_NORMAL) : D3DFVF_XYZ;
    ID3DXMesh* mesh = nullptr;
    EXPECT_EQ(D3DXCreateMeshFVF(2, 4, options, fvf, &device, &mesh), S_OK);
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    BYTE* vertices = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertices));
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (int i = 0; i < 4; ++i) {
        Vertex v{corners[i][0], corners[i][1], corners[i][2], 0, 0, 5};
        // The copy is cut to the mesh's stride: 24 bytes with normals, 12 without, where only the
        // position is written. One Vertex therefore serves both formats.
        std::memcpy(vertices + i * stride, &v, stride);
    }
    mesh->UnlockVertexBuffer();
    WORD* indices = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
    const WORD quad[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices, quad, sizeof(quad));
    mesh->UnlockIndexBuffer();
    DWORD* ids = nullptr;
    // The attribute buffer holds one id per face, so the two faces use materials 0 and 1, and a
    // remap can be followed for each.
    mesh->LockAttributeBuffer(0, &ids);
    ids[0] = 0;
    ids[1] = 1;
    mesh->UnlockAttributeBuffer();
    return mesh;
}

const DWORD kAdjacency[6] = {~0u, 1, ~0u, 0, ~0u, ~0u};

// The texture name is stored as a pointer, not copied, so the string must outlive the material;
// the fixture passes literals. The ambient is not white, which lets the tests see where white has
// replaced it.
D3DXMATERIAL Material(float red, const char* texture)
{
    D3DXMATERIAL m{};
    m.MatD3D.Diffuse = {red, 0, 0, 1};
    m.MatD3D.Ambient = {0.2f, 0.3f, 0.4f, 1};
    m.pTextureFilename = const_cast<char*>(texture);
    return m;
}

// The context of both callbacks below. Names from either land in the same list, so a test
// registers just one of them to know where the names came from.
struct Providers {
    std::vector<std::string> textures;  // "<none>" for a null name
    std::vector<D3DMATERIAL9> materials;
    DWORD offset = 0;
    IDirect3DTexture9* texture = nullptr;
};

IDirect3DTexture9* RecordTexture(void* context, const char* name)
{
    auto* p = static_cast<Providers*>(context);
    // A material without a texture has a null name, from which a std::string must not be built.
    p->textures.push_back(name ? name : "<none>");
    return p->texture;
}

DWORD RecordAttribute(void* context, const char* name, const D3DMATERIAL9* material, const D3DXEFFECTINSTANCE*)
{
    auto* p = static_cast<Providers*>(context);
    p->textures.push_back(name ? name : "<none>");
    p->materials.push_back(*material);
    // The id is the material's position in call order plus the offset. With offset 10 the first
    // material gets 10 and the second 11; the subtraction is there because the material has
    // already been pushed.
    return DWORD(p->materials.size() - 1) + p->offset;
}

// Googletest builds a new fixture for each test, so recorded calls and counts start empty. The
// device is declared before the model and so is destroyed after it.
class MeshContainerTest : public ::testing::Test {
protected:
    fake::Device device;
    AnimatedModel model;  // owner: options and providers
    Providers providers;
    D3DXMATERIAL materials[2] = {Material(1, "hull.png"), Material(0.5f, nullptr)};
    D3DXEFFECTINSTANCE effects[2] = {};

    // Makes the container as the loader would; answers the result.
    HRESULT Create(ScriptedMesh& mesh, ModelMeshContainer** out, DWORD count = 2)
    {
        // The allocator lives only for this call. The container outlives it and is later freed
        // through another allocator for the same model.
        HierarchyAllocator allocator(&model);
        D3DXMESHDATA data{};
        data.Type = D3DXMESHTYPE_MESH;
        data.pMesh = &mesh;
        // An invalid, non-null start value: the failure test can see null afterwards only if
        // CreateMeshContainer cleared the pointer itself.
        D3DXMESHCONTAINER* container = reinterpret_cast<D3DXMESHCONTAINER*>(0x1);
        HRESULT result =
            allocator.CreateMeshContainer("Hull", &data, materials, effects, count, kAdjacency, nullptr, &container);
        *out = static_cast<ModelMeshContainer*>(container);
        return result;
    }
    void Destroy(ModelMeshContainer* container)
    {
        HierarchyAllocator allocator(&model);
        allocator.DestroyMeshContainer(container);
    }
};

// For meshes with normals only: without them the stride is 12 and the read at offset 12 would run
// into the next vertex.
std::vector<D3DXVECTOR3> Normals(ID3DXMesh* mesh)
{
    std::vector<D3DXVECTOR3> normals;
    BYTE* vertices = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertices));
    const DWORD stride = mesh->GetNumBytesPerVertex();
    for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
        D3DXVECTOR3 n;
        std::memcpy(&n, vertices + i * stride + 12, sizeof(n));
        normals.push_back(n);
    }
    mesh->UnlockVertexBuffer();
    return normals;
}

// The ids are copied out while the buffer is locked, since the pointer is not valid after the
// unlock. The lock taken here could itself be counted, so the remap test checks attributeLocks
// before it calls this.
std::vector<DWORD> Ids(ID3DXMesh* mesh)
{
    DWORD* ids = nullptr;
    mesh->LockAttributeBuffer(0, &ids);
    std::vector<DWORD> out(ids, ids + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
    return out;
}

// The owner's mesh options are 0 until it loads a file: a mesh with options 0 and
// normals is the one attached as it is.
TEST_F(MeshContainerTest, MeshWithNormalsAndTheModelsOptionsIsAttachedAsItIs)
{
    ScriptedMesh mesh(QuadMesh(device, 0, true));
    // Reporting the model's own options removes one of the two reasons for a clone; the normals in
    // the quad remove the other.
    mesh.options = model.MeshOptions();
    ModelMeshContainer* container = nullptr;
    ASSERT_EQ(Create(mesh, &container), S_OK);
    EXPECT_EQ(mesh.clones, 0);
    EXPECT_EQ(container->MeshData.pMesh, static_cast<ID3DXMesh*>(&mesh));
    EXPECT_EQ(mesh.references, 3u);  // ours, the container's and the SceneMesh's
    EXPECT_STREQ(container->Name, "Hull");
    EXPECT_EQ(container->MeshData.Type, D3DXMESHTYPE_MESH);
    EXPECT_EQ(container->pSkinInfo, nullptr);
    EXPECT_EQ(container->pEffects, nullptr);
    EXPECT_EQ(container->pAdjacency, nullptr);
    Destroy(container);
    // Destroy gives back both the container's and the SceneMesh's reference, which leaves only the
    // test's.
    EXPECT_EQ(mesh.references, 1u);
}

// One way in which a mesh fails to be attachable; expectComputed tells whether its normals must be
// calculated or carried over.
struct CloneCase {
    const char* what;
    bool withNormals;
    DWORD options;
    bool expectComputed;
};

TEST_F(MeshContainerTest, OtherMeshesAreClonedWithNormalsComputedOnlyWhenMissing)
{
    // The fourth combination, normals with matching options, is the attached mesh of the test
    // above.
    const CloneCase cases[] = {
        {"no normals", false, 0, true},
        {"normals, other options", true, D3DXMESH_SYSTEMMEM, false},
        {"no normals, other options", false, D3DXMESH_SYSTEMMEM, true},
    };
    for (const CloneCase& c : cases) {
        ScriptedMesh mesh(QuadMesh(device, c.options, c.withNormals));
        ModelMeshContainer* container = nullptr;
        ASSERT_EQ(Create(mesh, &container), S_OK) << c.what;
        EXPECT_EQ(mesh.clones, 1) << c.what;
        ID3DXMesh* kept = container->MeshData.pMesh;
        // The container must hold the clone; the format and options checked next are the clone's,
        // whatever the source had.
        ASSERT_NE(kept, static_cast<ID3DXMesh*>(&mesh)) << c.what;
        EXPECT_EQ(kept->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL)) << c.what;
        EXPECT_EQ(kept->GetOptions(), model.MeshOptions()) << c.what;
        for (const D3DXVECTOR3& n : Normals(kept)) {
            // The sign of a computed normal depends on the winding, so only its length along z is
            // checked. A copied one keeps its 5, which shows that it was not even normalized.
            if (c.expectComputed)
                EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-5) << c.what;  // a unit normal of the z = 0 plane
            else
                EXPECT_FLOAT_EQ(n.z, 5.0f) << c.what;  // copied as the file gave it
        }
        Destroy(container);
        // Once cloned, the source must not be held by the container, so after Destroy only the
        // test's reference is left.
        EXPECT_EQ(mesh.references, 1u) << c.what;
    }
}

TEST_F(MeshContainerTest, WithoutAnAttributeProviderTheContainerKeepsTheMaterials)
{
    // Slot 0 takes the texture callback. It is asked once per material, in order, and also for the
    // material that names no texture.
    model.RegisterProvider(0, &RecordTexture, &providers);
    ScriptedMesh mesh(QuadMesh(device, 0, true));
    ModelMeshContainer* container = nullptr;
    ASSERT_EQ(Create(mesh, &container), S_OK);
    EXPECT_EQ(providers.textures, (std::vector<std::string>{"hull.png", "<none>"}));
    // With no attribute provider there are no new ids to write, so the attribute buffer is never
    // locked.
    EXPECT_EQ(mesh.attributeLocks, 0);
    EXPECT_EQ(container->NumMaterials, 2u);
    ASSERT_NE(container->pMaterials, nullptr);
    EXPECT_STREQ(container->pMaterials[0].pTextureFilename, "hull.png");
    EXPECT_NE(container->pMaterials[0].pTextureFilename, materials[0].pTextureFilename);  // an own copy
    EXPECT_EQ(container->pMaterials[1].pTextureFilename, nullptr);
    EXPECT_FLOAT_EQ(container->pMaterials[0].MatD3D.Ambient.r, 0.2f);  // the file's ambient kept here
    SceneMesh* scene = container->sceneMesh;
    ASSERT_EQ(scene->AttributeCount(), 2u);
    for (DWORD i = 0; i < 2; ++i) {
        const D3DCOLORVALUE& a = scene->AttributeRecords()[i].material.Ambient;
        // Four channels of 1 add up to 4; the file's ambient would give 0.2 + 0.3 + 0.4 + 1 = 1.9.
        EXPECT_EQ(a.r + a.g + a.b + a.a, 4.0f) << i;  // white for drawing
        EXPECT_FLOAT_EQ(scene->AttributeRecords()[i].material.Diffuse.r, materials[i].MatD3D.Diffuse.r);
    }
    Destroy(container);
}

// The offset decides whether the provider's ids differ from those in the mesh, and with that
// whether a lock is expected.
struct RemapCase {
    const char* what;
    DWORD offset;
    int expectedLocks;
    std::vector<DWORD> expectedIds;
};

// With offset 0 the provider answers 0 and 1, the ids the faces already have, so no lock is
// needed. With offset 10 it answers 10 and 11, and one lock rewrites both faces.
TEST_F(MeshContainerTest, AttributeProviderMapsMaterialsAndLocksOnlyWhenAnIdChanges)
{
    model.RegisterProvider(2, &RecordAttribute, &providers);
    const RemapCase cases[] = {
        {"ids kept", 0, 0, {0, 1}},
        {"ids moved", 10, 1, {10, 11}},
    };
    for (const RemapCase& c : cases) {
        // RecordAttribute counts from the materials already recorded, so without this reset the
        // second case would start at 12 instead of 10. Assigning in place keeps the registered
        // context pointer valid.
        providers = Providers{};
        providers.offset = c.offset;
        ScriptedMesh mesh(QuadMesh(device, 0, true));
        ModelMeshContainer* container = nullptr;
        ASSERT_EQ(Create(mesh, &container), S_OK) << c.what;
        EXPECT_EQ(mesh.attributeLocks, c.expectedLocks) << c.what;
        std::vector<DWORD> ids = Ids(container->MeshData.pMesh);
        // Sorted so that the check does not depend on the order of the faces.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.expectedIds) << c.what;
        EXPECT_EQ(providers.textures, (std::vector<std::string>{"hull.png", "<none>"})) << c.what;
        ASSERT_EQ(providers.materials.size(), 2u);
        // The provider sees white ambient, not the file's 0.2 and 0.4.
        EXPECT_EQ(providers.materials[0].Ambient.r, 1.0f) << c.what;
        EXPECT_EQ(providers.materials[1].Ambient.b, 1.0f) << c.what;
        // The materials went to the provider: the container has a count but no array.
        EXPECT_EQ(container->NumMaterials, 2u);
        EXPECT_EQ(container->pMaterials, nullptr);
        EXPECT_EQ(container->sceneMesh->AttributeCount(), 0u);
        Destroy(container);
        EXPECT_EQ(mesh.references, 1u) << c.what;
    }
}

// With a count of 1 only id 0 has a new value, 0 + 10 = 10. The face with id 1 has no material to
// look up and must keep its 1, which gives 1 and 10 when sorted.
TEST_F(MeshContainerTest, AnIdBeyondTheMaterialsIsLeftAlone)
{
    model.RegisterProvider(2, &RecordAttribute, &providers);
    providers.offset = 10;
    ScriptedMesh mesh(QuadMesh(device, 0, true));
    ModelMeshContainer* container = nullptr;
    ASSERT_EQ(Create(mesh, &container, 1), S_OK);  // one material, but a face says 1
    std::vector<DWORD> ids = Ids(container->MeshData.pMesh);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<DWORD>{1, 10}));
    Destroy(container);
}

// Two separate reasons for refusal, tried on one mesh: first the wrong data type, then the right
// type with an FVF of 0. Neither may set the container or keep a reference to the mesh.
TEST_F(MeshContainerTest, MeshDataThatIsNoPlainMeshIsRefused)
{
    HierarchyAllocator allocator(&model);
    ScriptedMesh mesh(QuadMesh(device, 0, true));
    D3DXMESHDATA data{};
    data.Type = D3DXMESHTYPE_PMESH;
    data.pMesh = &mesh;
    D3DXMESHCONTAINER* container = nullptr;
    EXPECT_EQ(allocator.CreateMeshContainer("P", &data, materials, effects, 2, kAdjacency, nullptr, &container),
              E_FAIL);
    data.Type = D3DXMESHTYPE_MESH;
    mesh.fvf = 0;  // described only by a declaration
    EXPECT_EQ(allocator.CreateMeshContainer("P", &data, materials, effects, 2, kAdjacency, nullptr, &container),
              E_FAIL);
    EXPECT_EQ(container, nullptr);
    EXPECT_EQ(mesh.references, 1u);
}

// The flags steer creation to the call that is to fail: without normals the mesh is cloned, with
// them it is attached.
struct FailureCase {
    const char* what;
    ScriptedMesh::Call call;
    bool withNormals;
    bool withProvider;
};

TEST_F(MeshContainerTest, EveryFailingCallLeavesNothingBehind)
{
    const FailureCase cases[] = {
        {"device", ScriptedMesh::kGetDevice, false, false},
        {"clone", ScriptedMesh::kClone, false, false},
        {"attribute lock", ScriptedMesh::kLockAttributes, true, true},
    };
    // Offset 3 turns ids 0 and 1 into 3 and 4. If they stayed the same, the attribute buffer would
    // not be locked and the last case could not fail.
    providers.offset = 3;
    for (const FailureCase& c : cases) {
        // A null callback means no provider, so the first two cases run without one.
        model.RegisterProvider(2, c.withProvider ? &RecordAttribute : nullptr, &providers);
        ScriptedMesh mesh(QuadMesh(device, 0, c.withNormals));
        mesh.failing = c.call;
        mesh.failure = MakeHresult(0x8876017Cu);
        // Both counts are taken after the quad is built, so what the quad itself holds is not
        // mistaken for a leftover.
        const ULONG deviceReferences = device.references;
        const int buffers = device.liveBuffers;
        ModelMeshContainer* container = nullptr;
        // The failing call's own code must come back unchanged, not a general E_FAIL.
        EXPECT_EQ(Create(mesh, &container), mesh.failure) << c.what;
        EXPECT_EQ(container, nullptr) << c.what;
        EXPECT_EQ(mesh.references, 1u) << c.what;
        EXPECT_EQ(device.references, deviceReferences) << c.what;
        EXPECT_EQ(device.liveBuffers, buffers) << c.what;
    }
}

// The zero combined matrix is only a starting value, while the local transformation is usable from
// the start. Names are optional, and both destroy methods accept null and answer S_OK.
TEST(HierarchyFrames, FramesStartWithIdentityAndAZeroCombinedMatrix)
{
    AnimatedModel model;
    HierarchyAllocator allocator(&model);
    D3DXFRAME* frame = nullptr;
    ASSERT_EQ(allocator.CreateFrame("Arm", &frame), S_OK);
    // CreateFrame hands out the base D3DXFRAME, but what it allocates is a ModelFrame; the cast is
    // needed to reach combinedTransform.
    auto* f = static_cast<ModelFrame*>(frame);
    EXPECT_STREQ(f->Name, "Arm");
    EXPECT_FLOAT_EQ(f->TransformationMatrix.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(f->TransformationMatrix.m[3][3], 1.0f);
    EXPECT_FLOAT_EQ(f->combinedTransform.m[0][0], 0.0f);
    EXPECT_EQ(f->pMeshContainer, nullptr);
    EXPECT_EQ(allocator.DestroyFrame(frame), S_OK);
    ASSERT_EQ(allocator.CreateFrame(nullptr, &frame), S_OK);
    EXPECT_EQ(frame->Name, nullptr);
    EXPECT_EQ(allocator.DestroyFrame(frame), S_OK);
    EXPECT_EQ(allocator.DestroyFrame(nullptr), S_OK);
    EXPECT_EQ(allocator.DestroyMeshContainer(nullptr), S_OK);
}

}  // namespace
