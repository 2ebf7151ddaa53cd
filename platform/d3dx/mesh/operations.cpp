// The D3DX mesh operations over mesh objects: optimise, weld, validate, clean, normals.
// Each checks its arguments, turns the mesh into plain arrays, runs the algorithm of
// geometry.h and writes the result back.
#include <cstring>
#include <memory>
#include <string>

#include "platform/d3dx/mesh/mesh_objects.h"

namespace d3dxmesh {

// Runs the mesh algorithms on a MeshStore and hands their results to the caller. The view each
// operation takes points into the store's own arrays, so optimise and weld finish their
// computation and fill the caller's remap and adjacency outputs before they replace vertices or
// indices. Table vertex ranges come last because they are derived from the new indices. Validation
// only reads the mesh, cleaning returns either a new mesh or another reference to the input, and
// the normals are written straight into the stored vertices.
static void WriteRemapBuffer(const std::vector<uint32_t>& values, ID3DXBuffer** out)
{
    if (out == nullptr)
        return;
    *out = nullptr;
    // Four bytes per entry. A failure is thrown rather than returned, so the caller stops here,
    // before it has touched the mesh.
    HRESULT hr = CreateBufferObject(DWORD(values.size() * 4), values.data(), out);
    if (FAILED(hr))
        throw std::bad_alloc();
}

static void WriteIdentityRemapBuffer(uint32_t count, ID3DXBuffer** out)
{
    // Tested here as well as in WriteRemapBuffer, to avoid building an array nobody asked for.
    if (out == nullptr)
        return;
    std::vector<uint32_t> identity(count);
    for (uint32_t v = 0; v < count; ++v)
        identity[v] = v;
    WriteRemapBuffer(identity, out);
}

// Whether each vertex is the only one at its point (each its own representative).
static bool EveryVertexAlone(const std::vector<uint32_t>& reps)
{
    // One vertex with a foreign representative is enough: if 3 and 7 share a point under
    // representative 3, reps[7] is 3 and the answer is false. An empty list counts as true.
    for (uint32_t v = 0; v < reps.size(); ++v)
        if (reps[v] != v)
            return false;
    return true;
}

// Renumbers an adjacency after a face reorder: new face i was old face order[i] with its
// corners turned by rotation[i]. `in` and `out` may be the same array.
static void PermuteAdjacency(const DWORD* in, const OptimizeResult& r, uint32_t faceCount, DWORD* out)
{
    // The inverse of faceNewToOld, needed because neighbours are named by old face number. For an
    // order of {2, 0, 1}, newOf is {1, 2, 0}: old face 2 is now face 0.
    std::unique_ptr<uint32_t[]> newOf(new uint32_t[faceCount]);
    for (uint32_t i = 0; i < faceCount; ++i)
        newOf[r.faceNewToOld[i]] = i;
    // The input is copied first, since writing `out` would otherwise overwrite entries still to be
    // read when both are one array.
    std::unique_ptr<DWORD[]> old(new DWORD[size_t(faceCount) * 3]);
    std::memcpy(old.get(), in, size_t(faceCount) * 12);
    for (uint32_t i = 0; i < faceCount; ++i) {
        const DWORD* from = old.get() + size_t(r.faceNewToOld[i]) * 3;
        const uint32_t turn = r.faceRotation[i];
        for (uint32_t k = 0; k < 3; ++k) {
            // Neighbour entries turn with the corners. With a turn of 1, new entries 0, 1, 2 come
            // from old entries 1, 2, 0.
            const DWORD g = from[k + turn < 3 ? k + turn : k + turn - 3];
            // Anything at or above faceCount names no face, so it becomes kNoFace instead of
            // indexing past newOf.
            out[size_t(i) * 3 + k] = g < faceCount ? newOf[g] : kNoFace;
        }
    }
}

// Reorders the mesh in place. Everything that reads the old arrays runs first; the store is
// changed only in the last part, in the order vertices, indices, attributes, table.
static HRESULT OptimizeStore(MeshStore& store, DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut,
                             DWORD* faceRemap, ID3DXBuffer** vertexRemap)
{
    // Cleared before the checks, so a rejected call leaves a null pointer behind.
    if (vertexRemap != nullptr)
        *vertexRemap = nullptr;
    // The two flags ask for different face orders, so they cannot be combined.
    if ((flags & D3DXMESHOPT_VERTEXCACHE) && (flags & D3DXMESHOPT_STRIPREORDER))
        return D3DERR_INVALIDCALL;
    // OptimizeFaces uses the indices as subscripts into per-vertex arrays without checking them,
    // so this must come first.
    if (!store.AllIndicesInRange())
        return D3DXERR_INVALIDMESH;
    std::vector<uint32_t> scratch;
    MeshArrays view = store.View(scratch);
    OptimizeResult r;
    OptimizeFaces(view, flags, &r);
    // splitting shared vertices per group must still fit 16-bit indices
    if (!store.Is32Bit() && r.vertexNewToOld.size() > 0xFFFFu)
        OptimizeFaces(view, flags | D3DXMESHOPT_DONOTSPLIT, &r);

    // Without a vertex reorder vertexNewToOld is empty, yet the remap must still have one entry
    // per vertex: entry v is then v.
    std::vector<uint32_t> identity;
    if (!r.reorderedVertices) {
        identity.resize(store.vertexCount);
        for (uint32_t v = 0; v < store.vertexCount; ++v)
            identity[v] = v;
    }
    const std::vector<uint32_t>& vertexOrder = r.reorderedVertices ? r.vertexNewToOld : identity;
    // Done before the other outputs and the store are written, so an allocation failure here
    // leaves them as they were.
    WriteRemapBuffer(vertexOrder, vertexRemap);
    if (adjacencyOut != nullptr) {
        // A given adjacency only needs renumbering. Without one, it is generated from the mesh as
        // it will be after the reorder, so its face numbers are already the new ones.
        if (adjacencyIn != nullptr) {
            PermuteAdjacency(adjacencyIn, r, store.faceCount, adjacencyOut);
        } else {
            MeshArrays after = view;
            after.indices = r.indices.data();
            after.vertexCount = uint32_t(vertexOrder.size());
            std::vector<uint32_t> ids(after.vertexCount);
            // positions of the reordered vertices, for exact point matching
            std::vector<BYTE> moved(size_t(after.vertexCount) * store.layout.stride);
            for (uint32_t v = 0; v < after.vertexCount; ++v)
                std::memcpy(&moved[size_t(v) * store.layout.stride],
                            &store.vertices[size_t(vertexOrder[v]) * store.layout.stride], store.layout.stride);
            after.vertices = moved.data();
            // Tolerance zero is enough to join the copies made by splitting: they carry the same
            // position bytes, so faces on both sides of an attribute border can still be matched.
            std::vector<uint32_t> reps = PointRepsByPosition(after, 0.0f);
            GenerateAdjacency(after, reps.data(), adjacencyOut);
        }
    }
    // faceRemap[i] is the old number of the face now at i.
    if (faceRemap != nullptr)
        std::memcpy(faceRemap, r.faceNewToOld.data(), r.faceNewToOld.size() * 4);

    // Built in a separate array because the old vertices are still being read, and because
    // splitting can make the new count larger than the old one. Entry v takes old vertex
    // vertexOrder[v].
    if (r.reorderedVertices) {
        const DWORD stride = store.layout.stride;
        std::vector<BYTE> vertices(vertexOrder.size() * stride);
        for (size_t v = 0; v < vertexOrder.size(); ++v)
            std::memcpy(&vertices[v * stride], &store.vertices[size_t(vertexOrder[v]) * stride], stride);
        // `view` must not be used from here on, as it points into the arrays being replaced.
        store.SetVertices(std::move(vertices), uint32_t(vertexOrder.size()));
    }
    store.SetIndices32(r.indices.data(), store.faceCount);
    store.attributes = std::move(r.attributes);
    store.AttributesChanged();
    // These flags sort the faces by attribute, which yields one range per id. The flag test
    // matters when there are no faces: the result is empty, and the old table must still be
    // replaced.
    if (!r.table.empty() || (flags & (D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER))) {
        std::vector<D3DXATTRIBUTERANGE> table;
        for (const OptimizeResult::Range& g : r.table)
            table.push_back({g.id, g.faceStart, g.faceCount, g.vertexStart, g.vertexCount});
        store.SetAttributeTable(std::move(table));
    } else {
        // Faces kept their places here, so the table's ids and face ranges still hold. Only the
        // vertex numbers may have moved.
        store.RefreshTableVertexRanges();
    }
    return S_OK;
}

HRESULT Mesh::OptimizeInplace(DWORD flags, const DWORD* adjacencyIn, DWORD* adjacencyOut, DWORD* faceRemap,
                              ID3DXBuffer** vertexRemap)
{
    return Guarded([&] { return OptimizeStore(store, flags, adjacencyIn, adjacencyOut, faceRemap, vertexRemap); });
}

// Null epsilons mean 1e-6 for every component; otherwise each tolerance is taken from the caller's
// structure unchanged.
static WeldTolerances TolerancesFrom(const D3DXWELDEPSILONS* eps)
{
    WeldTolerances t{};
    const float fallback = 1.0e-6f;
    t.position = eps ? eps->Position : fallback;
    t.blendWeights = eps ? eps->BlendWeights : fallback;
    t.normal = eps ? eps->Normal : fallback;
    t.pointSize = eps ? eps->PSize : fallback;
    t.specular = eps ? eps->Specular : fallback;
    t.diffuse = eps ? eps->Diffuse : fallback;
    for (int i = 0; i < 8; ++i)
        t.texcoord[i] = eps ? eps->Texcoord[i] : fallback;
    return t;
}

}  // namespace d3dxmesh

using namespace d3dxmesh;

// Merges vertices that share a point, within the tolerances and as `flags` direct. Representatives
// narrow the candidates first, then WeldVertices builds new vertices and indices, which replace
// the stored ones. Face order and attributes are untouched.
HRESULT D3DXWeldVertices(ID3DXMesh* meshIn, DWORD flags, const D3DXWELDEPSILONS* epsilons, const DWORD* adjacencyIn,
                         DWORD* adjacencyOut, DWORD* faceRemap, ID3DXBuffer** vertexRemap)
{
    if (vertexRemap != nullptr)
        *vertexRemap = nullptr;
    Mesh* mesh = AsMesh(meshIn);
    if (mesh == nullptr)
        return D3DERR_INVALIDCALL;
    MeshStore& store = mesh->store;
    if (!store.AllIndicesInRange())
        return D3DXERR_INVALIDMESH;
    // With an adjacency given, tol.position plays no part in choosing the representatives; it
    // still goes to WeldVertices with the rest.
    const WeldTolerances tol = TolerancesFrom(epsilons);
    return Guarded([&] {
        std::vector<uint32_t> scratch;
        MeshArrays view = store.View(scratch);
        // which vertices share a point: from the caller's adjacency, else from positions
        std::vector<uint32_t> reps = adjacencyIn != nullptr ? PointRepsFromAdjacency(view, adjacencyIn)
                                                            : PointRepsByPosition(view, tol.position);
        // in place when the output is the input itself (or apart from it), else through a copy
        const size_t entries = size_t(store.faceCount) * 3;
        // Compared as integers to find overlap. Two faces take 24 bytes: an output 24 bytes past
        // the input is apart from it, while one 12 bytes past overlaps and needs the copy.
        const uintptr_t in = reinterpret_cast<uintptr_t>(adjacencyIn), out = reinterpret_cast<uintptr_t>(adjacencyOut);
        const bool sanitizeInPlace = adjacencyIn != nullptr && adjacencyOut != nullptr &&
                                     (in == out || out + entries * 4 <= in || in + entries * 4 <= out);
        // Filled now, while `view` still describes the unwelded mesh; the caller's array is
        // written later.
        std::vector<DWORD> adjacency;
        if (adjacencyOut != nullptr && !sanitizeInPlace) {
            adjacency.resize(entries);
            if (adjacencyIn != nullptr)
                SanitizeAdjacency(adjacencyIn, store.faceCount, adjacency.data());
            else
                GenerateAdjacency(view, reps.data(), adjacency.data());
        }
        // the weld keeps faces and their neighbours, so the adjacency carries over unchanged
        auto finishAdjacencyAndFaces = [&] {
            // Held back until the steps before it have succeeded, so a weld that throws leaves the
            // caller's adjacency alone.
            if (sanitizeInPlace)
                SanitizeAdjacency(adjacencyIn, store.faceCount, adjacencyOut);
            else if (adjacencyOut != nullptr)
                std::memcpy(adjacencyOut, adjacency.data(), adjacency.size() * 4);
            // No face moves in a weld, so the remap is the identity.
            if (faceRemap != nullptr)
                for (uint32_t f = 0; f < store.faceCount; ++f)
                    faceRemap[f] = f;
        };
        // No vertex shares a point with another (a mesh welded already, say): none can
        // merge, and the mesh stays exactly as it is.
        if (EveryVertexAlone(reps)) {
            WriteIdentityRemapBuffer(store.vertexCount, vertexRemap);
            finishAdjacencyAndFaces();
            store.RefreshTableVertexRanges();
            return S_OK;
        }
        WeldResult result;
        WeldVertices(view, reps.data(), flags, tol, &result);
        // Entry i names an old vertex that new vertex i stands for. It is written before the store
        // changes, so a failed allocation leaves the mesh unwelded.
        WriteRemapBuffer(result.newToOld, vertexRemap);
        finishAdjacencyAndFaces();
        // Replaces the array `view` points into; the indices must follow at once, since the old
        // ones refer to the previous vertex numbering.
        store.SetVertices(std::move(result.vertices), result.vertexCount);
        store.SetIndices32(result.indices.data(), store.faceCount);
        store.RefreshTableVertexRanges();
        return S_OK;
    });
}

// Reports defects without changing the mesh. Index range is not checked up front as in the other
// operations, because out-of-range indices are one of the defects to report.
HRESULT D3DXValidMesh(ID3DXMesh* meshIn, const DWORD* adjacency, ID3DXBuffer** errorsAndWarnings)
{
    if (errorsAndWarnings != nullptr)
        *errorsAndWarnings = nullptr;
    Mesh* mesh = AsMesh(meshIn);
    if (mesh == nullptr)
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        std::vector<uint32_t> scratch;
        MeshArrays view = mesh->store.View(scratch);
        std::vector<std::string> messages;
        MeshDefects defects;
        // A null pointer here means the caller wants only the verdict, not the text.
        defects.messages = errorsAndWarnings != nullptr ? &messages : nullptr;
        FindDefects(view, adjacency, &defects);
        if (errorsAndWarnings != nullptr && !messages.empty()) {
            std::string text;
            for (const std::string& m : messages)
                text += m + "\n";
            // The extra byte carries the terminating zero. If the buffer cannot be made, that
            // error is returned in place of the verdict.
            HRESULT hr = CreateBufferObject(DWORD(text.size() + 1), text.c_str(), errorsAndWarnings);
            if (FAILED(hr))
                return hr;
        }
        // Only these four decide the result; messages alone do not make a mesh invalid.
        bool bad =
            defects.outOfRangeIndices || defects.badAdjacency || defects.bowtieVertices || defects.backfacingPairs;
        return bad ? D3DXERR_INVALIDMESH : S_OK;
    });
}

// Gives vertices that need it extra copies, so the output can have more vertices than the input
// but has the same faces and attributes. The input mesh is not modified.
HRESULT D3DXCleanMesh(D3DXCLEANTYPE cleanType, ID3DXMesh* meshIn, const DWORD* adjacencyIn, ID3DXMesh** meshOut,
                      DWORD* adjacencyOut, ID3DXBuffer** errorsAndWarnings)
{
    if (errorsAndWarnings != nullptr)
        *errorsAndWarnings = nullptr;
    if (meshOut == nullptr)
        return D3DERR_INVALIDCALL;
    *meshOut = nullptr;
    Mesh* mesh = AsMesh(meshIn);
    if (mesh == nullptr || adjacencyIn == nullptr)
        return D3DERR_INVALIDCALL;
    MeshStore& store = mesh->store;
    if (!store.AllIndicesInRange())
        return D3DXERR_INVALIDMESH;
    return Guarded([&] {
        std::vector<uint32_t> scratch;
        MeshArrays view = store.View(scratch);
        // Working on a private copy lets adjacencyIn and adjacencyOut be the same array.
        std::vector<DWORD> adjacency(size_t(store.faceCount) * 3);
        SanitizeAdjacency(adjacencyIn, store.faceCount, adjacency.data());
        CleanResult result;
        CleanMesh(view, adjacency.data(), cleanType, &result);
        if (adjacencyOut != nullptr)
            std::memcpy(adjacencyOut, adjacency.data(), adjacency.size() * 4);
        if (result.splitVertices == 0) {
            // The added reference belongs to the caller, who releases the output the same way
            // whether or not it is a new mesh.
            mesh->AddRef();  // nothing to change: the input itself is the clean mesh
            *meshOut = mesh;
            return S_OK;
        }
        // Copies go after the originals, which keep their numbers: 100 vertices and 2 splits give
        // 102, with the copies at 100 and 101.
        const uint32_t vertexCount = store.vertexCount + result.splitVertices;
        DWORD options = store.options;
        // A total of 65535 keeps the input's index size; 65536 switches to 32-bit.
        if (vertexCount > 0xFFFFu)
            options |= D3DXMESH_32BIT;  // the split copies no longer fit 16-bit indices
        Mesh* cleaned = nullptr;
        HRESULT hr = CreateMeshObject(store.faceCount, vertexCount, options, store.fvf, store.device, &cleaned);
        if (FAILED(hr))
            return hr;
        const DWORD stride = store.layout.stride;
        std::memcpy(cleaned->store.vertices.data(), store.vertices.data(), size_t(store.vertexCount) * stride);
        // Each copy starts as an exact duplicate of its source vertex, all components included.
        for (size_t i = 0; i < result.newVertexSources.size(); ++i)
            std::memcpy(&cleaned->store.vertices[(store.vertexCount + i) * stride],
                        &store.vertices[size_t(result.newVertexSources[i]) * stride], stride);
        cleaned->store.SetIndices32(result.indices.data(), store.faceCount);
        cleaned->store.attributes = store.attributes;
        cleaned->store.table = store.table;
        // The copied table still has the input's vertex ranges, which miss the appended vertices,
        // so it is refreshed after the new indices are in.
        cleaned->store.RefreshTableVertexRanges();
        *meshOut = cleaned;
        return S_OK;
    });
}

// Accepts either mesh kind, since both keep their data in a MeshStore. A format without normals is
// refused here, because ComputeVertexNormals would just return without doing anything.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* meshIn, const DWORD* adjacency)
{
    MeshStore* store = nullptr;
    if (Mesh* mesh = AsMesh(meshIn))
        store = &mesh->store;
    PMesh* pmesh = AsPMesh(meshIn);
    if (pmesh != nullptr)
        store = &pmesh->store;
    if (store == nullptr || !store->layout.hasNormal)
        return D3DERR_INVALIDCALL;
    return Guarded([&] {
        if (pmesh != nullptr)
            pmesh->RefreshLevel();  // the normals are those of the level it is at
        // Taken after RefreshLevel, as a view is valid only until the arrays change.
        std::vector<uint32_t> scratch;
        MeshArrays view = store->View(scratch);
        std::vector<uint32_t> reps;
        // With an adjacency, vertices at one point share a normal; without it, each vertex
        // averages only the faces that index it.
        if (adjacency != nullptr)
            reps = PointRepsFromAdjacency(view, adjacency);
        ComputeVertexNormals(view, adjacency != nullptr ? reps.data() : nullptr, store->vertices.data());
        // The normals were written directly into the array, so the device copy must be marked
        // stale by hand or drawing would keep using the old ones.
        store->VerticesChanged();
        return S_OK;
    });
}
