// ID3DXPMesh over progressive records, and D3DXGeneratePMesh.
#include <algorithm>
#include <cstring>
#include <type_traits>

#include "platform/d3dx/mesh/mesh_objects.h"
#include "platform/d3dx/mesh/scratch_vector.h"

namespace d3dxmesh {

// Gives the block back: `vector = {}` would only clear it and keep its capacity.
template <class T>
static void Free(std::vector<T>& array)
{
    std::vector<T>().swap(array);
}

// Run-length encodes the face attributes. A run stores only its id and the face after its last, so
// its start is the end of the run before it. Attributes 2, 2, 5 become {2, end 2} and {5, end 3}.
// An id that comes back after another one gets a second run.
std::vector<PMesh::AttributeRun> PMesh::RunsOf(const std::vector<DWORD>& faceAttributes)
{
    std::vector<AttributeRun> runs;
    for (uint32_t f = 0; f < faceAttributes.size(); ++f) {
        if (runs.empty() || runs.back().id != faceAttributes[f])
            runs.push_back({faceAttributes[f], f});
        runs.back().end = f + 1;
    }
    return runs;
}

// Undoes RunsOf: each resize grows the array to the run's end and fills just the new places with
// its id, so runs {2, end 2} and {5, end 3} give 2, 2, 5. This relies on ends that rise from run
// to run.
std::vector<DWORD> PMesh::FaceAttributes() const
{
    std::vector<DWORD> out;
    out.reserve(levels.maxFaces);
    for (const AttributeRun& run : attributeRuns)
        out.resize(run.end, run.id);
    return out;
}

// Keeps the corners in exactly one of the two arrays, 16-bit where every vertex number fits. The
// store must be initialised and levels.maxVertices set beforehand, since both decide the width.
void PMesh::TakeCorners(std::vector<uint32_t>&& corners)
{
    // Other methods test narrowCorners.empty() to learn which array is live, so a leftover narrow
    // array would be read in place of new wide corners.
    Free(narrowCorners);
    Free(wideCorners);
    // With exactly 0x10000 vertices the highest index is 0xFFFF, which still fits 16 bits.
    if (store.Is32Bit() || levels.maxVertices > 0x10000u) {
        wideCorners = std::move(corners);
        return;
    }
    narrowCorners.assign(corners.begin(), corners.end());
    Free(corners);
}

// Returns a copy at the current level, whichever width is stored, so the caller may change it
// without touching the mesh.
std::vector<uint32_t> PMesh::WideCorners() const
{
    if (narrowCorners.empty())
        return wideCorners;
    return std::vector<uint32_t>(narrowCorners.begin(), narrowCorners.end());
}

// Takes over freshly built records and starts at level 0, the full detail. The store's vertices
// and attributeRuns must already be in place, because the RefreshLevel at the end walks the runs
// to fill the indices and the table.
void PMesh::Adopt(ProgressiveRecords&& records)
{
    levels = std::move(records);
    // Must follow the assignment to levels, since TakeCorners reads levels.maxVertices to choose
    // the width.
    TakeCorners(std::move(levels.corners));
    Free(levels.corners);
    Free(levels.vertexNewToOld);  // only needed while the vertices were copied
    // the records grew by doubling; they stay as long as the mesh, so without the slack
    levels.changes.shrink_to_fit();
    levels.explicitFrom.shrink_to_fit();
    levels.collapses.shrink_to_fit();
    level = 0;
    finestLevel = 0;
    // Levels run from 0 to Levels() inclusive: collapse n leads from level n to level n + 1.
    coarsestLevel = levels.Levels();
    levelDirty = true;
    RefreshLevel();
}

// Steps the corners one collapse at a time to the target, held within the trimmed range. Only the
// corners change here; the store's indices and table wait for the next RefreshLevel, so several
// moves in a row cost one rebuild.
void PMesh::MoveToLevel(uint32_t target)
{
    target = std::clamp(target, finestLevel, coarsestLevel);
    // Going from level 3 to 5 applies collapses 3 and 4; going back undoes 4 and then 3. The
    // post-increment and pre-decrement make both directions use the same record for the same step,
    // and undoing must run in reverse order.
    auto move = [&](auto* corners) {
        while (level < target)
            ApplyCollapse(levels, level++, corners);
        while (level > target)
            UndoCollapse(levels, --level, corners);
    };
    if (narrowCorners.empty())
        move(wideCorners.data());
    else
        move(narrowCorners.data());
    // Set even if the target was already the current level, so the next RefreshLevel rebuilds the
    // indices in that case too.
    levelDirty = true;
}

// Writes the faces alive at `level` (at most `live` of them) in face order as `Out`
// indices, with one table range per attribute group; answers how many it wrote.
template <class In, class Out>
static uint32_t WriteLiveFaces(const In* corners, const ProgressiveRecords& levels, uint32_t level, uint32_t live,
                               const std::vector<PMesh::AttributeRun>& runs, BYTE* indices,
                               std::vector<D3DXATTRIBUTERANGE>& table)
{
    // Live vertices are a prefix of the buffer, so every range is given vertex start 0 and this
    // count, whichever vertices its own faces use.
    const uint32_t vertices = levels.VerticesAt(level);
    // Holds for each face the collapse that removes it. A face with value 4 is still alive at
    // level 4 and gone from level 5 on.
    const uint32_t* const faceLevel = levels.faceLevel.data();
    uint32_t out = 0, f = 0;
    for (const PMesh::AttributeRun& run : runs) {
        const uint32_t end = std::min(run.end, levels.maxFaces);
        // The limit on out keeps the writes inside the index buffer, which RefreshLevel sized for
        // exactly `live` faces.
        for (; f < end && out < live; ++f) {
            // a face never removed has kNeverRemoved, above every level
            if (faceLevel[f] < level)
                continue;
            const Out c[3] = {Out(corners[size_t(f) * 3]), Out(corners[size_t(f) * 3 + 1]),
                              Out(corners[size_t(f) * 3 + 2])};
            // The target is a plain byte buffer, so the three indices are copied as bytes: 6 for
            // 16-bit output, 12 for 32-bit.
            std::memcpy(indices + size_t(out) * sizeof c, c, sizeof c);
            // A range is opened by the first live face of a group, so a group whose faces have all
            // collapsed gets no entry. Neighbouring runs with the same id share one range.
            if (table.empty() || table.back().AttribId != run.id)
                table.push_back({run.id, out, 0, 0, vertices});
            table.back().FaceCount++;
            ++out;
        }
        if (out == live)
            break;
    }
    return out;
}

// The store's indices become the live faces of the current level, in face order (grouped
// by attribute), with one table range per group. The store keeps no attribute array: the
// table says everything drawing needs, and attributeRuns has the ids.
void PMesh::RefreshLevel()
{
    // Nearly every reader of indices, face count or table calls this first, so a clean level has
    // to cost nothing.
    if (!levelDirty)
        return;
    const uint32_t live = levels.FacesAt(level);
    store.indices.resize(size_t(live) * 3 * store.IndexSize());
    std::vector<D3DXATTRIBUTERANGE> table;
    BYTE* const indices = store.indices.data();
    uint32_t out;
    // The stored corner width and the store's index width are chosen separately, which gives four
    // combinations of input and output type.
    if (store.Is32Bit())
        out = narrowCorners.empty()
                  ? WriteLiveFaces<uint32_t, uint32_t>(wideCorners.data(), levels, level, live, attributeRuns, indices, table)
                  : WriteLiveFaces<uint16_t, uint32_t>(narrowCorners.data(), levels, level, live, attributeRuns, indices,
                                                       table);
    else
        out = narrowCorners.empty()
                  ? WriteLiveFaces<uint32_t, uint16_t>(wideCorners.data(), levels, level, live, attributeRuns, indices, table)
                  : WriteLiveFaces<uint16_t, uint16_t>(narrowCorners.data(), levels, level, live, attributeRuns, indices,
                                                       table);
    store.faceCount = out;
    store.attributes.clear();
    store.IndicesChanged();
    store.SetAttributeTable(std::move(table));
    // Cleared last: if an allocation above throws, the level stays dirty and the next call
    // rebuilds it.
    levelDirty = false;
}

// Counts capacity and not size, so slack left in the arrays is included. The bare factors 4 and 2
// are element sizes in bytes; the object itself is not counted.
size_t PMesh::MemoryBytes() const
{
    return store.vertices.capacity() + store.indices.capacity() + store.attributes.capacity() * 4 +
           store.table.capacity() * sizeof(D3DXATTRIBUTERANGE) + levels.vertexNewToOld.capacity() * 4 +
           levels.faceLevel.capacity() * 4 + levels.changes.capacity() * sizeof(CornerChange) +
           levels.explicitFrom.capacity() * 4 + levels.collapses.capacity() * sizeof(CollapseRecord) +
           wideCorners.capacity() * 4 + narrowCorners.capacity() * 2 + attributeRuns.capacity() * sizeof(AttributeRun);
}

HRESULT PMesh::DrawSubset(DWORD attribId)
{
    return Guarded([&] {
        RefreshLevel();
        return store.DrawSubset(attribId);
    });
}

// Binary search over the reachable levels, which relies on face counts never rising with the
// level. With counts 10, 8, 8, 5 a request for 8 lands on level 1, the finest that fits. A request
// for 3 lands on level 3 although it has 5 faces, because nothing coarser is reachable.
HRESULT PMesh::SetNumFaces(DWORD faces)
{
    // the first level at or below the request; clamped to the range
    uint32_t lo = finestLevel, hi = coarsestLevel;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (levels.FacesAt(mid) <= faces)
            hi = mid;
        else
            lo = mid + 1;
    }
    MoveToLevel(lo);
    return S_OK;
}

// The same search as SetNumFaces, on vertex counts: the finest reachable level within the request,
// or the coarsest one if none is.
HRESULT PMesh::SetNumVertices(DWORD vertices)
{
    uint32_t lo = finestLevel, hi = coarsestLevel;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (levels.VerticesAt(mid) <= vertices)
            hi = mid;
        else
            lo = mid + 1;
    }
    MoveToLevel(lo);
    return S_OK;
}

// Makes a plain mesh of the current level only. It can throw, so callers run it inside Guarded; on
// success the caller owns the reference in *out.
HRESULT PMesh::CloneLevel(DWORD options, DWORD fvf, IDirect3DDevice9* device, Mesh** out)
{
    *out = nullptr;
    // Must come before store.faceCount is read below, which otherwise may still belong to an
    // earlier level.
    RefreshLevel();
    // live vertices are a prefix of the buffer, so the level keeps its vertex numbers
    const uint32_t vertices = levels.VerticesAt(level);
    Mesh* clone = nullptr;
    HRESULT hr = CreateMeshObject(store.faceCount, vertices, options, fvf, device, &clone);
    if (FAILED(hr))
        return hr;
    try {
        ConvertVertices(store.layout, store.vertices.data(), clone->store.layout, clone->store.vertices.data(),
                        vertices);
        // Passing through 32-bit indices lets the clone have another index width than this store.
        std::vector<uint32_t> indices = store.Indices32();
        clone->store.SetIndices32(indices.data(), store.faceCount);
        clone->store.attributes.clear();
        const std::vector<DWORD> faceAttributes = FaceAttributes();
        // Picks the live faces by the same test and in the same order as WriteLiveFaces, so
        // attribute n belongs to the n-th face of the copied indices.
        for (uint32_t f = 0; f < levels.maxFaces; ++f)
            if (levels.faceLevel[f] == kNeverRemoved || levels.faceLevel[f] >= level)
                clone->store.attributes.push_back(faceAttributes[f]);
        clone->store.SetAttributeTable(std::vector<D3DXATTRIBUTERANGE>(store.table));
        clone->store.RefreshTableVertexRanges();
    } catch (...) {
        // The clone has not been handed out yet, so its only reference is dropped here before the
        // exception travels on.
        clone->Release();
        throw;
    }
    *out = clone;
    return S_OK;
}

HRESULT PMesh::CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXMesh** cloneMesh)
{
    if (cloneMesh == nullptr)
        return D3DERR_INVALIDCALL;
    *cloneMesh = nullptr;
    return Guarded([&] {
        Mesh* clone = nullptr;
        HRESULT hr = CloneLevel(options, fvf, device, &clone);
        *cloneMesh = clone;
        return hr;
    });
}

// Copies the whole progressive mesh, with all its records and its trimmed range, and not just the
// current level as CloneMeshFVF does. The vertex format and index width may differ from this mesh.
HRESULT PMesh::ClonePMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device, ID3DXPMesh** clone)
{
    if (clone == nullptr)
        return D3DERR_INVALIDCALL;
    *clone = nullptr;
    if (device == nullptr || !IsMeshFvf(fvf) || ((options & D3DXMESH_32BIT) == 0 && levels.maxVertices > 0xFFFFu))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        PMesh* copy = new PMesh();
        try {
            // Created with 0 faces because RefreshLevel sizes the index buffer for the level
            // later. The vertices are needed in full, as the copy can still move to finer levels.
            copy->store.Init(fvf, options, levels.maxVertices, 0, device);
            ConvertVertices(store.layout, store.vertices.data(), copy->store.layout, copy->store.vertices.data(),
                            levels.maxVertices);
            copy->attributeRuns = attributeRuns;
            copy->levels = levels;
            // Comes after store.Init and the copy of levels, which decide the width. The corners
            // are those of the current level and not of level 0, so the copy has to take over
            // `level` as well or its next move would apply the wrong collapses.
            copy->TakeCorners(WideCorners());
            copy->level = level;
            copy->finestLevel = finestLevel;
            copy->coarsestLevel = coarsestLevel;
            copy->levelDirty = true;
            copy->RefreshLevel();
        } catch (...) {
            copy->Release();
            throw;
        }
        *clone = copy;
        return S_OK;
    });
}

HRESULT PMesh::GetVertexBuffer(IDirect3DVertexBuffer9** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    return Guarded([&] {
        RefreshLevel();
        return store.GetDeviceBuffers(buffer, nullptr);
    });
}

HRESULT PMesh::GetIndexBuffer(IDirect3DIndexBuffer9** buffer)
{
    if (buffer == nullptr)
        return D3DERR_INVALIDCALL;
    *buffer = nullptr;
    return Guarded([&] {
        RefreshLevel();
        return store.GetDeviceBuffers(nullptr, buffer);
    });
}

// Needs no RefreshLevel, since a level change leaves the vertices alone. The pointer covers the
// vertices of the full detail, with the live ones in front.
HRESULT PMesh::LockVertexBuffer(DWORD flags, void** data)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    *data = store.vertices.data();
    // The change is reported at lock time, before the caller writes, because UnlockVertexBuffer
    // does nothing.
    if ((flags & D3DLOCK_READONLY) == 0)
        store.VerticesChanged();
    return S_OK;
}

HRESULT PMesh::UnlockVertexBuffer() { return S_OK; }

// The faces of the current level; what is written here lasts until the level changes.
HRESULT PMesh::LockIndexBuffer(DWORD flags, void** data)
{
    if (data == nullptr)
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        // The rebuild can move store.indices, so it has to happen before the pointer is taken; a
        // later rebuild can likewise make the pointer stale.
        RefreshLevel();
        *data = store.indices.data();
        if ((flags & D3DLOCK_READONLY) == 0)
            store.IndicesChanged();
        return S_OK;
    });
}

HRESULT PMesh::UnlockIndexBuffer() { return S_OK; }

HRESULT PMesh::GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* tableSize)
{
    return Guarded([&] {
        RefreshLevel();
        return store.GetAttributeTable(table, tableSize);
    });
}

HRESULT PMesh::GenerateAdjacency(float epsilon, DWORD* adjacency)
{
    // Written as a negated comparison so that NaN is refused along with negative values.
    if (adjacency == nullptr || !(epsilon >= 0.0f))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        RefreshLevel();
        std::vector<uint32_t> scratch;
        MeshArrays view = store.View(scratch);
        std::vector<uint32_t> reps = PointRepsByPosition(view, epsilon);
        // Qualified because the member of the same name would otherwise hide the free function.
        d3dxmesh::GenerateAdjacency(view, reps.data(), adjacency);
        return S_OK;
    });
}

// Adjacency is not stored: each call works it out again for the current level, joining points with
// an epsilon of 0.
HRESULT PMesh::GetAdjacency(DWORD* adjacency) { return GenerateAdjacency(0.0f, adjacency); }

HRESULT PMesh::Save(void*, const D3DXMATERIAL*, const D3DXEFFECTINSTANCE*, DWORD)
{
    return E_NOTIMPL;  // no stream type exists in this platform
}

// Works on a plain clone of the current level, so the progressive mesh keeps its face order. The
// remaps and adjacency therefore refer to the faces of that level and not to those of the full
// detail.
HRESULT PMesh::Optimize(DWORD flags, DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap,
                        ID3DXMesh** optMesh)
{
    if (vertexRemap != nullptr)
        *vertexRemap = nullptr;
    if (optMesh == nullptr)
        return D3DERR_INVALIDCALL;
    *optMesh = nullptr;
    return Guarded([&] {
        Mesh* clone = nullptr;
        HRESULT hr = CloneLevel(store.options, store.fvf, store.device, &clone);
        if (FAILED(hr))
            return hr;
        hr = clone->OptimizeInplace(flags, nullptr, adjacencyOut, faceRemap, vertexRemap);
        if (FAILED(hr)) {
            clone->Release();
            return hr;
        }
        *optMesh = clone;
        return S_OK;
    });
}

// Reorders the faces of the base level (the coarsest one) for the vertex cache, as the
// call is documented. Within each attribute group the base faces move to the front in
// their optimised order and every other face keeps its place relative to the rest, so
// the full-detail order the plain mesh was optimised for survives; the collapse records
// follow the faces to their new places.
HRESULT PMesh::OptimizeBaseLOD(DWORD flags, DWORD* faceRemap)
{
    if ((flags & D3DXMESHOPT_VERTEXCACHE) && (flags & D3DXMESHOPT_STRIPREORDER))
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        // The base is the coarsest reachable level, so after a trim it can hold more faces than
        // the last record would leave.
        const uint32_t faces = levels.maxFaces, base = coarsestLevel;
        auto inBase = [&](uint32_t f) { return levels.faceLevel[f] == kNeverRemoved || levels.faceLevel[f] >= base; };

        const std::vector<DWORD> faceAttributes = FaceAttributes();
        // the base faces as they stand at the base level
        std::vector<uint32_t> baseFaces, baseIndices;
        std::vector<DWORD> baseAttributes;
        if (level <= base) {
            // their corners now, then the changes on the way down that land on them, in
            // order; the base is a small part of the mesh, so no copy of every corner
            ScratchVector<uint32_t> slotOf(faces);  // read for base faces only
            for (uint32_t f = 0; f < faces; ++f)
                if (inBase(f)) {
                    slotOf[f] = uint32_t(baseFaces.size());
                    baseFaces.push_back(f);
                    for (uint32_t k = 0; k < 3; ++k)
                        baseIndices.push_back(Corner(size_t(f) * 3 + k));
                    baseAttributes.push_back(faceAttributes[f]);
                }
            // Covers the changes of collapses `level` to base - 1. A corner changed several times
            // ends with its last value, so the order matters. Corner 17 belongs to face 5 as its
            // corner 2.
            for (uint32_t i = levels.ChangeBegin(level), last = levels.ChangeBegin(base); i < last; ++i) {
                const CornerChange& c = levels.changes[i];
                if (inBase(c.corner / 3))
                    baseIndices[size_t(slotOf[c.corner / 3]) * 3 + c.corner % 3] = c.to;
            }
        } else {
            std::vector<uint32_t> coarse = WideCorners();
            for (uint32_t l = level; l > base; --l)
                UndoCollapse(levels, l - 1, coarse.data());
            for (uint32_t f = 0; f < faces; ++f)
                if (inBase(f)) {
                    baseFaces.push_back(f);
                    baseIndices.insert(baseIndices.end(), &coarse[size_t(f) * 3], &coarse[size_t(f) * 3] + 3);
                    baseAttributes.push_back(faceAttributes[f]);
                }
        }
        MeshArrays view;
        view.vertices = store.vertices.data();
        view.vertexCount = levels.maxVertices;
        view.layout = &store.layout;
        view.indices = baseIndices.data();
        view.faceCount = uint32_t(baseFaces.size());
        view.attributes = baseAttributes.data();
        OptimizeResult r;
        // Vertices must keep their numbers: the records refer to them, and each level relies on
        // its live vertices being a prefix of the buffer. So only the faces are reordered.
        OptimizeFaces(view, flags | D3DXMESHOPT_IGNOREVERTS, &r);

        // new order, group by group: optimised base faces, then the rest as they were
        std::vector<uint32_t> order;
        std::vector<uint8_t> rotation;
        std::vector<AttributeRun> runs;
        order.reserve(faces);
        rotation.reserve(faces);
        size_t next = 0;
        // Each pass takes one stretch of equal attributes. For a group of faces 0 to 4 with base
        // faces 1 and 3, optimised as 3, 1, the new order is 3, 1, 0, 2, 4. `next` runs on across
        // groups, so the optimised faces must come in the same group order.
        for (uint32_t g = 0; g < faces;) {
            uint32_t end = g + 1;
            while (end < faces && faceAttributes[end] == faceAttributes[g])
                ++end;
            for (; next < r.faceNewToOld.size() && r.attributes[next] == faceAttributes[g]; ++next) {
                order.push_back(baseFaces[r.faceNewToOld[next]]);
                rotation.push_back(r.faceRotation[next]);
            }
            for (uint32_t f = g; f < end; ++f)
                if (!inBase(f)) {
                    order.push_back(f);
                    rotation.push_back(0);
                }
            // the group's faces keep its id wherever they landed
            const DWORD id = faceAttributes[g];
            if (!runs.empty() && runs.back().id == id)
                runs.back().end = uint32_t(order.size());
            else if (order.size() > (runs.empty() ? 0 : runs.back().end))
                runs.push_back({id, uint32_t(order.size())});
            g = end;
        }
        // Until here only local data was written, so this return leaves the mesh as it was.
        if (order.size() != faces)
            return E_FAIL;  // faces not grouped by attribute: never made by this area

        // Inverse of order: order gives the old face for a new place, newOf the new place of an
        // old face. With order a permutation, every entry gets written.
        ScratchVector<uint32_t> newOf(faces);
        for (uint32_t i = 0; i < faces; ++i)
            newOf[order[i]] = i;
        std::vector<uint32_t> faceLevel(faces);
        for (uint32_t i = 0; i < faces; ++i)
            faceLevel[i] = levels.faceLevel[order[i]];
        // the corners follow their faces, in the width they are kept in
        auto reorder = [&](const auto& corners) {
            // Takes the vector type of the argument, so narrow corners stay narrow. Turning a face
            // by a cyclic shift keeps its winding.
            std::remove_cvref_t<decltype(corners)> moved(size_t(faces) * 3);
            for (uint32_t i = 0; i < faces; ++i) {
                const auto* from = &corners[size_t(order[i]) * 3];
                const uint32_t turn = rotation[i];
                for (uint32_t k = 0; k < 3; ++k)
                    moved[size_t(i) * 3 + k] = from[turn == 0 ? k : (k + turn) % 3];
            }
            return moved;
        };
        // Only the corner number changes; the changes keep their places, because each collapse
        // finds its own by index range.
        for (CornerChange& c : levels.changes) {
            const uint32_t i = newOf[c.corner / 3], turn = rotation[i];
            // Inverse of the shift in reorder. With turn 1, new corner 2 reads old corner 0, so a
            // change to old corner 0 must now go to (0 + 3 - 1) % 3 = 2.
            c.corner = i * 3 + (turn == 0 ? c.corner % 3 : (c.corner % 3 + 3 - turn) % 3);
        }
        levels.faceLevel = std::move(faceLevel);
        if (narrowCorners.empty())
            wideCorners = reorder(wideCorners);
        else
            narrowCorners = reorder(narrowCorners);
        attributeRuns = std::move(runs);
        if (faceRemap != nullptr)
            std::memcpy(faceRemap, order.data(), size_t(faces) * 4);
        levelDirty = true;
        return S_OK;
    });
}

static HRESULT Trim(PMesh* mesh, uint32_t finest, uint32_t coarsest, DWORD* faceRemap, DWORD* vertexRemap)
{
    // the records stay whole; only the reachable range narrows, so the remaps are identities
    if (faceRemap != nullptr)
        for (uint32_t f = 0; f < mesh->levels.maxFaces; ++f)
            faceRemap[f] = f;
    if (vertexRemap != nullptr)
        for (uint32_t v = 0; v < mesh->levels.maxVertices; ++v)
            vertexRemap[v] = v;
    (void)finest;
    (void)coarsest;
    return S_OK;
}

// Narrows the reachable levels to those with face counts within the bounds. With counts 10, 8, 6,
// 4, bounds 5 to 9 leave levels 1 and 2. Bounds 7 to 7 match no level and leave just level 2, with
// 6 faces. Repeated trims can only narrow further.
HRESULT PMesh::TrimByFaces(DWORD newFacesMin, DWORD newFacesMax, DWORD* faceRemap, DWORD* vertexRemap)
{
    if (newFacesMin > newFacesMax || newFacesMin < GetMinFaces() || newFacesMax > GetMaxFaces())
        return D3DERR_INVALIDCALL;
    // finest: the first level at or below the new maximum; coarsest: the last at or above the new minimum
    uint32_t finest = finestLevel, coarsest = coarsestLevel;
    while (finest < coarsestLevel && levels.FacesAt(finest) > newFacesMax)
        ++finest;
    // Stopping at finest keeps finestLevel <= coarsestLevel, which the clamp in MoveToLevel
    // requires.
    while (coarsest > finest && levels.FacesAt(coarsest) < newFacesMin)
        --coarsest;
    finestLevel = finest;
    coarsestLevel = coarsest;
    // Asking for the current level pulls it into the new range if the trim left it outside.
    MoveToLevel(level);
    return Trim(this, finest, coarsest, faceRemap, vertexRemap);
}

// TrimByFaces with vertex counts in place of face counts; the stopping rules are the same, so at
// least one level stays reachable.
HRESULT PMesh::TrimByVertices(DWORD newVerticesMin, DWORD newVerticesMax, DWORD* faceRemap, DWORD* vertexRemap)
{
    if (newVerticesMin > newVerticesMax || newVerticesMin < GetMinVertices() || newVerticesMax > GetMaxVertices())
        return D3DERR_INVALIDCALL;
    uint32_t finest = finestLevel, coarsest = coarsestLevel;
    while (finest < coarsestLevel && levels.VerticesAt(finest) > newVerticesMax)
        ++finest;
    while (coarsest > finest && levels.VerticesAt(coarsest) < newVerticesMin)
        --coarsest;
    finestLevel = finest;
    coarsestLevel = coarsest;
    MoveToLevel(level);
    return Trim(this, finest, coarsest, faceRemap, vertexRemap);
}

}  // namespace d3dxmesh

using namespace d3dxmesh;

// Groups the faces by attribute, builds the collapse records from them and moves these into a new
// PMesh with its vertices in the records' order. The source mesh is only read, and the caller owns
// the result.
HRESULT D3DXGeneratePMesh(ID3DXMesh* meshIn, const DWORD* adjacency, const D3DXATTRIBUTEWEIGHTS* attributeWeights,
                          const float* vertexWeights, DWORD minValue, DWORD options, ID3DXPMesh** pmesh)
{
    (void)adjacency;  // points are found from exact positions, which a welded mesh shares
    if (pmesh == nullptr)
        return D3DERR_INVALIDCALL;
    *pmesh = nullptr;
    Mesh* mesh = AsMesh(meshIn);
    if (mesh == nullptr || (options != D3DXMESHSIMP_FACE && options != D3DXMESHSIMP_VERTEX))
        return D3DERR_INVALIDCALL;
    MeshStore& source = mesh->store;
    // Checked before the indices are used to reach vertices in the steps below.
    if (!source.AllIndicesInRange())
        return D3DXERR_INVALIDMESH;
    return Guarded([&] {
        // faces grouped by attribute (stable), so each level draws one range per group
        std::vector<uint32_t> scratch;
        MeshArrays view = source.View(scratch);
        std::vector<uint32_t> indices;
        std::vector<DWORD> attributes;
        if (std::is_sorted(source.attributes.begin(), source.attributes.end())) {
            // already grouped, as after an optimisation: the view reads them where they are
            attributes = source.attributes;
        } else {
            std::vector<uint32_t> order(source.faceCount);
            for (uint32_t f = 0; f < source.faceCount; ++f)
                order[f] = f;
            // Sorts face numbers and not faces. Stability keeps the source's face order inside
            // each group, so an order chosen for the vertex cache survives there.
            std::stable_sort(order.begin(), order.end(),
                             [&](uint32_t a, uint32_t b) { return source.attributes[a] < source.attributes[b]; });
            indices.resize(size_t(source.faceCount) * 3);
            attributes.resize(source.faceCount);
            for (uint32_t i = 0; i < source.faceCount; ++i) {
                std::memcpy(&indices[size_t(i) * 3], &view.indices[size_t(order[i]) * 3], 12);
                attributes[i] = source.attributes[order[i]];
            }
            // The view now points into the local arrays, which have to stay alive and unresized
            // until BuildProgressiveMesh is done.
            view.indices = indices.data();
        }
        view.attributes = attributes.data();

        SimplifyOptions simplify;
        simplify.countFaces = options == D3DXMESHSIMP_FACE;
        simplify.target = minValue;
        simplify.vertexWeights = vertexWeights;
        // Only the position and boundary weights are passed on; without the struct, the defaults
        // of SimplifyOptions hold.
        if (attributeWeights != nullptr) {
            simplify.positionWeight = attributeWeights->Position;
            simplify.boundaryWeight = attributeWeights->Boundary;
        }
        ProgressiveRecords records;
        BuildProgressiveMesh(view, simplify, &records);

        PMesh* result = new PMesh();
        try {
            result->store.Init(source.fvf, source.options, records.maxVertices, 0, source.device);
            const DWORD stride = source.layout.stride;
            // Lays the vertices out in the records' order, which is what makes the live vertices
            // of each level a prefix. Both stores share one vertex format, so whole strides can be
            // copied.
            for (uint32_t v = 0; v < records.maxVertices; ++v)
                std::memcpy(&result->store.vertices[size_t(v) * stride],
                            &source.vertices[size_t(records.vertexNewToOld[v]) * stride], stride);
            // The runs must be set before Adopt, which fills the indices from them. The vertex
            // copy must come earlier too, since Adopt takes the records and frees vertexNewToOld.
            result->attributeRuns = PMesh::RunsOf(attributes);
            result->Adopt(std::move(records));
        } catch (...) {
            result->Release();
            throw;
        }
        *pmesh = result;
        return S_OK;
    });
}
