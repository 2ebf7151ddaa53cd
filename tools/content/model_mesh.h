// Building blocks of the demo's .x models: parts made of rings of points joined into
// tubes (smooth or faceted, with optional end caps), collected with normals, texture
// coordinates and a material per face, and handed to the .x writer as one mesh.
#pragma once

#include "tools/content/vec3.h"
#include "tools/x_writer/x_writer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// One cross-section of a tube: its points in order round the ring and the point the
// tube's axis passes through there. `u` places the ring along the texture.
struct Ring {
    Vec3 centre;
    std::vector<Vec3> points;
    float u = 0.0f;
};

// The part of the texture a surface maps into: u and v run from (u0, v0) to (u1, v1).
struct UvRect {
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

struct TubeStyle {
    std::uint32_t material = 0;
    UvRect uv;
    bool smooth = true;  // normals from the axis; otherwise one normal per face
    bool capFirst = false;
    bool capLast = false;
};

class PartMesh {
public:
    explicit PartMesh(std::string name);

    // Rings joined in order; every ring has the same number of points.
    void Tube(const std::vector<Ring>& rings, const TubeStyle& style);
    // A flat convex polygon, wound to face `outward`.
    void Polygon(const std::vector<Vec3>& corners, Vec3 outward, std::uint32_t material, UvRect uv);

    std::size_t VertexCount() const { return positions_.size(); }
    std::size_t FaceCount() const { return faceMaterials_.size(); }
    xwriter::XMeshDesc Finish(const std::vector<xwriter::XMaterialDesc>& materials) const;

private:
    std::uint32_t Vertex(Vec3 p, Vec3 n, float u, float v);
    void Triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c, Vec3 outward, std::uint32_t material);
    void Cap(const Ring& ring, Vec3 outward, const TubeStyle& style);

    std::string name_;
    std::vector<Vec3> positions_, normals_;
    std::vector<float> uvs_;
    std::vector<std::uint32_t> indices_, faceMaterials_;
};

// A ring of `count` points on an ellipse round `centre` in the plane of `right` and `up`,
// starting at the top and running towards `right`. `squareness` above 2 flattens the
// sides towards a rounded box.
Ring EllipseRing(Vec3 centre, Vec3 right, Vec3 up, float halfWidth, float halfHeight, int count,
                 float squareness = 2.0f, float u = 0.0f);

// A ring from a 2D outline (x along `across`, y along `up`) placed at `centre`.
Ring OutlineRing(Vec3 centre, Vec3 across, Vec3 up, const std::vector<std::array<float, 2>>& outline, float scale,
                 float u = 0.0f);

// Row-vector transforms of the .x file.
std::array<float, 16> TranslationMatrix(Vec3 t);
std::array<float, 16> IdentityMatrix();

}  // namespace demo
