// The one mesh class of the viewer. As a builder it collects vertices, triangles
// and per-triangle attribute ids in growable system-memory arrays and turns them
// into a D3DX mesh, which it then welds, optimises and reduces to a progressive
// mesh; as a wrapper it holds a mesh loaded from an X file. Either way it may keep
// a table of materials, textures and effects indexed by attribute id and draws one
// attribute group or all of them.
#pragma once

#include "platform/d3dx9mesh.h"

#include <cstdint>

// What is set on the device before an attribute group is drawn.
struct MeshAttribute {
    D3DMATERIAL9 material;
    IDirect3DTexture9* texture;  // one reference held for the mesh; null clears stage 0
    ID3DXEffect* effect;         // when present the group is drawn once per pass
};

class SceneMesh {
public:
    // The builder arrays grow by this many vertices or triangles at a time.
    static constexpr DWORD kGrowthStep = 100;

    SceneMesh() = default;
    virtual ~SceneMesh();
    SceneMesh(const SceneMesh&) = delete;
    SceneMesh& operator=(const SceneMesh&) = delete;

    void Reset();

    // ---- building from system memory ----
    void SetFormat(DWORD newFvf, DWORD newIndexSize);
    std::int32_t AddVertices(DWORD count, const void* source);
    std::int32_t AddFaces(DWORD count, const void* source, DWORD attributeId);
    std::int32_t AddAttributes(DWORD count);
    BYTE* VertexData() { return vertexData; }
    BYTE* IndexData() { return indexData; }
    MeshAttribute* AttributeRecords() { return attributes; }
    DWORD AttributeCount() const { return attributeCount; }
    HRESULT Build(DWORD options, IDirect3DDevice9* device, bool releaseSource);

    // ---- wrapping a loaded mesh ----
    HRESULT Attach(IUnknown* sourceMesh, ID3DXBuffer* adjacencyBuffer);

    // ---- queries ----
    DWORD VertexCount();
    DWORD FaceCount();
    DWORD Fvf();
    DWORD VertexStride() const { return vertexStride; }
    DWORD VertexCapacity() const { return vertexCapacity; }
    DWORD FaceCapacity() const { return faceCapacity; }
    DWORD IndexSize() const { return indexSize; }
    IDirect3DDevice9* Device();
    ID3DXMesh* MeshWithReference();
    ID3DXPMesh* ProgressiveMesh() { return progressiveMesh; }
    // Made on the spot when it was left for later (see adjacencyOwed); empty if that fails.
    ID3DXBuffer* Adjacency();

    // ---- processing ----
    HRESULT RebuildAdjacency(float epsilon);
    HRESULT Weld(DWORD flags, const D3DXWELDEPSILONS* epsilons);
    HRESULT Optimize(DWORD flags, ID3DXBuffer** faceRemapOut, ID3DXBuffer** vertexRemapOut);
    HRESULT GenerateProgressiveMesh(const D3DXATTRIBUTEWEIGHTS* attributeWeights, const float* vertexWeights,
                                    DWORD minValue, DWORD options, bool releaseMesh);

    // ---- drawing (the caller has set the world transform) ----
    void DrawGroup(DWORD attributeId);
    void DrawAllGroups();

private:
    ID3DXBaseMesh* QueryMesh();
    ID3DXBaseMesh* DrawingMesh();
    HRESULT EnsureAdjacency();
    void DrawWithRecord(ID3DXBaseMesh* drawing, const MeshAttribute& record, DWORD attributeId);
    void FreeSource();

    ID3DXBuffer* adjacency = nullptr;
    ID3DXMesh* mesh = nullptr;
    ID3DXPMesh* progressiveMesh = nullptr;
    MeshAttribute* attributes = nullptr;
    DWORD attributeCount = 0;
    DWORD vertexStride = 0;
    DWORD fvf = 0;
    DWORD indexSize = 0;
    DWORD vertexCount = 0;
    DWORD faceCount = 0;
    DWORD vertexCapacity = 0;
    DWORD faceCapacity = 0;
    DWORD* faceAttributes = nullptr;
    BYTE* indexData = nullptr;
    BYTE* vertexData = nullptr;
    // Set once only a progressive mesh is left and its adjacency is due: nothing the
    // container does next reads it, and at 12 bytes a face it would outweigh the mesh's
    // own indices for the life of the mesh, so it is made only when someone asks for it.
    bool adjacencyOwed = false;
};
