// xfile_digest FILE...: one line per loaded thing (frame, mesh container, animation set)
// with a hash of every byte D3DXLoadMeshHierarchyFromX handed out for it: matrices, the
// vertex, index and attribute buffers, adjacency, materials, effect defaults, skin
// weights and every key. Two builds of the reader load alike when their digests of the
// same files are equal (diff them); a failing load prints its HRESULT.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3dx9anim.h"
#include "tools/testkit/digest.h"
#include "tools/testkit/fake_device.h"

namespace {

using Hash = testkit::Digest;

// Pads to sixteen lowercase digits, so digests keep one width and line up in a diff: 255 becomes
// 00000000000000ff. The cast is there because the width behind std::uint64_t differs between
// platforms while %llx needs unsigned long long.
std::string Hex(std::uint64_t h)
{
    char buf[24];
    std::snprintf(buf, sizeof(buf), "%016llx", static_cast<unsigned long long>(h));
    return buf;
}

// Hashes what each container receives while the loader still holds it alive.
class DigestAllocator final : public ID3DXAllocateHierarchy {
public:
    // One line per mesh container, in the order the loader creates them. main prints them once the
    // load has succeeded, ahead of the frames.
    std::vector<std::string> lines;

    virtual ~DigestAllocator() = default;
    // The name is copied because the frame owns it until DestroyFrame. D3DXFRAME{} zeroes the
    // other fields, so an unnamed frame keeps a null Name, which delete[] accepts.
    HRESULT CreateFrame(const char* name, D3DXFRAME** out) override
    {
        auto* f = new D3DXFRAME{};
        if (name != nullptr) {
            f->Name = new char[std::strlen(name) + 1];
            std::strcpy(f->Name, name);
        }
        *out = f;
        return S_OK;
    }
    HRESULT CreateMeshContainer(const char* name, const D3DXMESHDATA* data, const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effects, DWORD count, const DWORD* adjacency,
                                ID3DXSkinInfo* skin, D3DXMESHCONTAINER** out) override
    {
        ID3DXMesh* mesh = data->pMesh;
        DWORD faces = mesh->GetNumFaces(), vertices = mesh->GetNumVertices();
        // One hash for each kind of data, so a differing line shows which part changed. A part
        // that is absent or cannot be locked leaves its hash at the starting value, and the line
        // is still written.
        Hash vb, ib, ab, adj, mat, sk;
        void* p = nullptr;
        if (SUCCEEDED(mesh->LockVertexBuffer(0, &p))) {
            vb.Bytes(p, std::size_t{vertices} * mesh->GetNumBytesPerVertex());
            mesh->UnlockVertexBuffer();
        }
        if (SUCCEEDED(mesh->LockIndexBuffer(0, &p))) {
            // Indices are widened to 32 bits before hashing, so index 5 hashes alike from a 16-bit
            // and a 32-bit buffer. The difference in width still shows in the printed options.
            bool wide = (mesh->GetOptions() & D3DXMESH_32BIT) != 0;
            for (std::size_t i = 0; i < std::size_t{faces} * 3; ++i) {
                std::uint32_t v = wide ? static_cast<std::uint32_t*>(p)[i] : static_cast<WORD*>(p)[i];
                ib.Value(v);
            }
            mesh->UnlockIndexBuffer();
        }
        DWORD* attributes = nullptr;
        if (SUCCEEDED(mesh->LockAttributeBuffer(0, &attributes))) {
            // One DWORD attribute id per face, hence four bytes each; adjacency below has three
            // neighbours per face, hence twelve.
            ab.Bytes(attributes, std::size_t{faces} * 4);
            mesh->UnlockAttributeBuffer();
        }
        if (adjacency != nullptr)
            adj.Bytes(adjacency, std::size_t{faces} * 12);
        // materials and effects are parallel arrays of count entries. All go into one running
        // hash, so their order counts as well as their content.
        for (DWORD i = 0; i < count; ++i) {
            mat.Value(materials[i].MatD3D);
            mat.Text(materials[i].pTextureFilename);
            mat.Text(effects[i].pEffectFilename);
            for (DWORD d = 0; d < effects[i].NumDefaults; ++d) {
                mat.Text(effects[i].pDefaults[d].pParamName);
                mat.Value(effects[i].pDefaults[d].Type);
                mat.Bytes(effects[i].pDefaults[d].pValue, effects[i].pDefaults[d].NumBytes);
            }
        }
        if (skin != nullptr) {
            for (DWORD b = 0; b < skin->GetNumBones(); ++b) {
                sk.Text(skin->GetBoneName(b));
                // The influence count has to come first: GetBoneInfluence fills both arrays, one
                // vertex number and one weight per influence.
                DWORD n = skin->GetNumBoneInfluences(b);
                std::vector<DWORD> v(n);
                std::vector<float> w(n);
                skin->GetBoneInfluence(b, v.data(), w.data());
                sk.Bytes(v.data(), n * 4);
                sk.Bytes(w.data(), n * 4);
                sk.Value(*skin->GetBoneOffsetMatrix(b));
            }
        }
        char buf[512];
        std::snprintf(buf, sizeof(buf),
                      "mesh %s fvf %lu options %lu vertices %lu faces %lu vb %s ib %s attr %s adj %s materials %lu %s "
                      "skin %s %s",
                      name ? name : "(null)", static_cast<unsigned long>(mesh->GetFVF()),
                      static_cast<unsigned long>(mesh->GetOptions()), static_cast<unsigned long>(vertices),
                      static_cast<unsigned long>(faces), Hex(vb.h).c_str(), Hex(ib.h).c_str(), Hex(ab.h).c_str(),
                      Hex(adj.h).c_str(), static_cast<unsigned long>(count), Hex(mat.h).c_str(), skin ? "yes" : "no",
                      Hex(sk.h).c_str());
        lines.push_back(buf);
        auto* c = new D3DXMESHCONTAINER{};
        // This copies the mesh pointer, not the mesh, so the container takes its own reference.
        // DestroyMeshContainer gives it back.
        c->MeshData = *data;
        mesh->AddRef();
        *out = c;
        return S_OK;
    }
    HRESULT DestroyFrame(D3DXFRAME* f) override
    {
        delete[] f->Name;
        delete f;
        return S_OK;
    }
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* c) override
    {
        c->MeshData.pMesh->Release();
        delete c;
        return S_OK;
    }
};

// Goes along siblings in the loop and down to children by recursion, printing a parent before its
// children. The root and its siblings have depth 0, the root's children depth 1.
void PrintFrames(const D3DXFRAME* f, int depth)
{
    for (; f != nullptr; f = f->pFrameSibling) {
        Hash h;
        h.Value(f->TransformationMatrix);
        int containers = 0;
        for (const D3DXMESHCONTAINER* c = f->pMeshContainer; c != nullptr; c = c->pNextMeshContainer)
            ++containers;
        std::printf("frame %d %s matrix %s containers %d\n", depth, f->Name ? f->Name : "(null)", Hex(h.h).c_str(),
                    containers);
        PrintFrames(f->pFrameFirstChild, depth + 1);
    }
}

// Prints the controller's limits, then one line per keyframed set; a set without the keyframed
// interface is passed over.
void PrintController(ID3DXAnimationController* controller)
{
    std::printf("controller outputs %u sets %u tracks %u events %u\n", controller->GetMaxNumAnimationOutputs(),
                controller->GetMaxNumAnimationSets(), controller->GetMaxNumTracks(), controller->GetMaxNumEvents());
    for (UINT i = 0; i < controller->GetNumAnimationSets(); ++i) {
        ID3DXAnimationSet* base = nullptr;
        if (FAILED(controller->GetAnimationSet(i, &base)) || base == nullptr)
            continue;
        ID3DXKeyframedAnimationSet* set = nullptr;
        // QueryInterface adds a second reference to the same set, so both set and base are
        // released at the end, and base alone when the query fails.
        if (FAILED(base->QueryInterface(IID_ID3DXKeyframedAnimationSet, reinterpret_cast<void**>(&set)))) {
            base->Release();
            continue;
        }
        Hash h;
        for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
            const char* name = nullptr;
            set->GetAnimationNameByIndex(a, &name);
            h.Text(name);
            std::vector<D3DXKEY_VECTOR3> s(set->GetNumScaleKeys(a)), t(set->GetNumTranslationKeys(a));
            std::vector<D3DXKEY_QUATERNION> r(set->GetNumRotationKeys(a));
            set->GetScaleKeys(a, s.data());
            set->GetTranslationKeys(a, t.data());
            set->GetRotationKeys(a, r.data());
            // Each key count is hashed before its keys, which marks where one list ends and the
            // next begins.
            h.Value(s.size());
            h.Bytes(s.data(), s.size() * sizeof(s[0]));
            h.Value(r.size());
            h.Bytes(r.data(), r.size() * sizeof(r[0]));
            h.Value(t.size());
            h.Bytes(t.data(), t.size() * sizeof(t[0]));
        }
        // Seventeen significant digits are enough to tell any two different doubles apart.
        std::printf("set %s ticks %.17g period %.17g animations %u keys %s\n", set->GetName(),
                    set->GetSourceTicksPerSecond(), set->GetPeriod(), set->GetNumAnimations(), Hex(h.h).c_str());
        set->Release();
        base->Release();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Device and allocator are made anew for each file, so no lines carry over. The device is
        // declared first and therefore outlives the allocator.
        fake::Device device;
        DigestAllocator alloc;
        D3DXFRAME* root = nullptr;
        ID3DXAnimationController* controller = nullptr;
        HRESULT hr =
            D3DXLoadMeshHierarchyFromX(argv[i], D3DXMESH_MANAGED, &device, &alloc, nullptr, &root, &controller);
        // Printed before the check, so a failing file still leaves its line and the run goes on to
        // the next.
        std::printf("file %s hr %08lx\n", argv[i], static_cast<unsigned long>(hr));
        if (FAILED(hr))
            continue;
        for (const std::string& line : alloc.lines)
            std::printf("%s\n", line.c_str());
        PrintFrames(root, 0);
        if (controller != nullptr) {
            PrintController(controller);
            // The controller goes before the frames, because its animation outputs point at the
            // frames' matrices.
            controller->Release();
        }
        // Frees the tree through the allocator's own DestroyFrame and DestroyMeshContainer,
        // matching how it was allocated.
        D3DXFrameDestroy(root, &alloc);
    }
    // The exit status is 0 even when a file failed to load; the hr value in the output tells.
    return 0;
}
