// The arrays behind a mesh object and the device copies made only for drawing.
// Vertices, indices and attribute ids live in system memory (locks hand out these
// arrays); DrawSubset uploads them into managed-pool device buffers when first needed
// and again after a lock that may have written.
#pragma once

#include <unordered_map>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx9mesh.h"

namespace d3dxmesh {

// One DrawIndexedPrimitive call: faces [faceStart, faceStart + faceCount).
struct DrawRun {
    DWORD faceStart, faceCount, vertexStart, vertexCount;
};

class MeshStore {
public:
    MeshStore() = default;
    ~MeshStore();
    MeshStore(const MeshStore&) = delete;
    MeshStore& operator=(const MeshStore&) = delete;

    // Sets format, counts and device (one reference taken); arrays zero-filled.
    // Throws std::bad_alloc when the arrays cannot be made.
    void Init(DWORD fvf, DWORD options, uint32_t vertexCount, uint32_t faceCount, IDirect3DDevice9* device);
    // As Init, taking arrays the caller has filled already (sizes checked by the caller):
    // `vertexData` holds vertexCount vertices of `fvf`, `indexData` three indices of
    // IndexSize() bytes per face, `attributeIds` one id per face.
    void Adopt(DWORD fvf, DWORD options, uint32_t vertexCount, std::vector<BYTE>&& vertexData,
               std::vector<BYTE>&& indexData, std::vector<DWORD>&& attributeIds, IDirect3DDevice9* device);

    bool Is32Bit() const { return (options & D3DXMESH_32BIT) != 0; }
    DWORD IndexSize() const { return Is32Bit() ? 4u : 2u; }
    uint32_t IndexAt(size_t i) const;
    std::vector<uint32_t> Indices32() const;
    void SetIndices32(const uint32_t* indices, uint32_t faceCount);
    // A view of the arrays, valid until they change: 32-bit indices are read where they
    // are, 16-bit ones widened into `scratch`.
    MeshArrays View(std::vector<uint32_t>& scratch) const;
    bool AllIndicesInRange() const;

    void SetVertices(std::vector<BYTE>&& data, uint32_t count);
    void SetAttributeTable(std::vector<D3DXATTRIBUTERANGE>&& ranges);
    // Vertex ranges of the table follow the indices again (after a weld or clean).
    void RefreshTableVertexRanges();

    void VerticesChanged() { vertexDirty = true; }
    void IndicesChanged()
    {
        indexDirty = true;
        runsDirty = true;
    }
    void AttributesChanged() { runsDirty = true; }

    HRESULT DrawSubset(DWORD attribId);
    HRESULT GetDeviceBuffers(IDirect3DVertexBuffer9** vb, IDirect3DIndexBuffer9** ib);
    HRESULT GetDevice(IDirect3DDevice9** out) const;
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) const;

    DWORD fvf = 0;
    DWORD options = 0;
    FvfLayout layout;
    IDirect3DDevice9* device = nullptr;
    std::vector<BYTE> vertices;
    uint32_t vertexCount = 0;
    std::vector<BYTE> indices;  // faceCount * 3 * IndexSize() bytes
    uint32_t faceCount = 0;
    std::vector<DWORD> attributes;
    std::vector<D3DXATTRIBUTERANGE> table;

private:
    void SetFormat(DWORD fvf, DWORD options);
    void SetDevice(IDirect3DDevice9* device);
    HRESULT Upload();
    void BuildRuns();

    IDirect3DVertexBuffer9* vertexBuffer = nullptr;
    IDirect3DIndexBuffer9* indexBuffer = nullptr;
    UINT vertexBufferBytes = 0;
    UINT indexBufferBytes = 0;
    bool vertexDirty = true;
    bool indexDirty = true;
    bool runsDirty = true;
    // runs of each attribute id, from the table when there is one, else from the attribute buffer
    std::unordered_map<DWORD, std::vector<DrawRun>> runsById;
};

// Copies the components both formats share from `source` to `target` vertices; the rest
// of `target` is zero-filled.
void ConvertVertices(const FvfLayout& from, const BYTE* source, const FvfLayout& to, BYTE* target, uint32_t count);

HRESULT CreateBufferObject(DWORD bytes, const void* data, ID3DXBuffer** buffer);

}  // namespace d3dxmesh
