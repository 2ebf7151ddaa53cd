// D3DXLoadMeshHierarchyFromX when memory runs out: every allocation in turn is made to
// fail while a small model loads (frames, meshes with split normals, materials, skin
// weights, two animation sets). Each run ends in S_OK or E_OUTOFMEMORY; a failed one
// hands out nothing and leaves no frame, container, buffer or device reference behind
// (the sanitizer build checks the leaks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <unistd.h>

#include "platform/d3dx9anim.h"
#include "tools/testkit/null_device.h"
#include "tools/x_writer/x_writer.h"

#include "tools/testkit/allocation_failures.h"

using namespace xwriter;

namespace {

// Buffers in malloc'd memory that report failure as a device does, so the failing
// allocations are the loader's own.
template <class Interface, D3DRESOURCETYPE Type>
struct Buffer final : Interface {
    // Owned by the buffer and freed with the last reference.
    unsigned char* bytes = nullptr;
    UINT size = 0;
    // Starts at one, the reference handed to whoever creates the buffer.
    ULONG refs = 1;
    // Points at the device's counter of live buffers, so the device must outlive its buffers.
    int* live = nullptr;
    HRESULT QueryInterface(REFIID, void** o) override
    {
        *o = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override
    {
        // The count is copied because the object no longer exists by the time it is returned.
        ULONG left = --refs;
        if (left == 0) {
            --*live;
            std::free(bytes);
            // Undoes MakeBuffer step by step: the object was built in malloc'd memory by placement
            // new, so it is destroyed by hand and freed, never deleted. The counter and the bytes
            // are reached through members and have to be dealt with first.
            this->~Buffer();
            std::free(this);
        }
        return left;
    }
    HRESULT GetDevice(IDirect3DDevice9**) override { return E_NOTIMPL; }
    DWORD SetPriority(DWORD) override { return 0; }
    DWORD GetPriority() override { return 0; }
    void PreLoad() override {}
    D3DRESOURCETYPE GetType() override { return Type; }
    // Hands out the storage itself, so writes land at once and Unlock has nothing to do.
    HRESULT Lock(UINT offset, UINT, void** data, DWORD) override
    {
        *data = bytes + offset;
        return S_OK;
    }
    HRESULT Unlock() override { return S_OK; }
    // One of the two overrides the interface's GetDesc.
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* d)
    {
        std::memset(d, 0, sizeof *d);
        d->Size = size;
        return S_OK;
    }
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* d)
    {
        std::memset(d, 0, sizeof *d);
        d->Format = format;
        d->Size = size;
        return S_OK;
    }
    // Reported by the index buffer's description only; the vertex one leaves its format zero.
    D3DFORMAT format = D3DFMT_INDEX16;
};
using VertexBuffer = Buffer<IDirect3DVertexBuffer9, D3DRTYPE_VERTEXBUFFER>;
using IndexBuffer = Buffer<IDirect3DIndexBuffer9, D3DRTYPE_INDEXBUFFER>;

// Makes a zero-filled buffer with one reference and counts it as live. On failure `out` is left
// untouched, which is why the callers start from a null pointer.
template <class B>
HRESULT MakeBuffer(UINT length, D3DFORMAT format, int* live, B** out)
{
    void* memory = std::malloc(sizeof(B));
    // calloc may return null for a size of zero, which would pass for lack of memory, so an empty
    // buffer still gets one byte.
    unsigned char* bytes = static_cast<unsigned char*>(std::calloc(length == 0 ? 1 : length, 1));
    // Either allocation may have failed alone. free accepts null, so one branch covers each case.
    if (memory == nullptr || bytes == nullptr) {
        std::free(memory);
        std::free(bytes);
        return E_OUTOFMEMORY;
    }
    B* b = new (memory) B;
    b->bytes = bytes;
    b->size = length;
    b->format = format;
    b->live = live;
    ++*live;
    *out = b;
    return S_OK;
}

// Hands out malloc-backed buffers and counts them, so that the test can see any the loader fails
// to release.
class BufferDevice final : public NullDevice {
public:
    int liveBuffers = 0;
    HRESULT CreateVertexBuffer(UINT length, DWORD, DWORD, D3DPOOL, IDirect3DVertexBuffer9** out, void**) override
    {
        // Stays null if MakeBuffer fails, so the caller's pointer is always written.
        VertexBuffer* b = nullptr;
        HRESULT hr = MakeBuffer(length, D3DFMT_VERTEXDATA, &liveBuffers, &b);
        *out = b;
        return hr;
    }
    HRESULT CreateIndexBuffer(UINT length, DWORD, D3DFORMAT format, D3DPOOL, IDirect3DIndexBuffer9** out,
                              void**) override
    {
        IndexBuffer* b = nullptr;
        HRESULT hr = MakeBuffer(length, format, &liveBuffers, &b);
        *out = b;
        return hr;
    }
};

// An allocator as the hierarchy's users write one: nothrow allocations, E_OUTOFMEMORY
// when they fail, and a count of what is alive.
class CountingAllocator final : public ID3DXAllocateHierarchy {
public:
    // The first two go down again on destruction. skinnedContainers only goes up, so it is a total
    // of those ever made.
    int liveFrames = 0, liveContainers = 0, skinnedContainers = 0;

    HRESULT CreateFrame(const char* name, D3DXFRAME** out) override
    {
        *out = nullptr;
        auto* f = new (std::nothrow) D3DXFRAME{};
        // Copy is reached only with a frame in hand. If it fails it has left Name null, so
        // deleting the frame, or a null pointer, is all the cleanup needed.
        if (f == nullptr || !Copy(name, &f->Name)) {
            delete f;
            return E_OUTOFMEMORY;
        }
        ++liveFrames;
        *out = f;
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* data, const D3DXMATERIAL*,
                                const D3DXEFFECTINSTANCE*, DWORD, const DWORD*, ID3DXSkinInfo* skin,
                                D3DXMESHCONTAINER** out) override
    {
        *out = nullptr;
        auto* c = new (std::nothrow) D3DXMESHCONTAINER{};
        if (c == nullptr || !Copy(name, &c->Name)) {
            delete c;
            return E_OUTOFMEMORY;
        }
        // From here on nothing can fail, so the references taken below never have to be undone.
        // The container keeps the mesh and the skin info; materials, effects and adjacency are
        // ignored.
        c->MeshData = *data;
        data->pMesh->AddRef();
        c->pSkinInfo = skin;
        if (skin != nullptr) {
            skin->AddRef();
            ++skinnedContainers;
        }
        ++liveContainers;
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override
    {
        delete[] f->Name;
        delete f;
        --liveFrames;
        return S_OK;
    }
    // Gives back what CreateMeshContainer took: the name, one reference to the mesh, and one to
    // the skin info if there was any.
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override
    {
        delete[] c->Name;
        c->MeshData.pMesh->Release();
        if (c->pSkinInfo != nullptr)
            c->pSkinInfo->Release();
        delete c;
        --liveContainers;
        return S_OK;
    }

private:
    // A null name is not a failure: the copy is null too and the result true. False means that
    // memory ran out.
    static bool Copy(const char* name, char** out)
    {
        *out = nullptr;
        if (name == nullptr)
            return true;
        *out = new (std::nothrow) char[std::strlen(name) + 1];
        if (*out == nullptr)
            return false;
        std::strcpy(*out, name);
        return true;
    }
};

// A quad and a triangle that share the edge between vertices 0 and 1, each face with its own
// material. With split normals the five vertices become seven.
XMeshDesc Quad(const std::string& name, bool splitNormals)
{
    XMeshDesc m;
    m.name = name;
    m.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1};
    m.faceSizes = {4, 3};
    m.faceIndices = {0, 1, 2, 3, 0, 1, 4};
    if (splitNormals) {
        m.normals = {0, 0, -1, 0, -1, 0};
        m.normalFaceIndices = {0, 0, 0, 0, 1, 1, 1};  // vertices 0 and 1 get a second copy
    }
    m.uvs = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f};
    m.faceMaterials = {0, 1};
    XMaterialDesc a, b;
    a.texture = "grass.jpg";
    b.diffuse[0] = 0.5f;
    m.materials = {a, b};
    return m;
}

// Three frames (Body with children Arm and Leg), two meshes and two animation sets, the numbers
// the test checks after a successful load. It is written as text so that SkinnedModelFile can find
// its place in it by searching.
std::string ModelFile()
{
    XWriter w(XFormat::Text);
    WriteTicksPerSecond(w, 10);
    w.Begin("Frame", "Body");
    WriteMesh(w, Quad("Hull", true));
    w.Begin("Frame", "Arm");
    WriteMesh(w, Quad("ArmMesh", false));
    w.End();
    w.Begin("Frame", "Leg");
    w.End();
    w.End();
    XAnimationSetDesc walk;
    walk.name = "Walk";
    XAnimationDesc arm;
    arm.frame = "Arm";
    arm.position = {{0, {0, 0, 0}}, {10, {1, 0, 0}}};
    // w comes first: from no rotation to a quarter turn about z, in ten ticks, or one second.
    arm.rotation = {{0, {1, 0, 0, 0}}, {10, {0.70710678f, 0, 0, -0.70710678f}}};
    walk.animations = {arm};
    XAnimationSetDesc rest;
    rest.name = "Rest";
    XAnimationDesc body;
    body.frame = "Body";
    body.scale = {{0, {1, 1, 1}}};
    rest.animations = {body};
    WriteAnimationSet(w, walk);
    WriteAnimationSet(w, rest);
    return w.Finish();
}

// The skinned variant: the same model with weights on the hull (the first mesh written),
// its first child objects.
std::string SkinnedModelFile()
{
    std::string file = ModelFile();
    // Hull is written first and is the only mesh with normals, so the match lies inside it.
    // Without a match the file comes back unskinned, and the test's count of skinned containers
    // fails.
    std::size_t at = file.find("MeshNormals");
    if (at == std::string::npos)
        return file;
    // One bone, "Arm", weights vertices 0 and 1, the same two that the normals split, so the
    // weights meet the vertex copies as well.
    file.insert(at,
                "\nXSkinMeshHeader { 1; 1; 1; }\n"
                "SkinWeights { \"Arm\"; 2; 0, 1; 1.0, 0.5; 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }\n");
    return file;
}

// A file that lives as long as the object. The process id keeps test processes running side by
// side apart; within one process only one may exist at a time, as the name is the same.
class TempFile {
public:
    explicit TempFile(const std::string& bytes)
        : path_((std::filesystem::temp_directory_path() / ("tessaly-xfile-oom-" + std::to_string(getpid()) + ".x"))
                    .string())
    {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

TEST(XFileLoaderMemory, EveryFailedAllocationLeavesNothingBehind)
{
    struct Case {
        std::string bytes;
        int skinned;
    };
    for (const Case& c : {Case{ModelFile(), 0}, Case{SkinnedModelFile(), 1}}) {
        TempFile file(c.bytes);
        int failures = 0;
        // Each round lets one more allocation through than the last: with 0 the first one fails,
        // with 1 the second. Device and allocator are new each time, so their counts belong to
        // that round alone.
        for (long failAt = 0;; ++failAt) {
            BufferDevice device;
            CountingAllocator alloc;
            // Neither pointer starts out null, so the null checks after a failure prove that the
            // loader wrote them.
            D3DXFRAME* root = reinterpret_cast<D3DXFRAME*>(1);
            ID3DXAnimationController* controller = reinterpret_cast<ID3DXAnimationController*>(1);
            g_allocationsLeft = failAt;
            HRESULT hr =
                D3DXLoadMeshHierarchyFromX(file.path(), D3DXMESH_MANAGED, &device, &alloc, nullptr, &root, &controller);
            // Has to be read before the reset below, which also makes the value negative. The
            // reset keeps the test's own allocations from being made to fail.
            bool failedOne = g_allocationsLeft < 0;
            g_allocationsLeft = -1;
            // A load may succeed although an allocation failed, if the loader can do without it,
            // so success is judged by the result and not by failedOne.
            if (SUCCEEDED(hr)) {
                // Whatever succeeds is the whole model.
                ASSERT_NE(root, nullptr) << "allocation " << failAt;
                ASSERT_NE(controller, nullptr) << "allocation " << failAt;
                EXPECT_EQ(controller->GetNumAnimationSets(), 2u) << "allocation " << failAt;
                EXPECT_EQ(alloc.liveFrames, 3) << "allocation " << failAt;
                EXPECT_EQ(alloc.liveContainers, 2) << "allocation " << failAt;
                EXPECT_EQ(alloc.skinnedContainers, c.skinned) << "allocation " << failAt;
                controller->Release();
                EXPECT_EQ(D3DXFrameDestroy(root, &alloc), S_OK);
            } else {
                EXPECT_EQ(hr, E_OUTOFMEMORY) << "allocation " << failAt;
                EXPECT_EQ(root, nullptr) << "allocation " << failAt;
                EXPECT_EQ(controller, nullptr) << "allocation " << failAt;
                ++failures;
            }
            EXPECT_EQ(alloc.liveFrames, 0) << "allocation " << failAt;
            EXPECT_EQ(alloc.liveContainers, 0) << "allocation " << failAt;
            EXPECT_EQ(device.liveBuffers, 0) << "allocation " << failAt;
            // Only the device's own first reference may be left; meshes that were not released
            // would show here.
            EXPECT_EQ(device.references, 1u) << "allocation " << failAt;
            if (!failedOne) {
                // Past the last allocation: everything was made.
                EXPECT_EQ(hr, S_OK);
                break;
            }
            // Ends the loop if every round keeps reporting a failed allocation.
            ASSERT_LT(failAt, 100000) << "runaway";
        }
        // Shows that failures really were injected: if none took effect, the first round would
        // succeed and end the loop with every other check passing.
        EXPECT_GT(failures, 50);
    }
}

}  // namespace
