// The mesh algorithms as free functions over plain arrays: no COM objects, no device.
// Indices are 32-bit here whatever the mesh stores; every function checks them against
// the vertex count itself, because index data comes straight from files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3dx/mesh/fvf_layout.h"

namespace d3dxmesh {

constexpr uint32_t kNoFace = 0xFFFFFFFFu;
constexpr uint32_t kUnused = 0xFFFFFFFFu;

// Read-only view of a mesh's arrays.
struct MeshArrays {
    const BYTE* vertices = nullptr;
    uint32_t vertexCount = 0;
    const FvfLayout* layout = nullptr;
    const uint32_t* indices = nullptr;  // 3 per face
    uint32_t faceCount = 0;
    const DWORD* attributes = nullptr;  // one per face, may be null
};

inline const float* PositionOf(const MeshArrays& mesh, uint32_t vertex)
{
    return reinterpret_cast<const float*>(mesh.vertices + size_t(vertex) * mesh.layout->stride);
}

// A face is usable when all three of its indices name existing vertices.
inline bool FaceInRange(const uint32_t* indices, uint32_t face, uint32_t vertexCount)
{
    const uint32_t* f = indices + size_t(face) * 3;
    return f[0] < vertexCount && f[1] < vertexCount && f[2] < vertexCount;
}

// ---- adjacency (adjacency.cpp) ----

// Each vertex's representative: the lowest-index vertex whose position is within
// `epsilon` of it on every axis (transitively). Exact duplicates are found first by hashing.
std::vector<uint32_t> PointRepsByPosition(const MeshArrays& mesh, float epsilon);

// Representatives implied by a face adjacency: corners on either side of a shared edge
// are the same point. Entries that are out of range or not mutual are ignored.
std::vector<uint32_t> PointRepsFromAdjacency(const MeshArrays& mesh, const DWORD* adjacency);

// Points with more half-edges leaving them than this (the centre of a fan) are searched
// through their half-edges sorted by end point, not one by one.
constexpr uint32_t kIndexedEdgeSearchFrom = 64;

// 3 entries per face: entry e is the face across the edge from corner e to corner e+1,
// kNoFace for none. Faces with out-of-range indices have no neighbours. `indexedFrom` is
// kIndexedEdgeSearchFrom but for the tests, which lower it to check that both searches
// pair alike.
void GenerateAdjacency(const MeshArrays& mesh, const uint32_t* pointReps, DWORD* adjacency,
                       uint32_t indexedFrom = kIndexedEdgeSearchFrom);

// Copies adjacency, replacing out-of-range entries with kNoFace.
void SanitizeAdjacency(const DWORD* in, uint32_t faceCount, DWORD* out);

// ---- weld (weld.cpp) ----

struct WeldTolerances {
    float position, blendWeights, normal, pointSize, specular, diffuse;
    float texcoord[8];
};

struct WeldResult {
    std::vector<BYTE> vertices;      // new vertex array
    std::vector<uint32_t> indices;   // rewritten indices, face order unchanged
    std::vector<uint32_t> newToOld;  // one per new vertex
    uint32_t vertexCount = 0;
};

// `pointReps` says which vertices are at the same place; `flags` are the
// D3DXWELDEPSILONS_* bits. Requires every index in range.
void WeldVertices(const MeshArrays& mesh, const uint32_t* pointReps, DWORD flags, const WeldTolerances& tol,
                  WeldResult* result);

// ---- validation and cleaning (clean.cpp) ----

struct MeshDefects {
    uint32_t outOfRangeIndices = 0;
    uint32_t badAdjacency = 0;     // entries out of range or not mutual
    uint32_t bowtieVertices = 0;   // vertices whose faces form more than one fan
    uint32_t backfacingPairs = 0;  // faces on the same three vertices, opposite winding
    uint32_t degenerateFaces = 0;  // repeated vertex within a face (a warning only)
    std::vector<std::string>* messages = nullptr;
};

void FindDefects(const MeshArrays& mesh, const DWORD* adjacency, MeshDefects* defects);

struct CleanResult {
    std::vector<uint32_t> indices;
    std::vector<uint32_t> newVertexSources;  // for each vertex appended, the vertex it copies
    uint32_t splitVertices = 0;
};

// D3DXCLEAN_BACKFACING and D3DXCLEAN_BOWTIES bits in `cleanType`. Requires every index in range.
void CleanMesh(const MeshArrays& mesh, const DWORD* adjacency, DWORD cleanType, CleanResult* result);

// ---- normals (normals.cpp) ----

// Writes a normal into every vertex: the angle-weighted mean of the face normals around
// its point (pointReps may be null: then only faces using that vertex count).
void ComputeVertexNormals(const MeshArrays& mesh, const uint32_t* pointReps, BYTE* vertices);

// ---- optimisation (optimize.cpp) ----

struct OptimizeResult {
    std::vector<uint32_t> faceNewToOld;
    std::vector<uint8_t> faceRotation;  // corner of the old face that became corner 0
    std::vector<uint32_t> indices;      // in the new face order and vertex numbering
    std::vector<uint32_t> vertexNewToOld;
    std::vector<DWORD> attributes;
    struct Range {
        DWORD id, faceStart, faceCount, vertexStart, vertexCount;
    };
    std::vector<Range> table;  // filled when faces were sorted by attribute
    bool reorderedVertices = false;
};

// Source faces sharing a smallest vertex with more than this many others (a fan's
// centre) are matched to the reordered triangles through an index, not one by one.
constexpr uint32_t kIndexedCycleSearchFrom = 64;

// A face group in which one vertex has more corners than this is put in the order of the
// plain first-in-first-out cache model (cache of kFifoCacheSize): the finer cache-order
// search costs time in proportion to the valence of the vertices it holds, so on a fan of
// 200 000 triangles it takes most of a minute. Only such meshes get that order.
constexpr uint32_t kMaxCacheOrderValence = 4096;
constexpr unsigned kFifoCacheSize = 16;

// D3DXMESHOPT_* flags. Requires every index in range. `indexedFrom` is
// kIndexedCycleSearchFrom but for the tests, which lower it to check that both matchings
// agree.
bool OptimizeFaces(const MeshArrays& mesh, DWORD flags, OptimizeResult* result,
                   uint32_t indexedFrom = kIndexedCycleSearchFrom);

// Average cache miss ratio of a FIFO cache (`cacheSize` entries) over the triangle list.
float AverageCacheMissRatio(const uint32_t* indices, size_t indexCount, uint32_t vertexCount, uint32_t cacheSize);

}  // namespace d3dxmesh
