// Building the collapse sequence of a progressive mesh.
//
// Simplification works on positions: vertices with the same position are the wedges of
// one point (they differ in normal, texture coordinates or attribute group). Collapsing
// point p into its neighbour q moves every wedge of p onto the wedge of q it meets across
// the collapsed edge, so texture seams and attribute borders survive. Edges are
// classified per pass: an edge is a feature when it is open, non-manifold, a UV seam or an
// attribute border. A point on no feature collapses along any edge; a point on exactly two
// feature edges (a border or seam curve) only along them; corners of features never move.
//
// Collapses run in passes, as meshoptimizer's simplifier does: each pass finds every
// point's cheapest allowed collapse, orders them by quadric error and applies them
// cheapest first, each checked (link condition, no face turning over, wedges that map)
// against the mesh as it stands. A collapse settles only its two ends for the rest of the
// pass; the records keep the order in which collapses were applied.
#include "platform/d3dx/mesh/progressive_builder.h"

namespace d3dxmesh {

namespace progressive_build {

void Builder::SetUp()
{
    vertexCount = mesh.vertexCount;
    faceCount = mesh.faceCount;
    // points: exact position classes, numbered densely
    std::vector<uint32_t> reps = PointRepsByPosition(mesh, 0.0f);
    ScratchVector<uint32_t> pointOf(vertexCount);
    std::vector<uint32_t> pointOfRep(vertexCount, kUnused);
    points.reserve(size_t(vertexCount) * 3);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        uint32_t r = reps[v];
        if (pointOfRep[r] == kUnused) {
            pointOfRep[r] = pointCount++;
            const float* p = PositionOf(mesh, v);
            points.insert(points.end(), p, p + 3);
        }
        pointOf[v] = pointOfRep[r];
    }
    quadrics.assign(pointCount, Quadric{});
    // without vertex weights every point weighs 1, and needs no array
    if (opt.vertexWeights != nullptr) {
        weights.assign(pointCount, 0.0f);
        for (uint32_t v = 0; v < vertexCount; ++v) {
            float w = opt.vertexWeights[v];
            if (!(w >= 0.0f))
                w = 0.0f;
            weights[pointOf[v]] = std::max(weights[pointOf[v]], w);
        }
    }
    fixedPoint.assign(pointCount, 0);
    touched.assign(pointCount, 0);
    reshaped.assign(pointCount, 0);
    keptSpans.resize(pointCount);
    kept.spans = keeping.spans = &keptSpans;
    quadricChanged.assign(pointCount, 1);

    cur.assign(mesh.indices, mesh.indices + size_t(faceCount) * 3);
    pointCorner.resize(cur.size());
    for (size_t c = 0; c < cur.size(); ++c)
        pointCorner[c] = pointOf[cur[c]];
    faceAlive.assign(faceCount, 1);
    liveFaceList.resize(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        liveFaceList[f] = f;
    livePoints.resize(pointCount);
    for (uint32_t p = 0; p < pointCount; ++p)
        livePoints[p] = p;
    met.assign(pointCount, 0);
    pfBegin.assign(pointCount, 0);
    pfEnd.assign(pointCount, 0);
    faceTally.assign(pointCount, 0);
    for (uint32_t f = 0; f < faceCount; ++f) {
        const uint32_t a = pointCorner[f * 3], b = pointCorner[f * 3 + 1], c = pointCorner[f * 3 + 2];
        faceTally[a]++;
        if (b != a)
            faceTally[b]++;
        if (c != a && c != b)
            faceTally[c]++;
    }
    if (mesh.attributes == nullptr)
        noAttributes.assign(faceCount, 0);
    faceAttributes = mesh.attributes != nullptr ? mesh.attributes : noAttributes.data();
    refs.assign(vertexCount, 0);
    vertexGone.assign(vertexCount, 0);
    for (uint32_t v : cur)
        refs[v]++;
    liveFaces = faceCount;
    liveVertices = vertexCount;

    out->faceLevel.assign(faceCount, kNeverRemoved);
    out->changes.clear();
    out->collapses.clear();

    // face quadrics, area weighted
    for (uint32_t f = 0; f < faceCount; ++f) {
        uint32_t a = pointCorner[f * 3], b = pointCorner[f * 3 + 1], c = pointCorner[f * 3 + 2];
        if (a == b || b == c || a == c) {
            fixedPoint[a] = fixedPoint[b] = fixedPoint[c] = 1;
            continue;
        }
        const float *pa = Pos(a), *pb = Pos(b), *pc = Pos(c);
        double ux = pb[0] - pa[0], uy = pb[1] - pa[1], uz = pb[2] - pa[2];
        double vx = pc[0] - pa[0], vy = pc[1] - pa[1], vz = pc[2] - pa[2];
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        double len = std::sqrt(nx * nx + ny * ny + nz * nz);
        if (!(len > 0) || !std::isfinite(len))
            continue;
        nx /= len;
        ny /= len;
        nz /= len;
        double d = -(nx * pa[0] + ny * pa[1] + nz * pa[2]);
        double w = 0.5 * len * opt.positionWeight;
        const Quadric plane = Quadric::Plane(nx, ny, nz, d, w);
        quadrics[a].Add(plane);
        quadrics[b].Add(plane);
        quadrics[c].Add(plane);
    }
}

void Builder::BuildPointFaces()
{
    // faces only die, and points only lose all their faces: the faces and points alive at
    // the last rebuild are the only ones to look at
    const uint32_t* const points = pointCorner.data();
    const uint8_t* const alive = faceAlive.data();
    const uint32_t* const tally = faceTally.data();
    uint32_t* const starts = pfBegin.data();
    uint32_t* const counts = pfEnd.data();
    if (!opt.keepNeighbors) {
        // counted afresh rather than trusted from the collapses
        for (uint32_t p : livePoints)
            faceTally[p] = 0;
        for (uint32_t f : liveFaceList) {
            if (!alive[f])
                continue;
            const uint32_t a = points[f * 3], b = points[f * 3 + 1], c = points[f * 3 + 2];
            faceTally[a]++;
            if (b != a)
                faceTally[b]++;
            if (c != a && c != b)
                faceTally[c]++;
        }
    }
    // lay the lists out in point order, then fill with pfEnd as the cursor
    uint32_t total = 0;
    for (uint32_t p : livePoints) {
        starts[p] = total;
        counts[p] = total;
        total += tally[p];
    }
    if (pfFaces.capacity() > 2 * size_t(total) + 4096)
        FreeStorage(pfFaces);  // rewritten below
    pfFaces.resize(total);
    uint32_t* const lists = pfFaces.data();
    // dropping the dead faces on the way
    size_t kept = 0;
    for (uint32_t f : liveFaceList) {
        if (!alive[f])
            continue;
        liveFaceList[kept++] = f;
        const uint32_t a = points[f * 3], b = points[f * 3 + 1], c = points[f * 3 + 2];
        lists[counts[a]++] = f;
        if (b != a)
            lists[counts[b]++] = f;
        if (c != a && c != b)
            lists[counts[c]++] = f;
    }
    liveFaceList.resize(kept);
    ShrinkWhenSparse(liveFaceList);
    // points without faces never get any back
    livePoints.erase(
        std::remove_if(livePoints.begin(), livePoints.end(), [&](uint32_t p) { return pfBegin[p] == pfEnd[p]; }),
        livePoints.end());
    ShrinkWhenSparse(livePoints);
}

template <bool kAllAlive>
bool Builder::Gather(uint32_t p, NeighborList& nb, uint32_t* outPoint, uint8_t* outFeature)
{
    nb.count = nb.features = 0;
    const uint32_t begin = pfBegin[p], end = pfEnd[p];
    if (end - begin > kMaxFacesPerPoint)
        return false;
    // Plain local pointers: the byte-sized flags written below may alias anything, and
    // would otherwise make every array be looked up again after each write.
    const uint32_t tag = NextGatherTag();
    const uint32_t* const faces = pfFaces.data();
    const uint8_t* const alive = faceAlive.data();
    const uint32_t* const points = pointCorner.data();
    const uint32_t* const wedges = cur.data();
    const DWORD* const attributes = faceAttributes;
    uint32_t* const seen = met.data();
    NeighborList::Edge* const edges = nb.edges;
    uint32_t count = 0;
    // Only an edge with exactly two faces can be plain, so comparing each later face with
    // the first one decides it.
    auto add = [&](uint32_t f, uint64_t key, uint32_t far, uint32_t q, uint32_t side) {
        const uint32_t slot = seen[q] ^ tag;
        if (slot < 256) {
            NeighborList::Edge& e = edges[slot];
            e.state = (e.state + side) | (((e.key != key) | (e.far != far)) ? kDiffers : 0u);
            return;
        }
        seen[q] = tag | count;
        edges[count++] = {key, q, f, far, side};
    };
    for (uint32_t s = begin; s < end; ++s) {
        const uint32_t f = faces[s];
        if (!kAllAlive && !alive[f])
            continue;  // removed earlier in this pass
        const uint32_t* pc = points + size_t(f) * 3;
        const uint32_t* fc = wedges + size_t(f) * 3;
        const int k = pc[0] == p ? 0 : (pc[1] == p ? 1 : 2);
        const int next = k == 2 ? 0 : k + 1, prev = k == 0 ? 2 : k - 1;
        const uint64_t key = (uint64_t(attributes[f]) << 32) | fc[k];
        add(f, key, fc[next], pc[next], kSideAfter);
        add(f, key, fc[prev], pc[prev], kSideBefore);
    }
    uint32_t features = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t feature = edges[i].state != kPlainSides;
        outPoint[i] = edges[i].point;
        outFeature[i] = feature;
        features += feature;
    }
    nb.count = count;
    nb.features = features;
    return true;
}

bool Builder::NeighborsAt(uint32_t p, NeighborView* nb)
{
    if (!Reshaped(p)) {
        *nb = kept.View(p);
        return !kept.Refused(p);
    }
    if (!Gather<false>(p, scratchNb))
        return false;
    *nb = ViewOf(scratchNb);
    return true;
}

void Builder::AddBorderQuadrics()
{
    // a plane through each feature edge, at right angles to its face, holds the border in place
    // what it gathers is every point's neighbourhood before any collapse: the first pass
    // scores from it
    kept.Clear();
    kept.Reserve(size_t(faceCount) * 3);  // about one neighbour per corner
    for (uint32_t p = 0; p < pointCount; ++p) {
        kept.MakeRoom();
        if (!Gather<true>(p, scratchNb, kept.NextPoints(), kept.NextFeatures())) {
            kept.Refuse(p);
            continue;
        }
        kept.Commit(p, scratchNb.count, scratchNb.features);
        const uint8_t* const feature = kept.View(p).feature;
        for (uint32_t i = 0; i < scratchNb.count; ++i) {
            const uint32_t q = scratchNb.edges[i].point;
            if (!feature[i] || q < p)
                continue;
            const uint32_t* fi = &pointCorner[size_t(scratchNb.edges[i].face) * 3];
            const float *a = Pos(fi[0]), *b = Pos(fi[1]), *c = Pos(fi[2]);
            double ux = b[0] - a[0], uy = b[1] - a[1], uz = b[2] - a[2];
            double vx = c[0] - a[0], vy = c[1] - a[1], vz = c[2] - a[2];
            double fx = uy * vz - uz * vy, fy = uz * vx - ux * vz, fz = ux * vy - uy * vx;
            const float *pp = Pos(p), *pq = Pos(q);
            double ex = pq[0] - pp[0], ey = pq[1] - pp[1], ez = pq[2] - pp[2];
            double nx = ey * fz - ez * fy, ny = ez * fx - ex * fz, nz = ex * fy - ey * fx;
            double len = std::sqrt(nx * nx + ny * ny + nz * nz);
            if (!(len > 0) || !std::isfinite(len))
                continue;
            nx /= len;
            ny /= len;
            nz /= len;
            double d = -(nx * pp[0] + ny * pp[1] + nz * pp[2]);
            double w = (ex * ex + ey * ey + ez * ez) * opt.boundaryWeight;
            const Quadric plane = Quadric::Plane(nx, ny, nz, d, w);
            quadrics[p].Add(plane);
            quadrics[q].Add(plane);
        }
    }
    // the next lists hold about as many; neither needs more room than this until the mesh
    // has lost some of its faces
    kept.Reserve(kept.used);
    keeping.Reserve(kept.used);
}

// Whether collapsing p into q keeps the mesh sound, from p's faces as they stand now:
// the edge rule again (earlier collapses of this pass may have changed p's edges), each
// wedge of p meeting exactly one wedge of q on the faces the collapse removes (`map`),
// the link condition and no surviving face turning over. p's live faces, with where p
// and q sit in each, are left in `around` for Collapse.
bool Builder::Valid(uint32_t p, uint32_t q, const NeighborView& nb)
{
    const uint32_t features = nb.features;
    bool edgeFound = false, edgeIsFeature = false;
    for (uint32_t i = 0; i < nb.count; ++i) {
        if (nb.point[i] == q) {
            edgeFound = true;
            edgeIsFeature = nb.feature[i];
        }
    }
    if (!edgeFound || (features != 0 && features != 2) || (features == 2 && !edgeIsFeature))
        return false;
    if (pfEnd[q] - pfBegin[q] > kMaxFacesPerPoint)
        return false;

    // local pointers, as in Gather
    const uint32_t* const faces = pfFaces.data();
    const uint8_t* const alive = faceAlive.data();
    const uint32_t* const points = pointCorner.data();
    const uint32_t* const wedges = cur.data();
    // marks in Gather's table under a token of their own, which no Gather reads as its own
    const uint32_t mark = NextGatherTag(), seen = mark | 1;
    uint32_t* const stamps = met.data();
    AroundFace* const walk = around;
    WedgeMap* const map = wedgeMap;
    uint32_t walked = 0, mapped = 0;
    aroundCount = wedgeMapCount = 0;

    // the only points next to both ends may be the far corners of the edge's faces
    // (q itself is no third point; p is never its own neighbour, its faces repeat no point)
    for (uint32_t i = 0; i < nb.count; ++i)
        stamps[nb.point[i]] = mark;
    stamps[q] = seen;
    const float* a = Pos(p);
    const float* to = Pos(q);
    for (uint32_t s = pfBegin[p], end = pfEnd[p]; s < end; ++s) {
        const uint32_t f = faces[s];
        if (!alive[f])
            continue;  // removed earlier in this pass
        const uint32_t* pc = points + size_t(f) * 3;
        const int kp = pc[0] == p ? 0 : (pc[1] == p ? 1 : 2);
        const int kq = pc[0] == q ? 0 : (pc[1] == q ? 1 : (pc[2] == q ? 2 : -1));
        walk[walked++] = {f, uint8_t(kp), int8_t(kq)};
        if (kq >= 0) {
            const uint32_t wp = wedges[size_t(f) * 3 + kp], wq = wedges[size_t(f) * 3 + kq];
            bool known = false;
            for (uint32_t m = 0; m < mapped; ++m)
                if (map[m].from == wp) {
                    if (map[m].to != wq)
                        return false;
                    known = true;
                }
            if (!known)
                map[mapped++] = {wp, wq};
            for (int k = 0; k < 3; ++k)
                if (stamps[pc[k]] == mark)
                    stamps[pc[k]] = seen;  // a far corner of the edge: allowed
            continue;
        }
        // a face that survives must not turn over
        const float* b = Pos(pc[kp == 2 ? 0 : kp + 1]);
        const float* c = Pos(pc[kp == 0 ? 2 : kp - 1]);
        double bx = b[0] - a[0], by = b[1] - a[1], bz = b[2] - a[2];
        double cx = c[0] - a[0], cy = c[1] - a[1], cz = c[2] - a[2];
        double n0x = by * cz - bz * cy, n0y = bz * cx - bx * cz, n0z = bx * cy - by * cx;
        bx = b[0] - to[0];
        by = b[1] - to[1];
        bz = b[2] - to[2];
        cx = c[0] - to[0];
        cy = c[1] - to[1];
        cz = c[2] - to[2];
        double n1x = by * cz - bz * cy, n1y = bz * cx - bx * cz, n1z = bx * cy - by * cx;
        if (!(n0x * n1x + n0y * n1y + n0z * n1z > 0))
            return false;
    }
    if (mapped == 0)
        return false;
    // every wedge of p must have somewhere to go
    for (uint32_t i = 0; i < walked; ++i) {
        const AroundFace& r = walk[i];
        if (r.kq >= 0)
            continue;
        const uint32_t wp = wedges[size_t(r.face) * 3 + r.kp];
        bool known = false;
        for (uint32_t m = 0; m < mapped; ++m)
            known = known || map[m].from == wp;
        if (!known)
            return false;
    }
    for (uint32_t s = pfBegin[q], end = pfEnd[q]; s < end; ++s) {
        const uint32_t f = faces[s];
        if (!alive[f])
            continue;  // removed earlier in this pass
        // faces on the edge have only allowed corners by now
        const uint32_t* qc = points + size_t(f) * 3;
        if (stamps[qc[0]] == mark || stamps[qc[1]] == mark || stamps[qc[2]] == mark)
            return false;
    }
    aroundCount = walked;
    wedgeMapCount = mapped;
    return true;
}

// Which points' kept neighbours the collapse of p into q changes, before it is applied.
// The ends and the far corners of the faces that go are gathered again. Every other
// point on p's faces meets q exactly where it met p: Valid allowed no other point next to
// both, so q is new to it, takes p's corner in the same faces, and comes first at the
// same place in its walk. An edge to p that was plain stays plain (its two far wedges
// were one wedge, which maps to one wedge of q), so such a point keeps its list with q
// in p's place; one whose edge to p was a feature edge is gathered again, because
// mapping the wedges may join what differed.
void Builder::NoteNeighborhoods(uint32_t p, uint32_t q)
{
    if (!opt.keepNeighbors)
        return;  // nothing kept to mend
    uint8_t* const changed = reshaped.data();
    const uint32_t* const points = pointCorner.data();
    changed[p] = changed[q] = 1;
    for (uint32_t i = 0; i < aroundCount; ++i) {
        if (around[i].kq < 0)
            continue;
        const uint32_t* pc = points + size_t(around[i].face) * 3;
        changed[pc[0]] = changed[pc[1]] = changed[pc[2]] = 1;
    }
    const uint8_t* const fixed = fixedPoint.data();
    const KeptNeighbors::Span* const spans = keptSpans.data();
    uint32_t* const nbPoints = kept.point.data();
    const uint8_t* const nbFeatures = kept.feature.data();
    auto mend = [&](uint32_t x) {
        // points never scored keep no list; one with too many faces still has them
        const KeptNeighbors::Span span = spans[x];
        if (changed[x] || fixed[x] || span.count == KeptNeighbors::kRefused)
            return;
        uint32_t* const nbPoint = nbPoints + span.start;
        uint32_t i = 0;
        while (i < span.count && nbPoint[i] != p && nbPoint[i] != q)
            ++i;
        if (i < span.count && nbPoint[i] == q)
            return;  // met on an earlier face of p
        if (i < span.count && !nbFeatures[span.start + i])
            nbPoint[i] = q;
        else
            changed[x] = 1;
    };
    for (uint32_t i = 0; i < aroundCount; ++i) {
        const AroundFace& r = around[i];
        if (r.kq >= 0)
            continue;
        const uint32_t* pc = points + size_t(r.face) * 3;
        mend(pc[r.kp == 2 ? 0 : r.kp + 1]);
        mend(pc[r.kp == 0 ? 2 : r.kp - 1]);
    }
}

void Builder::Collapse(uint32_t p, uint32_t q)
{
    const uint32_t index = uint32_t(out->collapses.size());
    // Only p and q are settled for the rest of this pass: q's face list misses the faces it
    // takes over and its quadric grows. Every other list stays exact because removed faces
    // are skipped and moved corners are rewritten in place.
    touched[p] = touched[q] = 1;
    quadricChanged[q] = 1;
    NoteNeighborhoods(p, q);

    uint8_t* const alive = faceAlive.data();
    uint32_t* const wedges = cur.data();
    uint32_t* const points = pointCorner.data();
    uint32_t* const counts = refs.data();
    uint32_t* const levelOf = out->faceLevel.data();
    uint32_t* const tally = faceTally.data();
    std::vector<uint32_t>& released = removalOrderScratch;
    released.clear();
    // faces on the edge go first, before any corner moves onto q
    for (uint32_t i = 0; i < aroundCount; ++i) {
        const AroundFace& r = around[i];
        if (r.kq < 0)
            continue;
        const uint32_t f = r.face;
        alive[f] = 0;
        levelOf[f] = index;
        --liveFaces;
        // p's faces never repeat a point (those points are fixed)
        tally[points[f * 3]]--;
        tally[points[f * 3 + 1]]--;
        tally[points[f * 3 + 2]]--;
        for (int k = 0; k < 3; ++k) {
            counts[wedges[f * 3 + k]]--;
            released.push_back(wedges[f * 3 + k]);
        }
    }
    const bool oneWedge = wedgeMapCount == 1;
    const uint32_t explicitStart = uint32_t(out->explicitFrom.size());
    for (uint32_t i = 0; i < aroundCount; ++i) {
        const AroundFace& r = around[i];
        if (r.kq >= 0)
            continue;
        size_t c = size_t(r.face) * 3 + r.kp;
        uint32_t from = wedges[c], to = from;
        for (uint32_t m = 0; m < wedgeMapCount; ++m)
            if (wedgeMap[m].from == from)
                to = wedgeMap[m].to;
        out->changes.push_back({uint32_t(c), to});
        if (!oneWedge)
            out->explicitFrom.push_back(from);
        wedges[c] = to;
        points[c] = q;
        tally[p]--;
        tally[q]++;
        counts[to]++;
        counts[from]--;
        released.push_back(from);
    }
    for (uint32_t v : released)
        if (refs[v] == 0 && !vertexGone[v]) {
            vertexGone[v] = 1;
            removalOrder.push_back(v);
            --liveVertices;
        }
    quadrics[q].Add(quadrics[p]);
    out->collapses.push_back({uint32_t(out->changes.size()), liveFaces, liveVertices,
                              oneWedge ? wedgeMap[0].from : (kExplicitFrom | explicitStart)});
}

void Builder::Run()
{
    SetUp();
    BuildPointFaces();
    AddBorderQuadrics();
    std::vector<Candidate> candidates;
    bool firstPass = true;
    ScratchVector<float> selfError(pointCount);  // set for every live point on the first pass
    while (!Done()) {
        // a point's own error moves only with its quadric
        for (uint32_t p : livePoints)
            if (quadricChanged[p]) {
                selfError[p] = float(quadrics[p].Error(Pos(p)));
                quadricChanged[p] = 0;
            }
        // cheapest allowed collapse of every point
        candidates.clear();
        if (candidates.capacity() > 2 * livePoints.size() + 4096)
            FreeStorage(candidates);
        // what this pass writes is no more than what the last one did, and the first pass
        // set room for that
        if (keeping.point.size() > 2 * size_t(kept.used) + 4096) {
            FreeStorage(keeping.point);
            FreeStorage(keeping.feature);
            keeping.Reserve(kept.used);
        }
        keeping.Clear();
        // before any collapse every point scores from what the border planes gathered, in place
        const bool asGathered = firstPass && opt.keepNeighbors;
        for (uint32_t p : livePoints) {
            if (fixedPoint[p] || pfBegin[p] == pfEnd[p])
                continue;
            // a point whose faces are as they were keeps its neighbours
            if (asGathered) {
                if (kept.Refused(p))
                    continue;
            } else if (!Reshaped(p)) {
                if (kept.Refused(p)) {
                    keeping.Refuse(p);
                    continue;
                }
                keeping.Keep(p, kept.View(p));
            } else {
                keeping.MakeRoom();
                if (!Gather<true>(p, scratchNb, keeping.NextPoints(), keeping.NextFeatures())) {
                    keeping.Refuse(p);
                    continue;
                }
                keeping.Commit(p, scratchNb.count, scratchNb.features);
            }
            const NeighborView nb = asGathered ? kept.View(p) : keeping.View(p);
            const uint32_t features = nb.features;
            if (features != 0 && features != 2)
                continue;
            // the cheapest allowed edge, the first of equal ones; whether it is valid is
            // checked only if it comes up. Every cost is at most FLT_MAX, so the first
            // allowed edge always beats the infinite start.
            float bestCost = INFINITY;
            uint32_t bestTo = kUnused;
            const ErrorForm own(quadrics[p]);
            const double weight = weights.empty() ? 1.0 : weights[p];
            const float* const error = selfError.data();
            for (uint32_t i = 0; i < nb.count; ++i) {
                if (features == 2 && !nb.feature[i])
                    continue;
                const uint32_t q = nb.point[i];
                // (Qp + Qq)(q) = Qp(q) + Qq(q): q's share is the same for every point that looks at it.
                // The small bias lets a weight order collapses that cost nothing.
                float cost = float((own.At(Pos(q)) + error[q] + 1e-9) * weight);
                cost = cost < FLT_MAX ? cost : FLT_MAX;  // NaN or infinite positions: last, and never unordered
                if (cost < bestCost) {
                    bestCost = cost;
                    bestTo = q;
                }
            }
            if (bestTo != kUnused)
                candidates.push_back({bestCost, bestTo, p});
        }
        if (!asGathered)
            std::swap(kept, keeping);
        firstPass = false;
        std::fill(reshaped.begin(), reshaped.end(), 0);
        if (candidates.empty())
            break;

        // take the cheapest ones (a share of them, see kPassShare), up to what the target needs
        uint32_t remaining = opt.countFaces ? (liveFaces - opt.target + 1) / 2 : liveVertices - opt.target;
        size_t goal = std::max<size_t>(1, std::min<size_t>(remaining, candidates.size() / kPassShare));
        std::nth_element(candidates.begin(), candidates.begin() + (goal - 1), candidates.end(),
                         [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
        float limit = candidates[goal - 1].cost * 1.5f;
        // only candidates under the limit can run this pass: sort just those
        auto usable = std::partition(candidates.begin(), candidates.end(),
                                     [limit](const Candidate& c) { return c.cost <= limit; });
        // cheapest first by bins a quarter octave wide; inside a bin in point order, which
        // keeps neighbouring collapses together in memory
        for (auto c = candidates.begin(); c != usable; ++c)
            c->order |= uint64_t(CostBin(c->cost)) << 32;
        std::sort(candidates.begin(), usable, [](const Candidate& a, const Candidate& b) { return a.order < b.order; });
        candidates.erase(usable, candidates.end());
        std::fill(touched.begin(), touched.end(), 0);
        uint32_t done = 0;
        for (const Candidate& c : candidates) {
            if (Done())
                break;
            const uint32_t from = c.From();
            if (touched[from] || touched[c.to])
                continue;
            // earlier collapses of this pass may have reshaped the neighbourhood: check it as it is now
            NeighborView nb;
            if (!NeighborsAt(from, &nb) || !Valid(from, c.to, nb))
                continue;
            Collapse(from, c.to);
            ++done;
        }
        if (done == 0)
            break;
        BuildPointFaces();
    }
    FreeStorage(candidates);
    FreeStorage(selfError);
    ReleaseWorkspace();
    Finish();
}

void Builder::ReleaseWorkspace()
{
    // Finish needs only the removal order, the vertices gone and the records: the rest
    // goes before it adds the output arrays, which keeps the peak down
    FreeStorage(points);
    FreeStorage(quadrics);
    FreeStorage(weights);
    FreeStorage(fixedPoint);
    FreeStorage(touched);
    FreeStorage(reshaped);
    FreeStorage(keptSpans);
    FreeStorage(kept.point);
    FreeStorage(kept.feature);
    FreeStorage(keeping.point);
    FreeStorage(keeping.feature);
    FreeStorage(cur);
    FreeStorage(pointCorner);
    FreeStorage(faceAlive);
    FreeStorage(refs);
    FreeStorage(pfBegin);
    FreeStorage(pfEnd);
    FreeStorage(pfFaces);
    FreeStorage(faceTally);
    FreeStorage(liveFaceList);
    FreeStorage(livePoints);
    FreeStorage(met);
    FreeStorage(noAttributes);
    FreeStorage(quadricChanged);
    FreeStorage(removalOrderScratch);
}

void Builder::Finish()
{
    // kept vertices first in input order, then removed ones, last removed first
    std::vector<uint32_t> newOf(vertexCount, kUnused);
    out->vertexNewToOld.clear();
    out->vertexNewToOld.reserve(vertexCount);
    for (uint32_t v = 0; v < vertexCount; ++v)
        if (!vertexGone[v]) {
            newOf[v] = uint32_t(out->vertexNewToOld.size());
            out->vertexNewToOld.push_back(v);
        }
    for (size_t i = removalOrder.size(); i-- > 0;) {
        newOf[removalOrder[i]] = uint32_t(out->vertexNewToOld.size());
        out->vertexNewToOld.push_back(removalOrder[i]);
    }
    out->maxFaces = faceCount;
    out->maxVertices = vertexCount;
    out->corners.resize(size_t(faceCount) * 3);
    for (size_t c = 0; c < out->corners.size(); ++c)
        out->corners[c] = newOf[mesh.indices[c]];
    for (CornerChange& ch : out->changes)
        ch.to = newOf[ch.to];
    for (uint32_t& from : out->explicitFrom)
        from = newOf[from];
    for (CollapseRecord& r : out->collapses)
        if ((r.from & kExplicitFrom) == 0)
            r.from = newOf[r.from];
}

}  // namespace progressive_build

void BuildProgressiveMesh(const MeshArrays& mesh, const SimplifyOptions& options, ProgressiveRecords* out)
{
    progressive_build::Builder builder(mesh, options, out);
    builder.Run();
}

template <class Index>
static void Apply(const ProgressiveRecords& records, uint32_t collapse, Index* corners)
{
    for (uint32_t i = records.ChangeBegin(collapse); i < records.collapses[collapse].changeEnd; ++i)
        corners[records.changes[i].corner] = Index(records.changes[i].to);
}

template <class Index>
static void Undo(const ProgressiveRecords& records, uint32_t collapse, Index* corners)
{
    const CollapseRecord& r = records.collapses[collapse];
    const uint32_t begin = records.ChangeBegin(collapse);
    if ((r.from & kExplicitFrom) == 0) {
        for (uint32_t i = begin; i < r.changeEnd; ++i)
            corners[records.changes[i].corner] = Index(r.from);
        return;
    }
    const uint32_t* from = records.explicitFrom.data() + (r.from & ~kExplicitFrom);
    for (uint32_t i = begin; i < r.changeEnd; ++i)
        corners[records.changes[i].corner] = Index(from[i - begin]);
}

void ApplyCollapse(const ProgressiveRecords& records, uint32_t collapse, uint32_t* corners)
{
    Apply(records, collapse, corners);
}

void UndoCollapse(const ProgressiveRecords& records, uint32_t collapse, uint32_t* corners)
{
    Undo(records, collapse, corners);
}

void ApplyCollapse(const ProgressiveRecords& records, uint32_t collapse, uint16_t* corners)
{
    Apply(records, collapse, corners);
}

void UndoCollapse(const ProgressiveRecords& records, uint32_t collapse, uint16_t* corners)
{
    Undo(records, collapse, corners);
}

}  // namespace d3dxmesh
