// The COM objects of this area: ID3DXBuffer, ID3DXMesh and ID3DXPMesh.
#pragma once

#include <new>
#include <stdexcept>

#include "platform/d3dx/mesh/mesh_store.h"
#include "platform/d3dx/mesh/progressive.h"

namespace d3dxmesh {

// Every entry point maps allocation failures to E_OUTOFMEMORY through this.
template <typename F>
HRESULT Guarded(F&& body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        return E_OUTOFMEMORY;
    }
}

class Mesh final : public ComObject<ID3DXMesh, IID_ID3DXBaseMesh, IID_ID3DXMesh> {
public:
    HRESULT DrawSubset(DWORD attribId) override { return store.DrawSubset(attribId); }
    DWORD GetNumFaces() override { return store.faceCount; }
    DWORD GetNumVertices() override { return store.vertexCount; }
    DWORD GetFVF() override { return store.fvf; }
    DWORD GetNumBytesPerVertex() override { return store.layout.stride; }
    DWORD GetOptions() override { return store.options; }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return store.GetDevice(device); }
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh) override;
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) override;
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) override;
    HRESULT LockVertexBuffer(DWORD flags, void** data) override;
    HRESULT UnlockVertexBuffer() override;
    HRESULT LockIndexBuffer(DWORD flags, void** data) override;
    HRESULT UnlockIndexBuffer() override;
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) override;
    HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override;
    HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) override;
    HRESULT UnlockAttributeBuffer() override;
    HRESULT OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                            ID3DXBuffer** vertexRemap) override;
    HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD tableSize) override;

    MeshStore store;

private:
    ~Mesh() override = default;
};

class PMesh final : public ComObject<ID3DXPMesh, IID_ID3DXBaseMesh, IID_ID3DXPMesh> {
public:
    HRESULT DrawSubset(DWORD attribId) override;
    DWORD GetNumFaces() override { return levels.FacesAt(level); }
    DWORD GetNumVertices() override { return levels.VerticesAt(level); }
    DWORD GetFVF() override { return store.fvf; }
    DWORD GetNumBytesPerVertex() override { return store.layout.stride; }
    DWORD GetOptions() override { return store.options; }
    HRESULT GetDevice(IDirect3DDevice9** device) override { return store.GetDevice(device); }
    HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh) override;
    HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) override;
    HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) override;
    HRESULT LockVertexBuffer(DWORD flags, void** data) override;
    HRESULT UnlockVertexBuffer() override;
    HRESULT LockIndexBuffer(DWORD flags, void** data) override;
    HRESULT UnlockIndexBuffer() override;
    HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize) override;
    HRESULT GenerateAdjacency(float epsilon, DWORD* adjacency) override;

    HRESULT ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXPMesh** clone) override;
    HRESULT SetNumFaces(DWORD faces) override;
    HRESULT SetNumVertices(DWORD vertices) override;
    DWORD GetMaxFaces() override { return levels.FacesAt(finestLevel); }
    DWORD GetMinFaces() override { return levels.FacesAt(coarsestLevel); }
    DWORD GetMaxVertices() override { return levels.VerticesAt(finestLevel); }
    DWORD GetMinVertices() override { return levels.VerticesAt(coarsestLevel); }
    HRESULT Save(void* stream, const D3DXMATERIAL* materials, const D3DXEFFECTINSTANCE* effects,
                 DWORD numMaterials) override;
    HRESULT Optimize(DWORD flags, DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                     ID3DXMesh** optMesh) override;
    HRESULT OptimizeBaseLOD(DWORD flags, DWORD* faceRemap) override;
    HRESULT TrimByFaces(DWORD newFacesMin, DWORD newFacesMax, DWORD* faceRemap, DWORD* vertexRemap) override;
    HRESULT TrimByVertices(DWORD newVerticesMin, DWORD newVerticesMax, DWORD* faceRemap, DWORD* vertexRemap) override;
    HRESULT GetAdjacency(DWORD* adjacency) override;

    // Takes the records of a simplification whose vertex order the store already has.
    void Adopt(ProgressiveRecords&& records);
    // Moves to `target` collapses applied.
    void MoveToLevel(uint32_t target);
    uint32_t Level() const { return level; }
    size_t MemoryBytes() const;

    // The record order keeps faces grouped by id, so a few runs say every face's id.
    struct AttributeRun {
        DWORD id;
        uint32_t end;  // faces [previous end, end)
    };
    static std::vector<AttributeRun> RunsOf(const std::vector<DWORD>& faceAttributes);
    std::vector<DWORD> FaceAttributes() const;  // every face's id, in record order
    // Takes every face's indices at the current level, kept in the store's index width.
    void TakeCorners(std::vector<uint32_t>&& corners);
    // Brings the store's faces to the current level; moving between levels leaves that to
    // whoever reads the faces next (drawing, locking, cloning, the free functions).
    void RefreshLevel();

    // `store` holds every vertex and the faces of the current level (compacted).
    MeshStore store;
    ProgressiveRecords levels;
    std::vector<AttributeRun> attributeRuns;

private:
    ~PMesh() override = default;
    HRESULT CloneLevel(DWORD options, DWORD fvf, IDirect3DDevice9* device, Mesh** clone);

    uint32_t level = 0;        // collapses applied
    uint32_t finestLevel = 0;  // narrowed by TrimBy*
    uint32_t coarsestLevel = 0;
    bool levelDirty = true;  // store's faces no longer match `level`
    uint32_t Corner(size_t i) const { return narrowCorners.empty() ? wideCorners[i] : narrowCorners[i]; }
    std::vector<uint32_t> WideCorners() const;
    // Every face's indices at the current level: they last as long as the mesh, so a mesh
    // with 16-bit indices keeps them in 16 bits (one of the two is used).
    std::vector<uint16_t> narrowCorners;
    std::vector<uint32_t> wideCorners;
};

// Makes an empty mesh object (reference count 1) with zero-filled arrays.
HRESULT CreateMeshObject(DWORD faces, DWORD vertices, DWORD options, DWORD fvf, IDirect3DDevice9* device, Mesh** mesh);

// The arrays of a mesh its maker has filled: `vertices` holds vertexCount vertices of the
// format, `indices` three indices per face (4 bytes each with D3DXMESH_32BIT, else 2),
// `attributes` one id per face.
struct FilledArrays {
    std::vector<BYTE> vertices;
    uint32_t vertexCount = 0;
    std::vector<BYTE> indices;
    std::vector<DWORD> attributes;
};

// A mesh object (reference count 1) that takes `arrays` as they are, for a maker that
// fills every byte at once: no clearing pass first. Arrays whose sizes do not fit the
// format and counts are refused (D3DERR_INVALIDCALL) and left to the caller.
HRESULT CreateFilledMeshObject(DWORD options, DWORD fvf, IDirect3DDevice9* device, FilledArrays& arrays, Mesh** mesh);

// Our object behind an interface, or null for any other implementation.
Mesh* AsMesh(ID3DXBaseMesh* mesh);
PMesh* AsPMesh(ID3DXBaseMesh* mesh);

}  // namespace d3dxmesh
