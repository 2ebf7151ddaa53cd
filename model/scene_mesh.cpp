/*
 * Turns geometry collected in malloc'd arrays into a D3DX mesh, or takes over a loaded one, and
 * then processes and draws whichever mesh it holds. For building, SetFormat comes first, then
 * AddVertices and AddFaces, then Build, which copies the arrays into the mesh's buffers. Weld,
 * Optimize and GenerateProgressiveMesh share one adjacency buffer, which EnsureAdjacency supplies
 * on demand and RebuildAdjacency replaces after the geometry has changed. A plain and a
 * progressive mesh can exist side by side: queries ask the progressive one first, drawing asks the
 * plain one first. The attribute table is indexed by attribute id and is independent of both
 * meshes until something is drawn.
 */
#include "model/scene_mesh.h"

#include <cstdlib>
#include <cstring>
#include <limits>

// The adjacency epsilon every caller of this container uses.
static constexpr float kAdjacencyEpsilon = 0.001f;

// The builder counts are signed on the way out (-1 is failure), so a container
// never holds more elements than that.
static constexpr std::uint64_t kMaxElements = std::numeric_limits<std::int32_t>::max();

// The smallest capacity reached from `capacity` in whole steps that holds `needed`.
static std::uint64_t GrownCapacity(std::uint64_t capacity, std::uint64_t needed)
{
    if (capacity >= needed)
        return capacity;
    // Rounds the shortfall up to whole steps of 100: from capacity 100 with 350 needed, 250 are
    // missing, (250 + 99) / 100 gives 3 steps, and the result is 400.
    std::uint64_t missing = needed - capacity;
    std::uint64_t steps = (missing + SceneMesh::kGrowthStep - 1) / SceneMesh::kGrowthStep;
    return capacity + steps * SceneMesh::kGrowthStep;
}

// Replaces `*array` by a copy of its first `usedBytes` in a block of `newBytes`.
static bool Regrow(BYTE** array, std::uint64_t usedBytes, std::uint64_t newBytes)
{
    // The sizes are computed in 64 bits, so a block too large for size_t is refused here instead
    // of being cut short by the cast below.
    if (newBytes > std::numeric_limits<size_t>::max())
        return false;
    BYTE* grown = static_cast<BYTE*>(std::malloc(static_cast<size_t>(newBytes)));
    if (grown == nullptr)
        return false;
    if (*array != nullptr && usedBytes > 0)
        std::memcpy(grown, *array, static_cast<size_t>(usedBytes));
    // The old block is freed only after the copy, so every failure above leaves `*array` and its
    // contents untouched. Pointers into the old block are dead from here on.
    std::free(*array);
    *array = grown;
    return true;
}

SceneMesh::~SceneMesh() { Reset(); }

// Brings the container back to its initial state, so it can be filled or attached again. The
// destructor and Attach both rely on it to give back every reference and block held.
void SceneMesh::Reset()
{
    SafeRelease(adjacency);
    adjacencyOwed = false;
    SafeRelease(mesh);
    SafeRelease(progressiveMesh);
    // The textures and effects must be released while the table still exists. An empty table has a
    // count of 0, so the loop never touches a null `attributes`.
    for (DWORD i = 0; i < attributeCount; ++i) {
        SafeRelease(attributes[i].texture);
        SafeRelease(attributes[i].effect);
    }
    std::free(attributes);
    attributes = nullptr;
    attributeCount = 0;
    FreeSource();
    fvf = 0;
    vertexStride = 0;
    indexSize = 0;
}

// Drops only the builder arrays, their counts and capacities. Meshes, attribute records and the
// format stay, which lets Build call it once the mesh has its own copy.
void SceneMesh::FreeSource()
{
    std::free(faceAttributes);
    std::free(indexData);
    std::free(vertexData);
    faceAttributes = nullptr;
    indexData = nullptr;
    vertexData = nullptr;
    vertexCount = 0;
    faceCount = 0;
    vertexCapacity = 0;
    faceCapacity = 0;
}

// Must precede AddVertices, which refuses a stride of 0, and AddFaces, which accepts only index
// sizes of 2 or 4 bytes. Elements already stored are not converted to the new format.
void SceneMesh::SetFormat(DWORD newFvf, DWORD newIndexSize)
{
    fvf = newFvf;
    vertexStride = D3DXGetFVFVertexSize(newFvf);
    indexSize = newIndexSize;
}

// Returns the index of the first new vertex, or -1 with the container unchanged: with 30 vertices
// stored, adding 4 returns 30 and leaves a count of 34. A null `source` reserves the vertices
// without initialising them, for the caller to fill through VertexData(). Growth moves the array,
// so that pointer has to be fetched again after each call.
std::int32_t SceneMesh::AddVertices(DWORD count, const void* source)
{
    std::uint64_t needed = std::uint64_t(vertexCount) + count;
    if (needed > kMaxElements || vertexStride == 0)
        return -1;
    std::uint64_t capacity = GrownCapacity(vertexCapacity, needed);
    if (capacity != vertexCapacity || vertexData == nullptr) {
        if (!Regrow(&vertexData, std::uint64_t(vertexCount) * vertexStride, capacity * vertexStride))
            return -1;
        vertexCapacity = static_cast<DWORD>(capacity);
    }
    std::int32_t first = static_cast<std::int32_t>(vertexCount);
    if (source != nullptr && count > 0)
        std::memcpy(vertexData + std::uint64_t(vertexCount) * vertexStride, source,
                    std::uint64_t(count) * vertexStride);
    vertexCount += count;
    return first;
}

// `count` is in triangles, each taking three indices from `source`, and all of them receive the
// same `attributeId`. Returns the first new triangle's index or -1. A null `source` leaves the new
// indices uninitialised, but their attribute ids are still set.
std::int32_t SceneMesh::AddFaces(DWORD count, const void* source, DWORD attributeId)
{
    std::uint64_t needed = std::uint64_t(faceCount) + count;
    if (needed > kMaxElements || (indexSize != 2 && indexSize != 4))
        return -1;
    std::uint64_t capacity = GrownCapacity(faceCapacity, needed);
    std::uint64_t triangleBytes = 3ull * indexSize;
    if (capacity != faceCapacity || indexData == nullptr) {
        // Grow both arrays into new blocks first so that a failure leaves the container as it was.
        BYTE* newIndices = nullptr;
        BYTE* newAttributes = nullptr;
        // If the first allocation fails, the second is not tried and `newIndices` is still null,
        // which free accepts. If the second fails, the first block is given back here.
        if (!Regrow(&newIndices, 0, capacity * triangleBytes) || !Regrow(&newAttributes, 0, capacity * 4)) {
            std::free(newIndices);
            return -1;
        }
        if (faceCount > 0) {
            std::memcpy(newIndices, indexData, std::uint64_t(faceCount) * triangleBytes);
            std::memcpy(newAttributes, faceAttributes, std::uint64_t(faceCount) * 4);
        }
        // Nothing can fail from here on, so both arrays and their shared capacity change together.
        std::free(indexData);
        std::free(faceAttributes);
        indexData = newIndices;
        faceAttributes = reinterpret_cast<DWORD*>(newAttributes);
        faceCapacity = static_cast<DWORD>(capacity);
    }
    std::int32_t first = static_cast<std::int32_t>(faceCount);
    if (source != nullptr && count > 0)
        std::memcpy(indexData + std::uint64_t(faceCount) * triangleBytes, source, std::uint64_t(count) * triangleBytes);
    for (DWORD i = 0; i < count; ++i)
        faceAttributes[faceCount + i] = attributeId;
    faceCount += count;
    return first;
}

std::int32_t SceneMesh::AddAttributes(DWORD count)
{
    std::uint64_t total = std::uint64_t(attributeCount) + count;
    if (total > kMaxElements)
        return -1;
    if (count == 0)
        return static_cast<std::int32_t>(attributeCount);
    // On failure realloc keeps the old block valid, so `attributes` is assigned only after the
    // check. On success the table may have moved, and pointers from AttributeRecords() must be
    // fetched again.
    auto* grown = static_cast<MeshAttribute*>(std::realloc(attributes, total * sizeof(MeshAttribute)));
    if (grown == nullptr)
        return -1;
    // Zeroed records have null texture and effect pointers, which Reset and the drawing code
    // depend on for entries the caller has not filled.
    std::memset(grown + attributeCount, 0, std::uint64_t(count) * sizeof(MeshAttribute));
    attributes = grown;
    std::int32_t first = static_cast<std::int32_t>(attributeCount);
    attributeCount = static_cast<DWORD>(total);
    return first;
}

// Needs both vertices and faces to have been added. Earlier meshes are released before the new one
// is created, so a failed creation leaves none behind.
HRESULT SceneMesh::Build(DWORD options, IDirect3DDevice9* device, bool releaseSource)
{
    if (vertexData == nullptr || indexData == nullptr || faceAttributes == nullptr || device == nullptr)
        return D3DERR_INVALIDCALL;
    SafeRelease(mesh);
    SafeRelease(progressiveMesh);
    // The mesh's index width has to match the stored one, because the indices are copied as raw
    // bytes: 10 triangles take 60 bytes with 2-byte indices and 120 with 4-byte ones.
    if (indexSize == 4)
        options |= D3DXMESH_32BIT;

    HRESULT result = D3DXCreateMeshFVF(faceCount, vertexCount, options, fvf, device, &mesh);
    if (FAILED(result))
        return result;

    void* target = nullptr;
    if (FAILED(result = mesh->LockVertexBuffer(0, &target)))
        return result;
    std::memcpy(target, vertexData, std::uint64_t(vertexCount) * vertexStride);
    mesh->UnlockVertexBuffer();

    if (FAILED(result = mesh->LockIndexBuffer(0, &target)))
        return result;
    std::memcpy(target, indexData, std::uint64_t(faceCount) * 3 * indexSize);
    mesh->UnlockIndexBuffer();

    DWORD* ids = nullptr;
    if (FAILED(result = mesh->LockAttributeBuffer(0, &ids)))
        return result;
    std::memcpy(ids, faceAttributes, std::uint64_t(faceCount) * sizeof(DWORD));
    mesh->UnlockAttributeBuffer();

    // Reached only after all three buffers are filled, so a failed Build keeps the arrays and can
    // be repeated.
    if (releaseSource)
        FreeSource();
    return S_OK;
}

// Tries the plain mesh interface first and the progressive one second, so at most one of the two
// pointers is set. The previous contents, attribute table included, are dropped before the
// queries, and a failed query leaves the container empty.
HRESULT SceneMesh::Attach(IUnknown* sourceMesh, ID3DXBuffer* adjacencyBuffer)
{
    if (sourceMesh == nullptr)
        return D3DERR_INVALIDCALL;
    Reset();
    ID3DXBaseMesh* answer = nullptr;
    // QueryInterface adds a reference on success. The container keeps it and Reset gives it back,
    // while the caller's own reference is unaffected.
    HRESULT result = sourceMesh->QueryInterface(IID_ID3DXMesh, reinterpret_cast<void**>(&mesh));
    if (SUCCEEDED(result) && mesh != nullptr) {
        answer = mesh;
    } else {
        mesh = nullptr;
        result = sourceMesh->QueryInterface(IID_ID3DXPMesh, reinterpret_cast<void**>(&progressiveMesh));
        if (FAILED(result) || progressiveMesh == nullptr) {
            progressiveMesh = nullptr;
            return FAILED(result) ? result : E_NOINTERFACE;
        }
        answer = progressiveMesh;
    }
    fvf = answer->GetFVF();
    vertexStride = answer->GetNumBytesPerVertex();
    indexSize = (answer->GetOptions() & D3DXMESH_32BIT) ? 4 : 2;
    if (adjacencyBuffer != nullptr) {
        adjacencyBuffer->AddRef();
        adjacency = adjacencyBuffer;
    }
    return S_OK;
}

// The progressive mesh wins here, whereas DrawingMesh prefers the plain one. With both present,
// counts, format, device and adjacency therefore come from the progressive mesh.
ID3DXBaseMesh* SceneMesh::QueryMesh()
{
    if (progressiveMesh != nullptr)
        return progressiveMesh;
    return mesh;
}

ID3DXBaseMesh* SceneMesh::DrawingMesh()
{
    if (mesh != nullptr)
        return mesh;
    return progressiveMesh;
}

// Once a mesh exists its own count is returned, so the answer stays right after Build has freed
// the arrays and after welding has merged vertices.
DWORD SceneMesh::VertexCount()
{
    ID3DXBaseMesh* query = QueryMesh();
    return query != nullptr ? query->GetNumVertices() : vertexCount;
}

DWORD SceneMesh::FaceCount()
{
    ID3DXBaseMesh* query = QueryMesh();
    return query != nullptr ? query->GetNumFaces() : faceCount;
}

DWORD SceneMesh::Fvf()
{
    ID3DXBaseMesh* query = QueryMesh();
    return query != nullptr ? query->GetFVF() : fvf;
}

// GetDevice adds a reference, so the caller must release a non-null result, as both drawing
// methods do.
IDirect3DDevice9* SceneMesh::Device()
{
    ID3DXBaseMesh* query = QueryMesh();
    if (query == nullptr)
        return nullptr;
    IDirect3DDevice9* device = nullptr;
    if (FAILED(query->GetDevice(&device)))
        return nullptr;
    return device;
}

ID3DXMesh* SceneMesh::MeshWithReference()
{
    if (mesh == nullptr)
        return nullptr;
    mesh->AddRef();
    return mesh;
}

ID3DXBuffer* SceneMesh::Adjacency()
{
    if (adjacencyOwed)
        RebuildAdjacency(kAdjacencyEpsilon);
    return adjacency;
}

// Success does not always mean a buffer exists: with only a progressive mesh and the adjacency
// owed, `adjacency` stays null. Callers that dereference it must have a plain mesh.
HRESULT SceneMesh::EnsureAdjacency()
{
    if (adjacency != nullptr)
        return S_OK;
    // Only the progressive mesh's optimisation gets here with the adjacency owed, and it
    // does not read it.
    if (adjacencyOwed && mesh == nullptr)
        return S_OK;
    return RebuildAdjacency(kAdjacencyEpsilon);
}

HRESULT SceneMesh::RebuildAdjacency(float epsilon)
{
    ID3DXBaseMesh* query = QueryMesh();
    if (query == nullptr)
        return D3DERR_INVALIDCALL;
    adjacencyOwed = false;
    SafeRelease(adjacency);
    // Each face has three DWORD neighbour entries, hence 12 bytes. The size goes to
    // D3DXCreateBuffer as a DWORD, which allows up to 357,913,941 faces (4,294,967,292 bytes).
    std::uint64_t bytes = std::uint64_t(FaceCount()) * 12;
    if (bytes > std::numeric_limits<DWORD>::max())
        return E_OUTOFMEMORY;
    HRESULT result = D3DXCreateBuffer(static_cast<DWORD>(bytes), &adjacency);
    if (FAILED(result))
        return result;
    return query->GenerateAdjacency(epsilon, static_cast<DWORD*>(adjacency->GetBufferPointer()));
}

// Works on the plain mesh in place, with the same buffer as input and output adjacency. A null
// `epsilons` means 0.001 for every component.
HRESULT SceneMesh::Weld(DWORD flags, const D3DXWELDEPSILONS* epsilons)
{
    if (mesh == nullptr)
        return D3DERR_INVALIDCALL;
    HRESULT result = EnsureAdjacency();
    if (FAILED(result))
        return result;
    D3DXWELDEPSILONS defaults;
    if (epsilons == nullptr) {
        // The structure consists solely of floats, so it can be filled as an array without naming
        // each member.
        float* values = reinterpret_cast<float*>(&defaults);
        for (size_t i = 0; i < sizeof(defaults) / sizeof(float); ++i)
            values[i] = 0.001f;
        epsilons = &defaults;
    }
    DWORD* adjacencyData = static_cast<DWORD*>(adjacency->GetBufferPointer());
    result = D3DXWeldVertices(mesh, flags, epsilons, adjacencyData, adjacencyData, nullptr, nullptr);
    if (FAILED(result))
        return result;
    return RebuildAdjacency(kAdjacencyEpsilon);
}

// Optimises the progressive mesh when there is one, otherwise the plain mesh in place. The remap
// buffers are optional and belong to the caller; `vertexRemapOut` is passed on only for the plain
// mesh.
HRESULT SceneMesh::Optimize(DWORD flags, ID3DXBuffer** faceRemapOut, ID3DXBuffer** vertexRemapOut)
{
    if (mesh == nullptr && progressiveMesh == nullptr)
        return D3DERR_INVALIDCALL;
    HRESULT result = EnsureAdjacency();
    if (FAILED(result))
        return result;
    DWORD* faceRemap = nullptr;
    if (faceRemapOut != nullptr) {
        *faceRemapOut = nullptr;
        // One DWORD per face, sized before the optimisation runs.
        result = D3DXCreateBuffer(FaceCount() * 4, faceRemapOut);
        if (FAILED(result))
            return result;
        faceRemap = static_cast<DWORD*>((*faceRemapOut)->GetBufferPointer());
    }
    if (progressiveMesh != nullptr) {
        result = progressiveMesh->OptimizeBaseLOD(flags, faceRemap);
    } else {
        DWORD* adjacencyData = static_cast<DWORD*>(adjacency->GetBufferPointer());
        result = mesh->OptimizeInplace(flags, adjacencyData, adjacencyData, faceRemap, vertexRemapOut);
    }
    if (FAILED(result))
        return result;
    if (mesh == nullptr) {
        // The progressive mesh's adjacency can only fail to be made for want of memory.
        SafeRelease(adjacency);
        adjacencyOwed = true;
        return S_OK;
    }
    return RebuildAdjacency(kAdjacencyEpsilon);
}

// Simplifies the plain mesh into a new progressive one, replacing any earlier one even if this
// attempt fails.
HRESULT SceneMesh::GenerateProgressiveMesh(const D3DXATTRIBUTEWEIGHTS* attributeWeights, const float* vertexWeights,
                                           DWORD minValue, DWORD options, bool releaseMesh)
{
    if (mesh == nullptr)
        return D3DERR_INVALIDCALL;
    // Has to go before EnsureAdjacency: QueryMesh prefers the progressive mesh, and the adjacency
    // needed here is that of the plain one.
    SafeRelease(progressiveMesh);
    HRESULT result = EnsureAdjacency();
    if (FAILED(result))
        return result;

    ID3DXMesh* input = nullptr;
    ID3DXBuffer* inputAdjacency = nullptr;
    if (SUCCEEDED(D3DXValidMesh(mesh, static_cast<DWORD*>(adjacency->GetBufferPointer()), nullptr))) {
        input = mesh;
        // The extra references make this branch match the cleaning branch, where both objects are
        // new. The two releases at the end are then correct for either.
        input->AddRef();
        inputAdjacency = adjacency;
        inputAdjacency->AddRef();
    } else {
        // Simplification needs a valid mesh: clean a copy, the plain mesh stays as it is.
        result = D3DXCreateBuffer(adjacency->GetBufferSize(), &inputAdjacency);
        if (FAILED(result))
            return result;
        result = D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, mesh, static_cast<DWORD*>(adjacency->GetBufferPointer()),
                               &input, static_cast<DWORD*>(inputAdjacency->GetBufferPointer()), nullptr);
        if (FAILED(result)) {
            SafeRelease(inputAdjacency);
            return result;
        }
    }

    result = D3DXGeneratePMesh(input, static_cast<DWORD*>(inputAdjacency->GetBufferPointer()), attributeWeights,
                               vertexWeights, minValue, options, &progressiveMesh);
    if (FAILED(result))
        progressiveMesh = nullptr;
    SafeRelease(input);
    SafeRelease(inputAdjacency);
    // The plain mesh is given up only once its replacement exists, so a failure never costs the
    // caller the source.
    if (releaseMesh && SUCCEEDED(result))
        SafeRelease(mesh);
    return result;
}

// Without an effect the subset is drawn once with the device's current state. With one, EndPass is
// called only for passes that began, and End only if Begin succeeded.
void SceneMesh::DrawWithRecord(ID3DXBaseMesh* drawing, const MeshAttribute& record, DWORD attributeId)
{
    if (record.effect == nullptr) {
        drawing->DrawSubset(attributeId);
        return;
    }
    UINT passes = 0;
    if (FAILED(record.effect->Begin(&passes, 0)))
        return;
    for (UINT pass = 0; pass < passes; ++pass) {
        if (FAILED(record.effect->BeginPass(pass)))
            continue;
        drawing->DrawSubset(attributeId);
        record.effect->EndPass();
    }
    record.effect->End();
}

// An id outside the attribute table is still drawn, with whatever state the device has. An id
// inside it gets its material and texture set first.
void SceneMesh::DrawGroup(DWORD attributeId)
{
    ID3DXBaseMesh* drawing = DrawingMesh();
    if (drawing == nullptr)
        return;
    if (attributes == nullptr || attributeId >= attributeCount) {
        // The caller has set material and texture for this id.
        drawing->DrawSubset(attributeId);
        return;
    }
    const MeshAttribute& record = attributes[attributeId];
    if (IDirect3DDevice9* device = Device()) {
        device->SetMaterial(&record.material);
        device->SetTexture(0, record.texture);
        device->Release();
    }
    DrawWithRecord(drawing, record, attributeId);
}

void SceneMesh::DrawAllGroups()
{
    ID3DXBaseMesh* drawing = DrawingMesh();
    if (drawing == nullptr || attributes == nullptr)
        return;
    IDirect3DDevice9* device = Device();
    if (device == nullptr)
        return;
    DWORD format = Fvf();
    // The record's index is the attribute id, so faces whose id is not below `attributeCount` are
    // not drawn here.
    for (DWORD i = 0; i < attributeCount; ++i) {
        device->SetFVF(format);
        device->SetMaterial(&attributes[i].material);
        device->SetTexture(0, attributes[i].texture);
        DrawWithRecord(drawing, attributes[i], i);
    }
    device->Release();
}
