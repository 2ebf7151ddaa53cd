// ID3DXBuffer, ID3DXMesh and the calls that create them.
#include <algorithm>
#include <cstring>

#include "platform/d3dx/mesh/mesh_objects.h"

namespace d3dxmesh {

namespace {

// A zero-filled block of bytes. The private destructor stops other code from deleting one directly
// or putting it on the stack, so its life is governed by the reference count.
class Buffer final : public ComObject<ID3DXBuffer, IID_ID3DXBuffer> {
public:
    explicit Buffer(DWORD bytes) : data(bytes, 0) {}
    // An empty vector may return any pointer from data(), so a zero-byte buffer answers null
    // explicitly.
    void* GetBufferPointer() override { return data.empty() ? nullptr : data.data(); }
    DWORD GetBufferSize() override { return DWORD(data.size()); }

    std::vector<BYTE> data;

private:
    ~Buffer() override = default;
};

}  // namespace

// The out pointer is cleared first and set after the copy, so the caller ends up with either a
// finished buffer or null. Without source data the bytes stay zero.
HRESULT CreateBufferObject(DWORD bytes, const void* data, ID3DXBuffer** out)
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = nullptr;
    return Guarded([&] {
        Buffer* buffer = new Buffer(bytes);
        if (data != nullptr && bytes > 0)
            std::memcpy(buffer->data.data(), data, bytes);
        *out = buffer;
        return S_OK;
    });
}

Mesh* AsMesh(ID3DXBaseMesh* mesh) { return dynamic_cast<Mesh*>(mesh); }
PMesh* AsPMesh(ID3DXBaseMesh* mesh) { return dynamic_cast<PMesh*>(mesh); }

// The conditions both mesh creators share. With 16-bit indices 65536 vertices pass and 65537 are
// refused; D3DXMESH_32BIT lifts that limit.
static bool ValidMeshShape(DWORD faces, DWORD vertices, DWORD options, DWORD fvf)
{
    if (faces == 0 || vertices == 0 || !IsMeshFvf(fvf))
        return false;
    // 16-bit indices 0..65535 name at most 65536 vertices
    return (options & D3DXMESH_32BIT) != 0 || vertices <= 0x10000u;
}

HRESULT CreateMeshObject(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device, Mesh** out)
{
    *out = nullptr;
    if (device == nullptr || !ValidMeshShape(faces, vertices, options, fvf))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        Mesh* mesh = new Mesh();
        // The object already exists when Init allocates its arrays. If that throws, the one
        // reference must be released here before Guarded turns the exception into E_OUTOFMEMORY,
        // or the mesh would leak.
        try {
            mesh->store.Init(fvf, options, vertices, faces, device);
        } catch (...) {
            mesh->Release();
            throw;
        }
        *out = mesh;
        return S_OK;
    });
}

// Checks that the byte counts match the format and counts exactly. The products are taken in 64
// bits so that they cannot wrap: four faces need 4 * 3 * 2 = 24 index bytes, or 48 with 32-bit
// indices.
static bool FilledSizesFit(const FilledArrays& arrays, DWORD options, DWORD fvf)
{
    FvfLayout layout;
    if (!ParseFvf(fvf, &layout) || arrays.attributes.size() > 0xFFFFFFFFu)
        return false;
    std::uint64_t faces = arrays.attributes.size();
    std::uint64_t indexSize = (options & D3DXMESH_32BIT) != 0 ? 4 : 2;
    return arrays.vertices.size() == std::uint64_t{arrays.vertexCount} * layout.stride &&
           arrays.indices.size() == faces * 3 * indexSize;
}

HRESULT CreateFilledMeshObject(DWORD options, DWORD fvf, IDirect3DDevice9* device, FilledArrays& arrays, Mesh** out)
{
    *out = nullptr;
    DWORD faces = static_cast<DWORD>(arrays.attributes.size());
    if (device == nullptr || !ValidMeshShape(faces, arrays.vertexCount, options, fvf) ||
        !FilledSizesFit(arrays, options, fvf))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        // This allocation is the step that can throw, and it comes before the moves, so on failure
        // the caller still owns its arrays. Adopt moves vectors without allocating, which is why
        // no release on exception is needed here.
        Mesh* mesh = new Mesh();
        mesh->store.Adopt(fvf, options, arrays.vertexCount, std::move(arrays.vertices), std::move(arrays.indices),
                          std::move(arrays.attributes), device);
        *out = mesh;
        return S_OK;
    });
}

HRESULT Mesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh)
{
    if (cloneMesh == nullptr)
        return D3DERR_INVALIDCALL;
    *cloneMesh = nullptr;
    Mesh* clone = nullptr;
    HRESULT hr = CreateMeshObject(store.faceCount, store.vertexCount, options, fvf, device, &clone);
    if (FAILED(hr))
        return hr;
    return Guarded([&] {
        try {
            // Init has already sized the clone's vertex array for the new format, as
            // ConvertVertices requires.
            ConvertVertices(store.layout, store.vertices.data(), clone->store.layout, clone->store.vertices.data(),
                            store.vertexCount);
            // Going through 32-bit indices lets source and clone use different index widths.
            std::vector<uint32_t> indices = store.Indices32();
            clone->store.SetIndices32(indices.data(), store.faceCount);
            // Face order and vertex numbering are the same in the clone, so the ids and the
            // table's ranges hold without change.
            clone->store.attributes = store.attributes;
            clone->store.table = store.table;
        } catch (...) {
            clone->Release();
            throw;
        }
        *cloneMesh = clone;
        return S_OK;
    });
}

HRESULT Mesh::GetVertexBuffer(IDirect3DVertexBuffer9** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    return store.GetDeviceBuffers(buffer, nullptr);
}

HRESULT Mesh::GetIndexBuffer(IDirect3DIndexBuffer9** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    return store.GetDeviceBuffers(nullptr, buffer);
}

// Hands out the store's own array, so Unlock has nothing to copy back. The pointer lasts until
// that array is replaced or resized. Any lock without D3DLOCK_READONLY counts as a change, whether
// or not the caller writes.
HRESULT Mesh::LockVertexBuffer(DWORD flags, void** data)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = store.vertices.data();
    if ((flags & D3DLOCK_READONLY) == 0)
        store.VerticesChanged();
    return S_OK;
}

HRESULT Mesh::UnlockVertexBuffer() { return S_OK; }

HRESULT Mesh::LockIndexBuffer(DWORD flags, void** data)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = store.indices.data();
    if ((flags & D3DLOCK_READONLY) == 0)
        store.IndicesChanged();
    return S_OK;
}

HRESULT Mesh::UnlockIndexBuffer() { return S_OK; }

HRESULT Mesh::LockAttributeBuffer(DWORD flags, DWORD** data)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = store.attributes.data();
    if ((flags & D3DLOCK_READONLY) == 0) {
        // ids written through the lock outdate a table built from the old ones
        store.table.clear();
        store.AttributesChanged();
    }
    return S_OK;
}

HRESULT Mesh::UnlockAttributeBuffer() { return S_OK; }

HRESULT Mesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize)
{
    return store.GetAttributeTable(table, tableSize);
}

HRESULT Mesh::SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD tableSize)
{
    if (table == nullptr && tableSize != 0)
        return D3DERR_INVALIDCALL;
    for (DWORD i = 0; i < tableSize; ++i) {
        const D3DXATTRIBUTERANGE& r = table[i];
        // The sums are widened first: in 32 bits a FaceStart of 0xFFFFFFFF plus a FaceCount of 2
        // would wrap to 1 and pass. A range ending exactly at the count is allowed.
        if (uint64_t(r.FaceStart) + r.FaceCount > store.faceCount ||
            uint64_t(r.VertexStart) + r.VertexCount > store.vertexCount)
            return D3DERR_INVALIDCALL;
    }
    return Guarded([&] {
        // A tableSize of zero arrives here as an empty vector and removes the table; drawing then
        // goes back to runs found from the face ids.
        store.SetAttributeTable(std::vector<D3DXATTRIBUTERANGE>(table, table + tableSize));
        return S_OK;
    });
}

HRESULT Mesh::GenerateAdjacency(float epsilon, DWORD* adjacency)
{
    // Written as a negated comparison so that NaN is refused along with negative values.
    if (adjacency == nullptr || !(epsilon >= 0.0f))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        // Must outlive the view, which points into it when the mesh stores 16-bit indices.
        std::vector<uint32_t> scratch;
        MeshArrays view = store.View(scratch);
        std::vector<uint32_t> reps = PointRepsByPosition(view, epsilon);
        // The qualification is needed because this method hides the free function of the same
        // name.
        d3dxmesh::GenerateAdjacency(view, reps.data(), adjacency);
        return S_OK;
    });
}

}  // namespace d3dxmesh

HRESULT D3DXCreateBuffer(DWORD numBytes, ID3DXBuffer** buffer)
{
    return d3dxmesh::CreateBufferObject(numBytes, nullptr, buffer);
}

HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf, IDirect3DDevice9* device,
                          ID3DXMesh** mesh)
{
    if (mesh == nullptr)
        return D3DERR_INVALIDCALL;
    // A separate variable is needed since a Mesh** cannot stand in for an ID3DXMesh**.
    // CreateMeshObject nulls it before any check, so a failed call hands null to the caller.
    d3dxmesh::Mesh* created = nullptr;
    HRESULT hr = d3dxmesh::CreateMeshObject(numFaces, numVertices, options, fvf, device, &created);
    *mesh = created;
    return hr;
}
