// The progressive builder's working parts (progressive.cpp builds the records with them):
// quadrics, a point's neighbours as Gather finds them and as they are kept from one pass to
// the next, the candidates of a pass, and the Builder itself. Only progressive.cpp
// includes this.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/mesh/progressive.h"
#include "platform/d3dx/mesh/scratch_vector.h"

namespace d3dxmesh::progressive_build {

// Internal linkage, as in the one file that includes this: the compiler may then fold each
// of the Builder's steps into its single caller.
namespace {

// Points with more faces than this are left in place: their neighbour lists are
// searched linearly, and no sane mesh needs them simplified.
constexpr uint32_t kMaxFacesPerPoint = 64;

// Each pass may use the cheapest quarter of the candidates: dearer collapses wait for a
// later pass rather than overtake cheaper ones that were blocked in this one.
constexpr size_t kPassShare = 4;

struct Quadric {
    double a00 = 0, a01 = 0, a02 = 0, a11 = 0, a12 = 0, a22 = 0, b0 = 0, b1 = 0, b2 = 0, c = 0;

    // The quadric of one weighted plane: added to several points, it is worked out once.
    static Quadric Plane(double nx, double ny, double nz, double d, double w)
    {
        Quadric q;
        q.a00 = w * nx * nx;
        q.a01 = w * nx * ny;
        q.a02 = w * nx * nz;
        q.a11 = w * ny * ny;
        q.a12 = w * ny * nz;
        q.a22 = w * nz * nz;
        q.b0 = w * nx * d;
        q.b1 = w * ny * d;
        q.b2 = w * nz * d;
        q.c = w * d * d;
        return q;
    }
    void Add(const Quadric& q)
    {
        a00 += q.a00;
        a01 += q.a01;
        a02 += q.a02;
        a11 += q.a11;
        a12 += q.a12;
        a22 += q.a22;
        b0 += q.b0;
        b1 += q.b1;
        b2 += q.b2;
        c += q.c;
    }
    double Error(const float* p) const;
};

// A quadric with its cross terms doubled once, for evaluating it at many positions:
// 2 * a01 * y is (2 * a01) * y, so the error comes out to the same bits.
struct ErrorForm {
    double a00, a01x2, a02x2, a11, a12x2, a22, b0, b1, b2, c;

    explicit ErrorForm(const Quadric& q)
        : a00(q.a00), a01x2(2 * q.a01), a02x2(2 * q.a02), a11(q.a11), a12x2(2 * q.a12), a22(q.a22), b0(q.b0),
          b1(q.b1), b2(q.b2), c(q.c)
    {
    }
    double At(const float* p) const
    {
        const double x = p[0], y = p[1], z = p[2];
        const double e = x * (a00 * x + a01x2 * y + a02x2 * z) + y * (a11 * y + a12x2 * z) + z * a22 * z +
                         2 * (b0 * x + b1 * y + b2 * z) + c;
        return e < 0 ? 0 : e;
    }
};

inline double Quadric::Error(const float* p) const { return ErrorForm(*this).At(p); }

// A point's neighbours in the order Gather first meets them, walking the point's faces in
// face order (on each face the corner after the point, then the one before): the order
// in which equal costs are decided. At most two for each of its (at most
// kMaxFacesPerPoint) faces.
struct NeighborList {
    static constexpr uint32_t kCapacity = 2 * kMaxFacesPerPoint;
    // What Gather compares while it walks: the first face's attribute and centre wedge
    // (`key`) and far wedge, and in `state` the faces on each side (one per face the
    // neighbour follows the centre in, 256 per face it precedes it in) and kDiffers.
    struct Edge {
        uint64_t key;
        uint32_t point;
        uint32_t face;  // first face of the edge
        uint32_t far;
        uint32_t state;
    };
    Edge edges[kCapacity];
    uint32_t count = 0;
    uint32_t features = 0;  // how many of them are across feature edges
    // Gather's results when the caller has nowhere else for them
    uint32_t point[kCapacity];
    uint8_t feature[kCapacity];
};

// What Gather found for one point, kept so that a point none of whose faces changed is
// not walked again: its neighbours and their feature flags, in Gather's order.
struct NeighborView {
    const uint32_t* point;
    const uint8_t* feature;
    uint32_t count, features;
};

inline NeighborView ViewOf(const NeighborList& nb) { return {nb.point, nb.feature, nb.count, nb.features}; }

// Every point's last gathered neighbours, laid out one after the other. The two sets of
// lists a pass reads and writes share one span per point: a point's old span is read
// just before its new one is written.
struct KeptNeighbors {
    static constexpr uint16_t kRefused = 0xFFFF;  // the point has too many faces: never a candidate
    struct Span {
        uint32_t start = 0;
        uint16_t count = 0, features = 0;
    };
    // Exactly `size` entries, the first `used` kept: one block copy of what is in use,
    // where resizing would copy every entry one at a time.
    template <class T>
    void Regrow(ScratchVector<T>& list, size_t size) const
    {
        ScratchVector<T> fresh(size);
        const size_t keep = std::min({size_t(used), size, list.size()});
        if (keep > 0)
            std::memcpy(fresh.data(), list.data(), keep * sizeof(T));
        list.swap(fresh);
    }
    std::vector<Span>* spans = nullptr;  // per point, into the lists below
    ScratchVector<uint32_t> point;
    ScratchVector<uint8_t> feature;
    uint32_t used = 0;  // of the lists

    void Clear() { used = 0; }
    // Storage for about `entries` at once, without the slack of doubling.
    void Reserve(size_t entries)
    {
        Regrow(point, entries + NeighborList::kCapacity);
        Regrow(feature, point.size());
    }
    void Refuse(uint32_t p) { (*spans)[p] = {used, kRefused, 0}; }
    // Room for one point's neighbours at the end of the lists, for Gather to write into.
    // Grown by resize rather than Regrow: the spare capacity resize leaves saves later
    // growths a reallocation, each of which holds the old and the new lists at once
    // (growing exactly raised the build's resident peak by more than half on large meshes).
    void MakeRoom()
    {
        if (point.size() - used < NeighborList::kCapacity) {
            point.resize(point.size() + point.size() / 2 + NeighborList::kCapacity);
            feature.resize(point.size());
        }
    }
    uint32_t* NextPoints() { return point.data() + used; }
    uint8_t* NextFeatures() { return feature.data() + used; }
    // The neighbours written there belong to p.
    void Commit(uint32_t p, uint32_t count, uint32_t features)
    {
        (*spans)[p] = {used, uint16_t(count), uint16_t(features)};
        used += count;
    }
    void Keep(uint32_t p, const NeighborView& nb)
    {
        MakeRoom();
        uint32_t* const points = point.data() + used;
        uint8_t* const features = feature.data() + used;
        for (uint32_t i = 0; i < nb.count; ++i) {
            points[i] = nb.point[i];
            features[i] = nb.feature[i];
        }
        Commit(p, nb.count, nb.features);
    }
    bool Refused(uint32_t p) const { return (*spans)[p].count == kRefused; }
    uint32_t* MutablePoints(uint32_t p) { return point.data() + (*spans)[p].start; }
    NeighborView View(uint32_t p) const
    {
        const Span& s = (*spans)[p];
        return {point.data() + s.start, feature.data() + s.start, s.count, s.features};
    }
};

// An edge is plain when exactly one face runs along it each way, with the same wedges and
// attribute on both.
constexpr uint32_t kSideAfter = 1, kSideBefore = 256, kPlainSides = kSideAfter + kSideBefore, kDiffers = 1u << 16;

struct Candidate {
    float cost;
    uint32_t to;
    uint64_t order;  // the point in the low half; above it the cost's bin, once it is sorted
    uint32_t From() const { return uint32_t(order); }
};

// Non-negative floats order like their bit patterns; dropping all but two mantissa bits
// groups costs within a quarter octave.
static uint32_t CostBin(float cost)
{
    uint32_t bits;
    std::memcpy(&bits, &cost, 4);
    return bits >> 21;
}

struct WedgeMap {
    uint32_t from, to;
};

// A live face of the point being collapsed: the corners of that point and of the target
// (-1 when the face does not touch the target).
struct AroundFace {
    uint32_t face;
    uint8_t kp;
    int8_t kq;
};

template <class Vector>
static void FreeStorage(Vector& v)
{
    Vector().swap(v);  // clear() and `= {}` keep the storage
}

// As the mesh loses faces, storage sized for the full mesh goes back (contents kept).
template <class Vector>
static void ShrinkWhenSparse(Vector& v)
{
    if (v.capacity() > 2 * v.size() + 4096)
        v.shrink_to_fit();
}
// The same for working arrays, whose shrink_to_fit would copy entry by entry.
template <class T>
static void ShrinkWhenSparse(ScratchVector<T>& v)
{
    if (v.capacity() <= 2 * v.size() + 4096)
        return;
    ScratchVector<T> fresh(v.size());
    if (!v.empty())
        std::memcpy(fresh.data(), v.data(), v.size() * sizeof(T));
    v.swap(fresh);
}

class Builder {
public:
    Builder(const MeshArrays& m, const SimplifyOptions& o, ProgressiveRecords* r) : mesh(m), opt(o), out(r) {}
    void Run();

private:
    void SetUp();
    void BuildPointFaces();
    // kAllAlive: the point's face list holds live faces only, as it does right after
    // BuildPointFaces
    template <bool kAllAlive>
    // Leaves the neighbours' points and feature flags in `outPoint` and `outFeature` (room
    // for NeighborList::kCapacity), how many in `nb`.
    bool Gather(uint32_t p, NeighborList& nb, uint32_t* outPoint, uint8_t* outFeature);
    template <bool kAllAlive>
    bool Gather(uint32_t p, NeighborList& nb)
    {
        return Gather<kAllAlive>(p, nb, nb.point, nb.feature);
    }
    void AddBorderQuadrics();
    bool Valid(uint32_t p, uint32_t q, const NeighborView& nb);
    // Points whose faces changed keep nothing from before.
    bool NeighborsAt(uint32_t p, NeighborView* nb);
    void NoteNeighborhoods(uint32_t p, uint32_t q);
    bool Reshaped(uint32_t p) const { return reshaped[p] || !opt.keepNeighbors; }
    void Collapse(uint32_t p, uint32_t q);
    void ReleaseWorkspace();
    void Finish();
    bool Done() const { return opt.countFaces ? liveFaces <= opt.target : liveVertices <= opt.target; }
    const float* Pos(uint32_t point) const { return &points[size_t(point) * 3]; }

    const MeshArrays& mesh;
    const SimplifyOptions& opt;
    ProgressiveRecords* out;

    uint32_t vertexCount = 0, faceCount = 0, pointCount = 0;
    std::vector<float> points;      // 3 per point
    std::vector<Quadric> quadrics;
    std::vector<float> weights;
    std::vector<uint8_t> fixedPoint;  // never collapsed (on a degenerate face)
    std::vector<uint8_t> touched;     // an end of a collapse this pass: settled until the next
    std::vector<uint8_t> reshaped;    // on a face a collapse removed or changed since its neighbours were kept
    std::vector<KeptNeighbors::Span> keptSpans;
    KeptNeighbors kept, keeping;  // as of this pass's scoring, and being laid out for the next

    std::vector<uint32_t> cur;          // current corner vertices
    ScratchVector<uint32_t> pointCorner;  // their points, kept beside them to save a lookup
    std::vector<uint8_t> faceAlive;
    std::vector<uint32_t> refs;  // live corners per vertex
    std::vector<uint8_t> vertexGone;
    std::vector<uint32_t> removalOrder;
    uint32_t liveFaces = 0, liveVertices = 0;

    // live faces of each point, [pfBegin, pfEnd) of pfFaces, rebuilt each pass from
    // faceTally, which collapses keep up to date
    std::vector<uint32_t> pfBegin, pfEnd, faceTally;
    ScratchVector<uint32_t> pfFaces;
    ScratchVector<uint32_t> liveFaceList;  // live faces in face order, as of the last rebuild
    ScratchVector<uint32_t> livePoints;    // points with live faces, as of the last rebuild
    // Gather's slot of a neighbour it has met in the call `gatherToken`: the token in the
    // high 24 bits, the slot in the low 8 (Valid marks points here too)
    std::vector<uint32_t> met;
    uint32_t gatherToken = 0;
    uint32_t NextGatherTag()
    {
        if (++gatherToken == (1u << 24)) {
            std::fill(met.begin(), met.end(), 0u);
            gatherToken = 1;
        }
        return gatherToken << 8;
    }
    const DWORD* faceAttributes = nullptr;  // the mesh's, or noAttributes
    std::vector<DWORD> noAttributes;        // 0 for every face of a mesh without ids
    NeighborList scratchNb;
    // Valid's walk over the faces of the point it checked (which has at most
    // kMaxFacesPerPoint), and the wedge map it found: what Collapse applies
    AroundFace around[kMaxFacesPerPoint];
    uint32_t aroundCount = 0;
    WedgeMap wedgeMap[kMaxFacesPerPoint];
    uint32_t wedgeMapCount = 0;
    std::vector<uint8_t> quadricChanged;  // since its self error was last worked out
    std::vector<uint32_t> removalOrderScratch;
};

}  // namespace

}  // namespace d3dxmesh::progressive_build
