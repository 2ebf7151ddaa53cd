// What an .x file means to the hierarchy loader, as plain arrays: frames with their
// matrices, meshes triangulated into one FVF vertex stream with attribute ids, materials,
// adjacency and skin weights, and animation sets as scale / rotation / translation keys.
// D3DXLoadMeshHierarchyFromX turns this into allocator calls and a controller.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/d3dx9anim.h"
#include "platform/d3dx/xfile/xfile_data.h"
#include "platform/d3dx/xfile/xfile_pages.h"

namespace xfile {

constexpr double kDefaultTicksPerSecond = 4800.0;

struct EffectDefaultData {
    std::string name;
    D3DXEFFECTDEFAULTTYPE type = D3DXEDT_DWORD;
    std::vector<unsigned char> value;
};

struct EffectInstanceData {
    bool present = false;
    std::string filename;
    std::vector<EffectDefaultData> defaults;
};

struct MaterialData {
    D3DMATERIAL9 material{};
    bool hasTexture = false;
    std::string textureFilename;
    EffectInstanceData effect;
};

struct SkinBoneData {
    std::string name;
    std::vector<DWORD> vertices;
    std::vector<float> weights;
    D3DXMATRIX offset{};
};

// Gives back the memory of a container: `v = {}` would keep it, since it assigns an
// empty list to the same storage.
template <class Container>
void FreeStorage(Container& c)
{
    Container().swap(c);
}

// An array whose elements start out uninitialised: for buffers filled right after.
template <class T>
class FillArray {
public:
    void Allocate(std::size_t n)
    {
        data_.reset(n != 0 ? new T[n] : nullptr);
        size_ = n;
        PrefaultForWrite(data_.get(), n * sizeof(T));
    }
    T* data() { return data_.get(); }
    const T* data() const { return data_.get(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const T& back() const { return data_[size_ - 1]; }
    void clear()
    {
        data_.reset();
        size_ = 0;
    }

private:
    std::unique_ptr<T[]> data_;
    std::size_t size_ = 0;
};

// Triangle corners, 32 bits each, kept in the byte array a D3DX mesh takes as its index
// buffer: the mesh adopts this storage as it is (narrowed in place for 16-bit indices),
// so the indices never exist twice.
class IndexList {
public:
    // `n` indices, every one of which the caller writes next (those held stay).
    void Allocate(std::size_t n) { ResizeForWrite(bytes_, n * 4); }
    // Drops the indices past the first `n`.
    void Truncate(std::size_t n)
    {
        if (n < size())
            bytes_.resize(n * 4);
    }
    std::uint32_t* data() { return reinterpret_cast<std::uint32_t*>(bytes_.data()); }
    const std::uint32_t* data() const { return reinterpret_cast<const std::uint32_t*>(bytes_.data()); }
    std::size_t size() const { return bytes_.size() / 4; }
    bool empty() const { return bytes_.empty(); }
    std::uint32_t operator[](std::size_t i) const { return data()[i]; }
    const std::uint32_t* begin() const { return data(); }
    const std::uint32_t* end() const { return data() + size(); }
    // The index buffer of a mesh, 4 bytes an index when `wide`, else 2 (every index
    // below 65536); the list is empty afterwards.
    std::vector<unsigned char> TakeBytes(bool wide);

    friend bool operator==(const IndexList& a, const IndexList& b) { return a.bytes_ == b.bytes_; }
    friend bool operator==(const IndexList& a, const std::vector<std::uint32_t>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
    }

private:
    std::vector<unsigned char> bytes_;
};

// Where each vertex of the stream comes from (pointers into the read file), so the
// stream can be written straight into a D3DX vertex buffer.
struct VertexSources {
    std::uint32_t fileVertices = 0;
    const float* positions = nullptr;
    const float* normals = nullptr;  // null: no normal component
    bool perCorner = false;          // normals by corner (vertexNormal, extraNormal) or by vertex
    std::vector<std::uint32_t> vertexNormal;
    std::vector<std::uint32_t> extraSource;  // per vertex after the file's: the file vertex it copies
    std::vector<std::uint32_t> extraNormal;
    std::vector<D3DCOLOR> colors;  // per file vertex; empty: no diffuse component
    bool hasUv = false;
    const float* uvs = nullptr;
    std::uint32_t uvCount = 0;
};

struct MeshData {
    std::string name;
    bool hasName = false;
    DWORD fvf = 0;
    DWORD stride = 0;
    DWORD vertexCount = 0;
    FillArray<unsigned char> vertices;  // vertexCount * stride bytes (when written)
    // From BuildMeshReleasing: vertexCount * stride bytes of storage for the stream (or
    // empty), for the loader to write with WriteVertices and hand to the D3DX mesh.
    std::vector<unsigned char> stream;
    VertexSources sources;
    IndexList indices;              // 3 per triangle
    std::vector<DWORD> attributes;  // one per triangle
    std::vector<DWORD> adjacency;   // 3 per triangle, 0xFFFFFFFF for none
    std::vector<MaterialData> materials;
    bool hasSkin = false;
    std::vector<SkinBoneData> bones;

    DWORD FaceCount() const { return static_cast<DWORD>(attributes.size()); }
};

struct FrameData {
    std::string name;
    bool hasName = false;
    D3DXMATRIX matrix{};
    std::vector<const XObject*> meshes;  // Mesh objects, built when the loader needs them
    std::vector<FrameData> children;
};

struct AnimationData {
    std::string name;  // the frame it drives
    std::vector<D3DXKEY_VECTOR3> scaleKeys;
    std::vector<D3DXKEY_QUATERNION> rotationKeys;  // as the file stores them: the conjugate of the pose
    std::vector<D3DXKEY_VECTOR3> translationKeys;
};

struct AnimationSetData {
    std::string name;
    std::vector<AnimationData> animations;
};

struct ModelData {
    FrameData root;
    bool dummyRoot = false;  // several top-level objects: the root is the loader's own
    double ticksPerSecond = kDefaultTicksPerSecond;
    std::vector<AnimationSetData> animationSets;  // in file order
};

// Frames and animation of a read file. Fails only when there is neither frame nor mesh.
HRESULT BuildModel(const XFileData& file, ModelData* model, std::string* error);

// One Mesh object as triangles with a merged vertex stream. A mesh without faces or
// vertices succeeds with an empty result (FaceCount() == 0): it has nothing to draw.
// With `writeVertices` false the stream is left to WriteVertices (the file must stay alive).
HRESULT BuildMesh(const XFileData& file, const XObject& mesh, MeshData* out, std::string* error,
                  bool writeVertices = true);
// BuildMesh without writing the stream, for a caller that owns `file` and builds `mesh`
// once: the face and material-index lists of the mesh, and of the children only it uses,
// are freed as soon as the triangles are made, so the parsed and the built copies of a
// large mesh are not held at once. The floats stay for WriteVertices.
HRESULT BuildMeshReleasing(XFileData& file, XObject& mesh, MeshData* out, std::string* error);
// The vertex stream of a built mesh: vertexCount * stride bytes at `dst`.
void WriteVertices(const MeshData& mesh, unsigned char* dst);
// Vertices [first, first + count) only, the first of them at `dst`.
void WriteVertices(const MeshData& mesh, std::uint64_t first, std::uint64_t count, unsigned char* dst);

// The material D3DX hands out when a mesh has no material list.
MaterialData DefaultMaterial();

}  // namespace xfile
