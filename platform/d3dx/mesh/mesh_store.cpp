/*
 * Keeps a mesh's vertices, indices and face ids in system memory and mirrors them into device
 * buffers when they are needed. Changes to the arrays set dirty flags; nothing reaches the device
 * until DrawSubset or GetDeviceBuffers calls Upload, which recreates or refills what is out of
 * date. Drawing works from runs of faces grouped by id, rebuilt by BuildRuns from the attribute
 * table or, when that is empty, from the face ids. Init or Adopt must come first, since they set
 * the format that the sizes depend on.
 */
#include "platform/d3dx/mesh/mesh_store.h"

#include <algorithm>
#include <cstring>

namespace d3dxmesh {

// Gives up the store's own references. Buffers handed out by GetDeviceBuffers carry a reference of
// their own and outlive the store.
MeshStore::~MeshStore()
{
    SafeRelease(vertexBuffer);
    SafeRelease(indexBuffer);
    SafeRelease(device);
}

void MeshStore::SetFormat(DWORD fvfCode, DWORD meshOptions)
{
    fvf = fvfCode;
    options = meshOptions;
    ParseFvf(fvf, &layout);
}

void MeshStore::SetDevice(IDirect3DDevice9* dev)
{
    table.clear();
    // The new device gains its reference before the old one loses its own. If both are the same
    // object, the opposite order could destroy it in between.
    if (dev != nullptr)
        dev->AddRef();
    SafeRelease(device);
    device = dev;
    vertexDirty = indexDirty = runsDirty = true;
}

void MeshStore::Init(DWORD fvfCode, DWORD meshOptions, uint32_t vertices_, uint32_t faces, IDirect3DDevice9* dev)
{
    // Must precede the allocations, because the vertex array is sized from the stride this
    // computes.
    SetFormat(fvfCode, meshOptions);
    vertices.assign(size_t(vertices_) * layout.stride, 0);
    vertexCount = vertices_;
    indices.assign(size_t(faces) * 3 * IndexSize(), 0);
    faceCount = faces;
    attributes.assign(faces, 0);
    SetDevice(dev);
}

void MeshStore::Adopt(DWORD fvfCode, DWORD meshOptions, uint32_t vertices_, std::vector<BYTE>&& vertexData,
                      std::vector<BYTE>&& indexData, std::vector<DWORD>&& attributeIds, IDirect3DDevice9* dev)
{
    SetFormat(fvfCode, meshOptions);
    vertices = std::move(vertexData);
    vertexCount = vertices_;
    indices = std::move(indexData);
    // The count has to be read before the next line moves the ids away. There is one id per face,
    // so their number is the face count.
    faceCount = static_cast<uint32_t>(attributeIds.size());
    attributes = std::move(attributeIds);
    SetDevice(dev);
}

// Copies the value out of the byte array at the stored width. There is no range check here: i must
// be below three times the face count.
uint32_t MeshStore::IndexAt(size_t i) const
{
    if (Is32Bit()) {
        uint32_t v;
        std::memcpy(&v, indices.data() + i * 4, 4);
        return v;
    }
    uint16_t v;
    std::memcpy(&v, indices.data() + i * 2, 2);
    return v;
}

std::vector<uint32_t> MeshStore::Indices32() const
{
    const size_t count = size_t(faceCount) * 3;
    if (Is32Bit()) {
        const uint32_t* src = reinterpret_cast<const uint32_t*>(indices.data());
        return std::vector<uint32_t>(src, src + count);
    }
    const uint16_t* src = reinterpret_cast<const uint16_t*>(indices.data());
    return std::vector<uint32_t>(src, src + count);
}

// Replaces the indices but leaves the face ids alone, so a caller that changes the face count must
// keep one id per face itself. With 16-bit storage each value is cut to its low 16 bits and so
// must be below 65536.
void MeshStore::SetIndices32(const uint32_t* data, uint32_t faces)
{
    faceCount = faces;
    indices.resize(size_t(faces) * 3 * IndexSize());
    if (Is32Bit()) {
        std::memcpy(indices.data(), data, size_t(faces) * 12);
    } else {
        uint16_t* dst = reinterpret_cast<uint16_t*>(indices.data());
        for (size_t i = 0; i < size_t(faces) * 3; ++i)
            dst[i] = static_cast<uint16_t>(data[i]);
    }
    IndicesChanged();
}

// The view borrows its pointers from the store and, for 16-bit meshes, from scratch, which
// receives the widened indices. It is valid while both stay unchanged. With 32-bit indices nothing
// is copied.
MeshArrays MeshStore::View(std::vector<uint32_t>& scratch) const
{
    if (Is32Bit())
        scratch.clear();
    else
        scratch = Indices32();
    MeshArrays view;
    view.vertices = vertices.data();
    view.vertexCount = vertexCount;
    view.layout = &layout;
    view.indices = Is32Bit() ? reinterpret_cast<const uint32_t*>(indices.data()) : scratch.data();
    view.faceCount = faceCount;
    view.attributes = attributes.data();
    return view;
}

bool MeshStore::AllIndicesInRange() const
{
    const size_t count = size_t(faceCount) * 3;
    // Generic over the index type, so either width is checked in place without building a 32-bit
    // copy. A mesh with no faces passes.
    auto inRange = [&](const auto* index) {
        for (size_t i = 0; i < count; ++i)
            if (index[i] >= vertexCount)
                return false;
        return true;
    };
    if (Is32Bit())
        return inRange(reinterpret_cast<const uint32_t*>(indices.data()));
    return inRange(reinterpret_cast<const uint16_t*>(indices.data()));
}

void MeshStore::SetVertices(std::vector<BYTE>&& data, uint32_t count)
{
    vertices = std::move(data);
    vertexCount = count;
    VerticesChanged();
}

void MeshStore::SetAttributeTable(std::vector<D3DXATTRIBUTERANGE>&& ranges)
{
    table = std::move(ranges);
    runsDirty = true;
}

// Recomputes each range's vertex span from the indices its faces use. Faces with indices 4 7 5 and
// 7 5 9 give lo 4 and hi 9, hence start 4 and count 6, including vertices in between that no face
// names. A range that covers no indices keeps the initial lo and becomes 0, 0.
void MeshStore::RefreshTableVertexRanges()
{
    for (D3DXATTRIBUTERANGE& r : table) {
        uint32_t lo = 0xFFFFFFFFu, hi = 0;
        for (size_t c = size_t(r.FaceStart) * 3; c < size_t(r.FaceStart + r.FaceCount) * 3 && c < size_t(faceCount) * 3;
             ++c) {
            uint32_t v = IndexAt(c);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        r.VertexStart = lo == 0xFFFFFFFFu ? 0 : lo;
        r.VertexCount = lo == 0xFFFFFFFFu ? 0 : hi - lo + 1;
    }
    runsDirty = true;
}

void MeshStore::BuildRuns()
{
    runsById.clear();
    runsDirty = false;
    // A table takes precedence: the face ids are not consulted while one is set.
    if (!table.empty()) {
        for (const D3DXATTRIBUTERANGE& r : table)
            if (r.FaceCount > 0)
                runsById[r.AttribId].push_back({r.FaceStart, r.FaceCount, r.VertexStart, r.VertexCount});
        return;
    }
    // without a table every contiguous run of an id is one draw
    for (uint32_t f = 0; f < faceCount;) {
        // Ids 0 0 1 0 give id 0 the runs (0, 2) and (3, 1), and id 1 the run (2, 1). The vertex
        // range is the whole mesh because the indices are not examined here.
        uint32_t end = f + 1;
        while (end < faceCount && attributes[end] == attributes[f])
            ++end;
        runsById[attributes[f]].push_back({f, end - f, 0, vertexCount});
        f = end;
    }
}

HRESULT MeshStore::Upload()
{
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    const UINT vbBytes = UINT(vertices.size());
    // A change in byte size calls for a new buffer. A new buffer starts without the mesh's data,
    // so it is marked dirty below to force the copy.
    if (vertexBuffer == nullptr || vertexBufferBytes != vbBytes) {
        SafeRelease(vertexBuffer);
        HRESULT hr =
            device->CreateVertexBuffer(vbBytes, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &vertexBuffer, nullptr);
        if (FAILED(hr)) {
            vertexBuffer = nullptr;
            return hr;
        }
        vertexBufferBytes = vbBytes;
        vertexDirty = true;
    }
    if (vertexDirty) {
        void* data = nullptr;
        // When Lock fails the dirty flag stays set, so the next Upload tries the copy again.
        HRESULT hr = vertexBuffer->Lock(0, 0, &data, 0);
        if (FAILED(hr))
            return hr;
        std::memcpy(data, vertices.data(), vbBytes);
        vertexBuffer->Unlock();
        vertexDirty = false;
    }
    const UINT ibBytes = UINT(indices.size());
    if (indexBuffer == nullptr || indexBufferBytes != ibBytes) {
        SafeRelease(indexBuffer);
        HRESULT hr = device->CreateIndexBuffer(ibBytes, D3DUSAGE_WRITEONLY, Is32Bit() ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                               D3DPOOL_MANAGED, &indexBuffer, nullptr);
        if (FAILED(hr)) {
            indexBuffer = nullptr;
            return hr;
        }
        indexBufferBytes = ibBytes;
        indexDirty = true;
    }
    if (indexDirty) {
        void* data = nullptr;
        HRESULT hr = indexBuffer->Lock(0, 0, &data, 0);
        if (FAILED(hr))
            return hr;
        std::memcpy(data, indices.data(), ibBytes);
        // a face naming a vertex past the buffer is drawn as nothing instead of reading past it
        const DWORD size = IndexSize();
        for (uint32_t f = 0; f < faceCount; ++f) {
            size_t c = size_t(f) * 3;
            if (IndexAt(c) < vertexCount && IndexAt(c + 1) < vertexCount && IndexAt(c + 2) < vertexCount)
                continue;
            // Three zero indices make a triangle without area. The face keeps its place, so the
            // start positions of later runs remain right, and the store's own indices are not
            // altered. For face 2 with 16-bit indices this clears 6 bytes at offset 12.
            std::memset(static_cast<BYTE*>(data) + c * size, 0, 3 * size);
        }
        indexBuffer->Unlock();
        indexDirty = false;
    }
    return S_OK;
}

HRESULT MeshStore::DrawSubset(DWORD attribId)
{
    if (runsDirty)
        BuildRuns();
    auto found = runsById.find(attribId);
    if (found == runsById.end())
        return S_OK;  // nothing of that id: no device work at all
    HRESULT hr = Upload();
    if (FAILED(hr))
        return hr;
    // The stream, indices and format are set on every call, since other drawing may have changed
    // them, and are not restored afterwards.
    device->SetStreamSource(0, vertexBuffer, 0, layout.stride);
    device->SetIndices(indexBuffer);
    device->SetFVF(fvf);
    for (const DrawRun& run : found->second) {
        // The start is counted in indices, not faces: a run from face 2 with 4 faces begins at
        // index 6. A failed call ends the loop and leaves the remaining runs undrawn.
        hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, run.vertexStart, run.vertexCount, run.faceStart * 3,
                                          run.faceCount);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Brings both buffers up to date even when one is asked for. Each buffer handed out gains a
// reference that the caller must release. Writes made to it do not come back to the store, and a
// later refill overwrites them.
HRESULT MeshStore::GetDeviceBuffers(IDirect3DVertexBuffer9** vb, IDirect3DIndexBuffer9** ib)
{
    HRESULT hr = Upload();
    if (FAILED(hr))
        return hr;
    if (vb != nullptr) {
        vertexBuffer->AddRef();
        *vb = vertexBuffer;
    }
    if (ib != nullptr) {
        indexBuffer->AddRef();
        *ib = indexBuffer;
    }
    return S_OK;
}

HRESULT MeshStore::GetDevice(IDirect3DDevice9** out) const
{
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    *out = device;
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    device->AddRef();
    return S_OK;
}

// A null out asks for the count alone. The incoming value of tableSize is not read, so out must
// have room for the entire table; callers ask for the count first.
HRESULT MeshStore::GetAttributeTable(D3DXATTRIBUTERANGE* out, DWORD* tableSize) const
{
    if (tableSize == nullptr)
        return D3DERR_INVALIDCALL;
    if (out != nullptr)
        std::copy(table.begin(), table.end(), out);
    *tableSize = DWORD(table.size());
    return S_OK;
}

// Copies vertices between formats, matching components by kind and set. The target must already
// hold count vertices of its format and must not overlap the source, since it is cleared first.
void ConvertVertices(const FvfLayout& from, const BYTE* source, const FvfLayout& to, BYTE* target, uint32_t count)
{
    std::memset(target, 0, size_t(count) * to.stride);
    for (int c = 0; c < to.componentCount; ++c) {
        const VertexComponent& dst = to.components[c];
        const VertexComponent* src = from.Find(dst.kind, dst.set);
        // A component the source lacks keeps the zeros written above.
        if (src == nullptr)
            continue;
        // The shorter form decides: three floats into two copies 8 bytes and drops the third,
        // while two into three leaves the third at zero.
        const DWORD bytes = std::min(src->floatCount, dst.floatCount) * 4u;
        for (uint32_t v = 0; v < count; ++v)
            std::memcpy(target + size_t(v) * to.stride + dst.offset, source + size_t(v) * from.stride + src->offset,
                        bytes);
    }
}

}  // namespace d3dxmesh
