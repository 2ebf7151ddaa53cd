/*
 * Builds one textured part as a triangle list. Rings of points, made from ellipses or outlines,
 * are joined into tubes and closed with caps, and flat polygons reuse the cap code. Vertices and
 * faces pile up in the part's parallel arrays until they are copied into a mesh description for
 * the writer. Callers need not care about the winding of what they pass, since each triangle is
 * turned to face a given outward direction.
 */
#include "tools/content/model_mesh.h"

#include <cmath>

namespace demo {

PartMesh::PartMesh(std::string name) : name_(std::move(name)) {}

// Positions and normals grow by one entry and uvs by two, so the returned index is valid for all
// three.
std::uint32_t PartMesh::Vertex(Vec3 p, Vec3 n, float u, float v)
{
    positions_.push_back(p);
    normals_.push_back(Normalize(n));
    uvs_.push_back(u);
    uvs_.push_back(v);
    return static_cast<std::uint32_t>(positions_.size() - 1);
}

// The viewer culls counter-clockwise triangles, so every face is wound clockwise seen
// from outside; with the writer's row-vector, left-handed space that means its
// (b - a) x (c - a) points out of the part.
void PartMesh::Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, Vec3 outward, std::uint32_t material)
{
    Vec3 normal = Cross(Sub(positions_[b], positions_[a]), Sub(positions_[c], positions_[a]));
    // The squared length is four times the squared area. Returning here adds neither indices nor a
    // material, which keeps three indices to each material entry.
    if (Dot(normal, normal) < 1e-14f)
        return;  // degenerate where a ring closes to a point
    // Swapping two corners reverses the winding, so `outward` only has to lie on the correct side
    // of the face; its length does not matter.
    if (Dot(normal, outward) < 0.0f)
        std::swap(b, c);
    for (std::uint32_t i : {a, b, c})
        indices_.push_back(i);
    faceMaterials_.push_back(material);
}

// Averages the points because a ring's centre need not be their middle, and Polygon sets no centre
// at all.
static Vec3 RingCentroid(const Ring& ring)
{
    Vec3 sum;
    for (Vec3 p : ring.points)
        sum = Add(sum, p);
    return ring.points.empty() ? ring.centre : Scale(sum, 1.0f / float(ring.points.size()));
}

// Fans triangles from the centroid to the rim. The rim gets its own vertices with the cap's
// normal, which keeps the edge to the tube's sides sharp. The outline must be visible from its
// centroid, or triangles would overlap.
void PartMesh::Cap(const Ring& ring, Vec3 outward, const TubeStyle& style)
{
    const UvRect& r = style.uv;
    Vec3 centre = RingCentroid(ring);
    std::uint32_t middle = Vertex(centre, outward, r.u0 + (r.u1 - r.u0) * ring.u, (r.v0 + r.v1) * 0.5f);
    std::size_t n = ring.points.size();
    std::vector<std::uint32_t> rim;
    for (std::size_t j = 0; j < n; ++j) {
        float v = r.v0 + (r.v1 - r.v0) * float(j) / float(n);
        rim.push_back(Vertex(ring.points[j], outward, r.u0 + (r.u1 - r.u0) * ring.u, v));
    }
    for (std::size_t j = 0; j < n; ++j)
        Triangle(middle, rim[j], rim[(j + 1) % n], outward, style.material);
}

// Joins each ring to the next, point j to point j. The first ring sets the point count, so every
// other ring needs at least as many points, listed in matching order.
void PartMesh::Tube(const std::vector<Ring>& rings, const TubeStyle& style)
{
    if (rings.size() < 2 || rings[0].points.size() < 3)
        return;
    const std::size_t n = rings[0].points.size();
    const UvRect& r = style.uv;
    auto u = [&](const Ring& ring) { return r.u0 + (r.u1 - r.u0) * ring.u; };
    auto v = [&](std::size_t j) { return r.v0 + (r.v1 - r.v0) * float(j) / float(n); };

    if (style.smooth) {
        // One vertex per ring point, the first repeated at the end for the texture's seam.
        std::vector<std::uint32_t> first;
        for (std::size_t i = 0; i < rings.size(); ++i) {
            // Each ring adds n + 1 vertices. With n = 8 in an empty part, ring 1 starts at 9, and
            // the last quad of ring 0 uses 7, 8, 16 and 17.
            first.push_back(static_cast<std::uint32_t>(positions_.size()));
            for (std::size_t j = 0; j <= n; ++j) {
                Vec3 p = rings[i].points[j % n];
                // The normal points away from the ring's centre, so the repeated seam vertex gets
                // the same normal as the first and the shading stays continuous.
                Vertex(p, Sub(p, rings[i].centre), u(rings[i]), v(j));
            }
        }
        for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                std::uint32_t a = first[i] + std::uint32_t(j), b = a + 1;
                std::uint32_t c = first[i + 1] + std::uint32_t(j), d = c + 1;
                Vec3 mid = Scale(Add(rings[i].centre, rings[i + 1].centre), 0.5f);
                // From the middle of the axis segment to the middle of the quad's diagonal: a
                // rough direction, enough to pick the outer side.
                Vec3 out = Sub(Scale(Add(positions_[a], positions_[d]), 0.5f), mid);
                Triangle(a, b, d, out, style.material);
                Triangle(a, d, c, out, style.material);
            }
        }
    } else {
        for (std::size_t i = 0; i + 1 < rings.size(); ++i) {
            Vec3 mid = Scale(Add(rings[i].centre, rings[i + 1].centre), 0.5f);
            for (std::size_t j = 0; j < n; ++j) {
                Vec3 p0 = rings[i].points[j], p1 = rings[i].points[(j + 1) % n];
                Vec3 q0 = rings[i + 1].points[j], q1 = rings[i + 1].points[(j + 1) % n];
                Vec3 out = Sub(Scale(Add(Add(p0, p1), Add(q0, q1)), 0.25f), mid);
                Vec3 normal = Cross(Sub(p1, p0), Sub(q0, p0));
                // When the first ring closes to a point, p0 equals p1 and the product is zero, so
                // the normal is taken at p1 from the two far corners instead.
                if (Dot(normal, normal) < 1e-12f)
                    normal = Cross(Sub(q1, p1), Sub(q0, p1));
                if (Dot(normal, out) < 0.0f)
                    normal = Scale(normal, -1.0f);
                // Four new vertices for each quad, so neighbouring quads share no normals and the
                // edges between them look hard.
                std::uint32_t a = Vertex(p0, normal, u(rings[i]), v(j));
                std::uint32_t b = Vertex(p1, normal, u(rings[i]), v(j + 1));
                std::uint32_t c = Vertex(q0, normal, u(rings[i + 1]), v(j));
                std::uint32_t d = Vertex(q1, normal, u(rings[i + 1]), v(j + 1));
                Triangle(a, b, d, normal, style.material);
                Triangle(a, d, c, normal, style.material);
            }
        }
    }
    // The direction from the neighbouring ring's centroid to the end ring's points out of the
    // tube; the two must not coincide.
    if (style.capFirst)
        Cap(rings.front(), Normalize(Sub(RingCentroid(rings[0]), RingCentroid(rings[1]))), style);
    if (style.capLast)
        Cap(rings.back(), Normalize(Sub(RingCentroid(rings.back()), RingCentroid(rings[rings.size() - 2]))), style);
}

// A single-sided face, drawn as the cap of a ring made of the corners. Fewer than three corners
// add nothing.
void PartMesh::Polygon(const std::vector<Vec3>& corners, Vec3 outward, std::uint32_t material, UvRect uv)
{
    if (corners.size() < 3)
        return;
    Ring ring;
    ring.points = corners;
    TubeStyle style;
    style.material = material;
    style.uv = uv;
    Cap(ring, Normalize(outward), style);
}

// Copies the part into flat arrays and leaves it unchanged. Every face has size 3 because only
// Triangle adds faces.
xwriter::XMeshDesc PartMesh::Finish(const std::vector<xwriter::XMaterialDesc>& materials) const
{
    xwriter::XMeshDesc mesh;
    mesh.name = name_;
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        mesh.positions.insert(mesh.positions.end(), {positions_[i].x, positions_[i].y, positions_[i].z});
        mesh.normals.insert(mesh.normals.end(), {normals_[i].x, normals_[i].y, normals_[i].z});
    }
    mesh.uvs = uvs_;
    mesh.faceSizes.assign(faceMaterials_.size(), 3);
    mesh.faceIndices = indices_;
    mesh.faceMaterials = faceMaterials_;
    mesh.materials = materials;
    return mesh;
}

Ring EllipseRing(Vec3 centre, Vec3 right, Vec3 up, float halfWidth, float halfHeight, int count, float squareness,
                 float u)
{
    Ring ring;
    ring.centre = centre;
    ring.u = u;
    // A squareness of 2 gives e = 1, a plain ellipse. At 4, e = 0.5 lifts the 45 degree point from
    // 0.707 to 0.841 of each half size, towards a rounded box. It must be above zero.
    const float e = 2.0f / squareness;
    for (int j = 0; j < count; ++j) {
        float angle = 2.0f * kPi * float(j) / float(count);
        // Sine drives `right` and cosine `up`, so point 0 is at the top and the next ones go
        // towards `right`.
        float s = std::sin(angle), c = std::cos(angle);
        // A superellipse: |x|^p + |y|^p = 1.
        float x = std::copysign(std::pow(std::fabs(s), e), s) * halfWidth;
        float y = std::copysign(std::pow(std::fabs(c), e), c) * halfHeight;
        ring.points.push_back(Add(centre, Add(Scale(right, x), Scale(up, y))));
    }
    return ring;
}

// Keeps the outline's order and count, so rings made from one outline at different scales fit
// together in Tube. A scale of 0 closes the ring to a point.
Ring OutlineRing(Vec3 centre, Vec3 across, Vec3 up, const std::vector<std::array<float, 2>>& outline, float scale,
                 float u)
{
    Ring ring;
    ring.centre = centre;
    ring.u = u;
    for (const auto& p : outline)
        ring.points.push_back(Add(centre, Add(Scale(across, p[0] * scale), Scale(up, p[1] * scale))));
    return ring;
}

std::array<float, 16> IdentityMatrix() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

std::array<float, 16> TranslationMatrix(Vec3 t)
{
    std::array<float, 16> m = IdentityMatrix();
    // Elements 12 to 14 are the fourth row, where PoseMatrix also puts its position.
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return m;
}

}  // namespace demo
