// Vertex normals from face normals, weighted by the angle each face makes at the vertex.
#include <cmath>
#include <cstring>

#include "platform/d3dx/mesh/geometry.h"

namespace d3dxmesh {

// Averages the directions of the faces around each vertex. A first pass adds each unit face
// normal, scaled by its corner angle, into a sum per vertex, or per representative when `reps` is
// given; a second normalises the sums and writes them into the vertex data.
struct Vec3 {
    double x, y, z;
};

static Vec3 Sub(const float* a, const float* b)
{
    return {double(a[0]) - b[0], double(a[1]) - b[1], double(a[2]) - b[2]};
}
static Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
static double Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
static double Length(Vec3 a) { return std::sqrt(Dot(a, a)); }

void ComputeVertexNormals(const MeshArrays& mesh, const uint32_t* reps, BYTE* vertices)
{
    const FvfLayout& layout = *mesh.layout;
    if (!layout.hasNormal)
        return;
    const uint32_t n = mesh.vertexCount;
    std::vector<Vec3> sum(n, Vec3{0, 0, 0});
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        if (!FaceInRange(mesh.indices, f, n))
            continue;
        const uint32_t* fi = mesh.indices + size_t(f) * 3;
        const float* p[3] = {PositionOf(mesh, fi[0]), PositionOf(mesh, fi[1]), PositionOf(mesh, fi[2])};
        // Corners (0,0,0), (1,0,0), (0,1,0) give (0,0,1); swapping two corners flips the sign.
        Vec3 normal = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        double length = Length(normal);
        // Written as a negation so that a NaN length is skipped along with zero-area faces.
        if (!(length > 0.0) || !std::isfinite(length))
            continue;
        normal = {normal.x / length, normal.y / length, normal.z / length};
        for (int k = 0; k < 3; ++k) {
            Vec3 a = Sub(p[(k + 1) % 3], p[k]), b = Sub(p[(k + 2) % 3], p[k]);
            double la = Length(a), lb = Length(b);
            if (!(la > 0.0) || !(lb > 0.0))
                continue;
            double c = Dot(a, b) / (la * lb);
            // Rounding can push the cosine just past 1, where acos returns NaN. The triangle above
            // weighs pi/2 at its first corner and pi/4 at the others.
            double angle = std::acos(c < -1.0 ? -1.0 : (c > 1.0 ? 1.0 : c));
            uint32_t target = reps != nullptr ? reps[fi[k]] : fi[k];
            sum[target].x += normal.x * angle;
            sum[target].y += normal.y * angle;
            sum[target].z += normal.z * angle;
        }
    }
    for (uint32_t v = 0; v < n; ++v) {
        // Vertices with one representative read one sum, so they get identical normals.
        Vec3 s = sum[reps != nullptr ? reps[v] : v];
        double length = Length(s);
        // Stays zero for a vertex that no usable face touches or whose sum cancels out.
        float out[3] = {0.0f, 0.0f, 0.0f};
        if (length > 0.0 && std::isfinite(length)) {
            out[0] = float(s.x / length);
            out[1] = float(s.y / length);
            out[2] = float(s.z / length);
        }
        std::memcpy(vertices + size_t(v) * layout.stride + layout.normalOffset, out, sizeof out);
    }
}

}  // namespace d3dxmesh
