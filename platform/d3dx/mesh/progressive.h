// Progressive mesh records: a sequence of half-edge collapses chosen by quadric error,
// each saved as the index corners it rewrites, so that any level can be reached from any
// other by replaying collapses forwards or backwards.
//
// Vertex order: vertices that are never removed come first, then the removed ones in
// reverse order of removal, so the live vertices of every level are a prefix of the buffer.
// Face order is the input's; a face removed by collapse j is live at levels 0..j
// (level = number of collapses applied; level 0 is full detail).
#pragma once

#include "platform/d3dx/mesh/geometry.h"

namespace d3dxmesh {

constexpr uint32_t kNeverRemoved = 0xFFFFFFFFu;

struct CornerChange {
    uint32_t corner;  // face * 3 + k
    uint32_t to;      // vertex after the collapse
};

// A collapse moves corners off the wedges of one point. Most points have one wedge, so
// the vertex the corners come from is kept once per collapse; a point with several
// wedges keeps one per change in `explicitFrom` (from = kExplicitFrom | first entry).
constexpr uint32_t kExplicitFrom = 0x80000000u;

struct CollapseRecord {
    uint32_t changeEnd;      // changes [previous changeEnd, changeEnd) belong to this collapse
    uint32_t facesAfter;     // live faces once it is applied
    uint32_t verticesAfter;  // live vertices once it is applied
    uint32_t from;           // vertex every change comes from, or kExplicitFrom | index
};

struct ProgressiveRecords {
    uint32_t maxFaces = 0;
    uint32_t maxVertices = 0;
    std::vector<uint32_t> vertexNewToOld;  // input vertex of each output vertex
    std::vector<uint32_t> corners;         // full-detail indices, output vertex numbers
    std::vector<uint32_t> faceLevel;       // collapse that removes each face, or kNeverRemoved
    std::vector<CornerChange> changes;
    std::vector<uint32_t> explicitFrom;
    std::vector<CollapseRecord> collapses;

    uint32_t Levels() const { return uint32_t(collapses.size()); }
    uint32_t FacesAt(uint32_t level) const { return level == 0 ? maxFaces : collapses[level - 1].facesAfter; }
    uint32_t VerticesAt(uint32_t level) const { return level == 0 ? maxVertices : collapses[level - 1].verticesAfter; }
    uint32_t ChangeBegin(uint32_t collapse) const { return collapse == 0 ? 0 : collapses[collapse - 1].changeEnd; }
};

struct SimplifyOptions {
    bool countFaces = true;  // the target counts faces (else vertices)
    uint32_t target = 0;     // stop once the count is at or below this
    float positionWeight = 1.0f;
    float boundaryWeight = 1.0f;           // keeps open borders, UV seams and attribute borders in place
    const float* vertexWeights = nullptr;  // per input vertex; larger is kept longer
    // false: every pass counts each point's faces and gathers its neighbours afresh
    // whenever they are needed, nothing carried over from an earlier pass or collapse.
    // The records are the same, only slower.
    bool keepNeighbors = true;
};

// Requires every index in range. Faces keep the input order.
void BuildProgressiveMesh(const MeshArrays& mesh, const SimplifyOptions& options, ProgressiveRecords* out);

// Applies collapse `collapse` to `corners` (forwards) or takes it back.
void ApplyCollapse(const ProgressiveRecords& records, uint32_t collapse, uint32_t* corners);
void UndoCollapse(const ProgressiveRecords& records, uint32_t collapse, uint32_t* corners);
// The same on corners kept in 16 bits (every vertex number below 65536).
void ApplyCollapse(const ProgressiveRecords& records, uint32_t collapse, uint16_t* corners);
void UndoCollapse(const ProgressiveRecords& records, uint32_t collapse, uint16_t* corners);

}  // namespace d3dxmesh
