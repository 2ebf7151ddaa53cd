// The largest mesh a world may hold: 16-bit indices name 65 536 vertices (0..65
// 535).
#include "tests/scene/scene_fixture.h"

namespace {

// `triangles` separate small triangles side by side, three vertices each.
std::vector<float> SeparateTriangles(int triangles)
{
    std::vector<float> xyz;
    for (int t = 0; t < triangles; ++t) {
        float x = float(t % 256) * 2.0f, y = float(t / 256) * 2.0f;
        for (float corner : {0.0f, 1.0f, 2.0f})
            xyz.insert(xyz.end(),
                       {x + (corner == 1.0f ? 0.5f : corner * 0.5f), y + (corner == 1.0f ? 1.0f : 0.0f), 50});
    }
    return xyz;
}

}  // namespace

TEST_F(SceneTest, AMeshOfExactly65536VerticesLoads)
{
    // 21 844 triangles of a list (65 532 vertices) and a strip of four: 65 536 in
    // all.
    IwfMeshDesc mesh;
    mesh.name = "largest";
    mesh.surfaces.push_back(ListSurface(SeparateTriangles(21844), -1, -1));
    IwfSurfaceDesc strip = ListSurface({0, 0, 60, 0, 1, 60, 1, 0, 60, 1, 1, 60}, -1, -1);
    strip.vertexPrimitive = PRIMITIVE_TRIANGLE_STRIP;
    strip.indexFlags = PRIMITIVE_TRIANGLE_STRIP | INDEX_16BIT;
    mesh.surfaces.push_back(strip);
    IwfWriter writer;
    writer.Mesh(mesh);
    ASSERT_TRUE(Load(folder.WriteWorld("largest.iwf", writer)));
    ASSERT_EQ(scene.MeshCount(), 1u);
    EXPECT_EQ(scene.Mesh(0)->FaceCount(), 21846u);
}
