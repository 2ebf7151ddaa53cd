// What a read file means: triangulated meshes with split vertices, materials, attribute
// ids and adjacency; the frame root; animation keys of every type.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/d3dx/xfile/xfile_model.h"
#include "tests/xfile/xfile_test_util.h"

using namespace xfile;

namespace {

struct Vertex {
    float p[3];
    float n[3];
    float uv[2];
};

MeshData Build(const std::string& body, const char* meshName = nullptr)
{
    XFileData data;
    std::string error;
    EXPECT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error;
    const XObject* mesh = nullptr;
    std::vector<const XObject*> stack;
    for (const auto& o : data.objects)
        stack.push_back(o.get());
    while (!stack.empty() && mesh == nullptr) {
        const XObject* o = stack.back();
        stack.pop_back();
        if (o->IsType("Mesh") && (meshName == nullptr || o->name == meshName))
            mesh = o;
        for (const auto& c : o->children) {
            if (c.object)
                stack.push_back(c.object.get());
        }
    }
    MeshData out;
    EXPECT_NE(mesh, nullptr);
    if (mesh != nullptr) {
        EXPECT_EQ(BuildMesh(data, *mesh, &out, &error), S_OK) << error;
    }
    return out;
}

const Vertex& VertexAt(const MeshData& m, std::uint32_t i)
{
    return *reinterpret_cast<const Vertex*>(m.vertices.data() + std::size_t{i} * m.stride);
}

// A unit cube: 8 shared positions, one normal per side, so every corner splits three ways.
const char kCube[] = R"(
Mesh cube {
 8;
 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;, 0;0;1;, 1;0;1;, 1;1;1;, 0;1;1;;
 6;
 4;0,3,2,1;, 4;4,5,6,7;, 4;0,1,5,4;, 4;2,3,7,6;, 4;0,4,7,3;, 4;1,2,6,5;;
 MeshNormals {
  6; 0;0;-1;, 0;0;1;, 0;-1;0;, 0;1;0;, -1;0;0;, 1;0;0;;
  6; 4;0,0,0,0;, 4;1,1,1,1;, 4;2,2,2,2;, 4;3,3,3,3;, 4;4,4,4,4;, 4;5,5,5,5;;
 }
 MeshTextureCoords { 8; 0;0;, 1;0;, 1;1;, 0;1;, 0;0;, 1;0;, 1;1;, 0;1;; }
 MeshMaterialList { 2; 6; 0,0,1,1,0,1;;
  Material { 1;0;0;1;; 8; 1;1;1;; 0;0;0;; TextureFilename { "red.png"; } }
  Material { 0;0;1;0.5;; 2; 0;0;0;; 0.1;0.2;0.3;; }
 }
})";

TEST(XFileMesh, SplitsVerticesWhereNormalsDiffer)
{
    MeshData m = Build(kCube);
    EXPECT_EQ(m.fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    EXPECT_EQ(m.stride, 32u);
    EXPECT_EQ(m.FaceCount(), 12u);
    EXPECT_EQ(m.vertexCount, 24u);  // each of the 8 corners meets three sides
    // The file's vertices keep their indices; copies follow.
    for (std::uint32_t v = 0; v < 8; ++v) {
        const float* expected = nullptr;
        (void)expected;
        EXPECT_EQ(VertexAt(m, v).p[0], float(v == 1 || v == 2 || v == 5 || v == 6));
    }
    // Every triangle corner carries its side's normal and its file vertex's position and uv.
    for (std::size_t t = 0; t < m.FaceCount(); ++t) {
        const Vertex& a = VertexAt(m, m.indices[t * 3]);
        for (int k = 1; k < 3; ++k) {
            const Vertex& b = VertexAt(m, m.indices[t * 3 + k]);
            EXPECT_EQ(std::memcmp(a.n, b.n, 12), 0) << "triangle " << t;
        }
    }
    // A copy keeps the uv of its file vertex.
    for (std::uint32_t v = 8; v < m.vertexCount; ++v) {
        const Vertex& c = VertexAt(m, v);
        bool found = false;
        for (std::uint32_t o = 0; o < 8; ++o)
            if (std::memcmp(VertexAt(m, o).p, c.p, 12) == 0) {
                EXPECT_EQ(std::memcmp(VertexAt(m, o).uv, c.uv, 8), 0);
                found = true;
            }
        EXPECT_TRUE(found);
    }
}

TEST(XFileMesh, MaterialsAndAttributeIds)
{
    MeshData m = Build(kCube);
    ASSERT_EQ(m.materials.size(), 2u);
    EXPECT_EQ(m.attributes, (std::vector<DWORD>{0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 1, 1}));
    const D3DMATERIAL9& red = m.materials[0].material;
    EXPECT_FLOAT_EQ(red.Diffuse.r, 1);
    EXPECT_FLOAT_EQ(red.Power, 8);
    EXPECT_FLOAT_EQ(red.Specular.g, 1);
    EXPECT_FLOAT_EQ(red.Specular.a, 1);
    EXPECT_FLOAT_EQ(red.Ambient.r, 0);
    EXPECT_TRUE(m.materials[0].hasTexture);
    EXPECT_EQ(m.materials[0].textureFilename, "red.png");
    EXPECT_FALSE(m.materials[1].hasTexture);
    EXPECT_FLOAT_EQ(m.materials[1].material.Diffuse.a, 0.5f);
    EXPECT_FLOAT_EQ(m.materials[1].material.Emissive.b, 0.3f);
}

TEST(XFileMesh, PolygonsAreFanned)
{
    MeshData m = Build(R"(Mesh poly { 6; 0;0;0;, 1;0;0;, 2;1;0;, 1;2;0;, 0;2;0;, 5;5;5;;
      3; 5;0,1,2,3,4;, 3;0,1,2;, 2;0,1;;
      MeshMaterialList { 3; 3; 2, 1, 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }
        Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } } })");
    EXPECT_EQ(m.fvf, D3DFVF_XYZ);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 1, 2}));
    EXPECT_EQ(m.attributes, (std::vector<DWORD>{2, 2, 2, 1}));  // the two-corner face draws nothing
    EXPECT_EQ(m.vertexCount, 6u);
}

// The triangle list is sized from the face list before it is read: faces of fewer than
// three corners make fewer triangles than the list's length suggests, and a long polygon
// after them more, so the list must grow and shrink without losing or inventing corners.
TEST(XFileMesh, FaceListsOfAnyShapeFanCompletely)
{
    const std::string vertices =
        "Mesh m { 12; 0;0;0;, 1;0;0;, 2;1;0;, 2;2;0;, 1;3;0;, 0;3;0;, -1;2;0;, -1;1;0;, "
        "0;0;1;, 1;0;1;, 2;1;1;, 2;2;1;;\n";
    struct Case {
        const char* name;
        std::string faces;
        std::vector<std::uint32_t> indices;
    };
    const Case cases[] = {
        {"empty faces, then a decagon",
         "4; 0;, 0;, 0;, 10;0,1,2,3,4,5,6,7,8,9;;",
         {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5, 0, 5, 6, 0, 6, 7, 0, 7, 8, 0, 8, 9}},
        {"one-corner faces around triangles", "5; 1;4;, 3;0,1,2;, 1;5;, 3;2,3,4;, 1;6;;", {0, 1, 2, 2, 3, 4}},
        {"only faces that draw nothing", "3; 2;0,1;, 1;2;, 0;;", {}},
        {"a twelve-gon alone", "1; 12;0,1,2,3,4,5,6,7,8,9,10,11;;", {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 5,  0, 5,  6,
                                                                     0, 6, 7, 0, 7, 8, 0, 8, 9, 0, 9, 10, 0, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData m = Build(vertices + c.faces + " }", "m");
        EXPECT_EQ(m.indices, c.indices);
        EXPECT_EQ(m.attributes.size() * 3, c.indices.size());
        EXPECT_EQ(m.adjacency.size(), c.indices.size());
    }
}

// A triangle's corners are placed one by one, and a corner met later in the same triangle
// may need a copy of its vertex (a second normal) or be broken: the corners placed before
// it must come out as if the triangle had been placed in one go.
TEST(XFileMesh, TrianglesSplitOrFailAtAnyCorner)
{
    const std::string top = "Mesh m { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 2; 3;0,1,2;, 3;1,3,2;;\n";
    struct Case {
        const char* name;
        std::string normals;
        HRESULT hr;
        std::vector<std::uint32_t> indices;
        DWORD vertices;
    };
    const Case cases[] = {
        {"every corner keeps its normal", "2; 3;0,0,0;, 3;0,1,0;;", S_OK, {0, 1, 2, 1, 3, 2}, 4},
        {"the last corner needs a copy", "2; 3;0,0,0;, 3;0,1,1;;", S_OK, {0, 1, 2, 1, 3, 4}, 5},
        {"the first corner needs a copy", "2; 3;0,0,0;, 3;1,1,0;;", S_OK, {0, 1, 2, 4, 3, 2}, 5},
        {"a normal out of range last", "2; 3;0,0,0;, 3;0,1,2;;", D3DXERR_INVALIDDATA, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XFileData data;
        std::string error;
        ASSERT_EQ(ReadString(TextFile(top + "MeshNormals { 2; 0;0;1;, 0;1;0;;\n" + c.normals + " } }"), data, &error),
                  S_OK)
            << error;
        MeshData m;
        EXPECT_EQ(BuildMesh(data, *data.objects[0], &m, &error), c.hr) << error;
        if (c.hr != S_OK)
            continue;
        EXPECT_EQ(m.indices, c.indices);
        EXPECT_EQ(m.vertexCount, c.vertices);
    }
}

// Triangles are taken a run at a time; any other face, or a triangle whose corner needs a
// copy or is broken, ends the run and is taken on its own, and the run goes on after it:
// the triangles, ids and copies come out in face order either way.
TEST(XFileMesh, TriangleRunsHandOverAtAnyOtherFace)
{
    const std::string top = "Mesh m { 5; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;, 2;1;0;;\n";
    struct Case {
        const char* name;
        std::string faces;  // the face list, then anything after it
        HRESULT hr;
        std::vector<std::uint32_t> indices;
        std::vector<DWORD> attributes;
        DWORD vertices;
    };
    const std::string ids =
        "MeshMaterialList { 3; 4; 0, 1, 2, 1;; Material {1;1;1;1;;0;0;0;0;;0;0;0;;} "
        "Material {1;1;1;1;;0;0;0;0;;0;0;0;;} Material {1;1;1;1;;0;0;0;0;;0;0;0;;} }";
    const Case cases[] = {
        {"a quad between triangles",
         "4; 3;0,1,2;, 4;1,3,4,2;, 3;2,3,4;, 3;0,2,4;;" + ids,
         S_OK,
         {0, 1, 2, 1, 3, 4, 1, 4, 2, 2, 3, 4, 0, 2, 4},
         {0, 1, 1, 2, 1},
         5},
        {"a face index out of range after a run", "3; 3;0,1,2;, 3;1,3,2;, 3;2,3,5;;", D3DXERR_INVALIDDATA, {}, {}, 0},
        {"a copy in mid-run, then more triangles",
         "4; 3;0,1,2;, 3;1,3,2;, 3;2,3,4;, 3;0,2,4;;" + ids +
             "MeshNormals { 2; 0;0;1;, 0;1;0;; 4; 3;0,0,0;, 3;0,0,0;, 3;0,1,0;, 3;0,0,0;; }",
         S_OK,
         {0, 1, 2, 1, 3, 2, 2, 5, 4, 0, 2, 4},
         {0, 1, 2, 1},
         6},
        {"a normal out of range in mid-run",
         "3; 3;0,1,2;, 3;1,3,2;, 3;2,3,4;; MeshNormals { 1; 0;0;1;; 3; 3;0,0,0;, 3;0,1,0;, 3;0,0,0;; }",
         D3DXERR_INVALIDDATA,
         {},
         {},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XFileData data;
        std::string error;
        ASSERT_EQ(ReadString(TextFile(top + c.faces + " }"), data, &error), S_OK) << error;
        MeshData m;
        EXPECT_EQ(BuildMesh(data, *data.objects[0], &m, &error), c.hr) << error;
        if (c.hr != S_OK)
            continue;
        EXPECT_EQ(m.indices, c.indices);
        EXPECT_EQ(m.attributes, c.attributes);
        EXPECT_EQ(m.vertexCount, c.vertices);
    }
}

TEST(XFileMesh, MaterialListVariants)
{
    const std::string top = "Material Blue { <0A0B0C0D-0000-0000-0000-000000000002> 0;0;1;1;; 0; 0;0;0;; 0;0;0;; }\n";
    const std::string tri = "Mesh m { 4; 0;0;0;, 1;0;0;, 0;1;0;, 1;1;0;; 3; 3;0,1,2;, 3;1,3,2;, 3;0,2,3;;\n";
    struct Case {
        const char* name;
        std::string list;
        std::size_t materials;
        std::vector<DWORD> attributes;
        float firstBlue;
    };
    const Case cases[] = {
        {"no list: one default material", "", 1, {0, 0, 0}, 1.0f},
        {"one index for every face", "MeshMaterialList { 1; 1; 0;; { Blue } }", 1, {0, 0, 0}, 1.0f},
        {"short list repeats the last",
         "MeshMaterialList { 2; 2; 0, 1;; { Blue } { <0a0b0c0d-0000-0000-0000-000000000002> } }",
         2,
         {0, 1, 1},
         1.0f},
        {"index past the materials", "MeshMaterialList { 1; 3; 0, 7, 0;; { Blue } }", 1, {0, 0, 0}, 1.0f},
        {"count larger than given: padded", "MeshMaterialList { 3; 3; 2, 1, 0;; { Blue } }", 3, {2, 1, 0}, 1.0f},
        {"zero materials", "MeshMaterialList { 0; 3; 0,0,0;; }", 1, {0, 0, 0}, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData m = Build(top + tri + c.list + "}", "m");
        EXPECT_EQ(m.materials.size(), c.materials);
        EXPECT_EQ(m.attributes, c.attributes);
        ASSERT_FALSE(m.materials.empty());
        EXPECT_FLOAT_EQ(m.materials[0].material.Diffuse.b, c.firstBlue);
    }
}

TEST(XFileMesh, AdjacencyJoinsEqualPositions)
{
    // Two triangles sharing the edge 1-2 through distinct file vertices at the same places,
    // and a third one elsewhere.
    MeshData m = Build(R"(Mesh m { 9; 0;0;0;, 1;0;0;, 0;1;0;, 1;0;0;, 1;1;0;, 0;1;0;, 5;5;5;, 6;5;5;, 5;6;5;;
      3; 3;0,1,2;, 3;3,4,5;, 3;6,7,8;; })");
    EXPECT_EQ(m.adjacency, (std::vector<DWORD>{0xFFFFFFFFu, 1, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0xFFFFFFFFu,
                                               0xFFFFFFFFu, 0xFFFFFFFFu}));
    // Split copies of one vertex are one point too: the cube is closed.
    MeshData cube = Build(kCube);
    for (DWORD a : cube.adjacency)
        EXPECT_LT(a, cube.FaceCount());
}

// Vertices written in a sorted order (rows of a grid) are points of their own without a
// table, unless two of them are equal: then, as anywhere, they are one point, -0 and +0
// alike. Copies split off for their normals still stand for their file vertex's point.
TEST(XFileMesh, SortedVerticesAreJoinedWhereTheyMeet)
{
    constexpr DWORD n = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        std::string mesh;
        std::vector<DWORD> adjacency;
    };
    const Case cases[] = {
        {"rising in x, each edge point given twice in a row",
         "6; 0;0;0;, 0;0;0;, 1;0;0;, 1;0;0;, 1;1;0;, 2;-1;0;; 2; 3;0,2,4;, 3;3,1,5;;",
         {1, n, n, 0, n, n}},
        {"rising in x, -0 beside +0",
         "6; 0;0;0;, -0;0;0;, 1;0;0;, 1;0;0;, 1;1;0;, 2;-1;0;; 2; 3;0,2,4;, 3;3,1,5;;",
         {1, n, n, 0, n, n}},
        {"falling in z, then x: every vertex its own point",
         "4; 1;0;1;, 0;0;1;, 1;0;0;, 0;0;0;; 2; 3;0,1,2;, 3;2,1,3;;",
         {n, 1, n, 0, n, n}},
        {"rising, a normal per face: the copies meet their vertices",
         "4; 0;0;0;, 0;0;1;, 1;0;0;, 1;0;1;; 2; 3;0,1,2;, 3;2,1,3;; "
         "MeshNormals { 2; 0;1;0;, 0;-1;0;; 2; 3;0,0,0;, 3;1,1,1;; }",
         {n, 1, n, 0, n, n}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshData m = Build("Mesh m { " + c.mesh + " }", "m");
        EXPECT_EQ(m.adjacency, c.adjacency);
    }
}

TEST(XFileMesh, VertexColorsAndPerVertexNormals)
{
    MeshData m = Build(R"(Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;
      MeshNormals { 3; 0;0;1;, 0;0;1;, 0;0;1;; 0; }
      MeshVertexColors { 2; 0;1;0;0;1;;, 2;0;0.5;1;0;;; } })");
    EXPECT_EQ(m.fvf, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
    EXPECT_EQ(m.vertexCount, 3u);
    ASSERT_EQ(m.stride, 28u);
    auto color = [&](int v) {
        DWORD c;
        std::memcpy(&c, m.vertices.data() + v * 28 + 24, 4);
        return c;
    };
    EXPECT_EQ(color(0), 0xFFFF0000u);
    EXPECT_EQ(color(1), 0xFFFFFFFFu);  // no colour given: white
    EXPECT_EQ(color(2), 0x000080FFu);
    float n[3];
    std::memcpy(n, m.vertices.data() + 28 + 12, 12);
    EXPECT_EQ(n[2], 1.0f);
}

TEST(XFileMesh, SkinWeightsFollowSplitCopies)
{
    std::string body = kCube;
    body.insert(body.rfind('}'), R"( XSkinMeshHeader { 1; 1; 1; }
      SkinWeights { "Bone"; 2; 0, 6; 0.25, 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; })");
    MeshData m = Build(body);
    ASSERT_TRUE(m.hasSkin);
    ASSERT_EQ(m.bones.size(), 1u);
    EXPECT_EQ(m.bones[0].name, "Bone");
    // Vertex 0 and vertex 6 each have two copies besides themselves.
    EXPECT_EQ(m.bones[0].vertices.size(), 6u);
    for (std::size_t k = 0; k < m.bones[0].vertices.size(); ++k) {
        const Vertex& v = VertexAt(m, m.bones[0].vertices[k]);
        bool atSix = v.p[0] == 1 && v.p[1] == 1 && v.p[2] == 1;
        EXPECT_EQ(m.bones[0].weights[k], atSix ? 1.0f : 0.25f);
    }
}

TEST(XFileMesh, BrokenSkinNeverBreaksTheLoad)
{
    std::string body = kCube;
    // More weights announced than given, and a header cut short.
    body.insert(body.rfind('}'), R"( XSkinMeshHeader { 1; }
      SkinWeights { "Bone"; 9; 0, 6; 0.25, 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }
      SkinWeights { "Other"; 1; 3; 0.5; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; })");
    MeshData m = Build(body);
    EXPECT_EQ(m.FaceCount(), 12u);
    EXPECT_EQ(m.materials.size(), 2u);
    ASSERT_EQ(m.bones.size(), 1u);  // the well-formed one stays
    EXPECT_EQ(m.bones[0].name, "Other");
    // A broken mesh is not skipped that way: the file fails.
    XFileData data;
    EXPECT_TRUE(FAILED(ReadString(TextFile("Mesh m { 9; 0;0;0;, 1;0;0;; 1; 3;0,1,2;; }"), data)));
}

TEST(XFileMesh, BrokenMeshesFailAndEmptyOnesAreEmpty)
{
    XFileData data;
    ASSERT_EQ(
        ReadString(
            TextFile("Mesh a { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }\n"
                     "Mesh b { 0;; 0;; }\n"
                     "Mesh c { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,5;; } }\n"),
            data),
        S_OK);
    MeshData out;
    std::string error;
    EXPECT_EQ(BuildMesh(data, *data.objects[0], &out, &error), D3DXERR_INVALIDDATA);
    EXPECT_NE(error.find("out of range"), std::string::npos);
    EXPECT_EQ(BuildMesh(data, *data.objects[1], &out, &error), S_OK);
    EXPECT_EQ(out.FaceCount(), 0u);
    EXPECT_EQ(BuildMesh(data, *data.objects[2], &out, &error), D3DXERR_INVALIDDATA);
}

// ---- frames ----

ModelData Model(const std::string& body)
{
    static XFileData data;  // the model points into it
    data = XFileData{};
    std::string error;
    EXPECT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error;
    ModelData model;
    EXPECT_EQ(BuildModel(data, &model, &error), S_OK) << error;
    return model;
}

TEST(XFileFrames, RootIsTheOnlyFrameOrTheLoadersOwn)
{
    ModelData one =
        Model("Frame A { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1;; } Frame B {} Frame C {} }");
    EXPECT_FALSE(one.dummyRoot);
    EXPECT_EQ(one.root.name, "A");
    EXPECT_FLOAT_EQ(one.root.matrix.m[3][1], 6.0f);
    ASSERT_EQ(one.root.children.size(), 2u);
    EXPECT_EQ(one.root.children[1].name, "C");
    EXPECT_FLOAT_EQ(one.root.children[0].matrix.m[0][0], 1.0f);  // identity without a matrix

    ModelData two = Model("Frame A {} Mesh loose { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } Frame B {}");
    EXPECT_TRUE(two.dummyRoot);
    EXPECT_FALSE(two.root.hasName);
    EXPECT_EQ(two.root.children.size(), 2u);
    EXPECT_EQ(two.root.meshes.size(), 1u);

    // A top-level mesh that a frame names is placed there only.
    ModelData named =
        Model("Mesh shared { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } Frame A { Frame B { { shared } } }");
    EXPECT_FALSE(named.dummyRoot);
    ASSERT_EQ(named.root.children.size(), 1u);
    EXPECT_EQ(named.root.children[0].meshes.size(), 1u);

    XFileData empty;
    ASSERT_EQ(ReadString(TextFile("Material m { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }"), empty), S_OK);
    ModelData none;
    std::string error;
    EXPECT_TRUE(FAILED(BuildModel(empty, &none, &error)));
}

// ---- animation ----

// Row-vector rotation matrix of a D3DX quaternion (x, y, z, w).
void RotationMatrix(const D3DXQUATERNION& q, float r[3][3])
{
    float x = q.x, y = q.y, z = q.z, w = q.w;
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y + z * w);
    r[0][2] = 2 * (x * z - y * w);
    r[1][0] = 2 * (x * y - z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z + x * w);
    r[2][0] = 2 * (x * z + y * w);
    r[2][1] = 2 * (y * z - x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

TEST(XFileAnimation, KeyTypesTicksAndMatrixKeys)
{
    // Matrix key: scale (2, 3, 4), then a rotation of 90 degrees about z, then translation.
    const float c = 0.0f, s = 1.0f;
    float m[16] = {2 * c, 2 * s, 0, 0, -3 * s, 3 * c, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1};
    std::string matrix;
    for (float v : m)
        matrix += std::to_string(v) + ",";
    matrix.back() = ';';
    ModelData model = Model(
        "Frame Bone {} Frame Other {}\n"
        "AnimationSet Walk { Animation { { Bone } AnimationOptions { 1; 0; }\n"
        "  AnimationKey { 0; 2; 0;4;1,0,0,0;;, 40;4;0.7071068,0,0,0.7071068;;; }\n"
        "  AnimationKey { 1; 1; 0;3;1,2,3;;; }\n"
        "  AnimationKey { 2; 2; 40;3;4,5,6;;, 0;3;1,2,3;;; } }\n"
        " Animation Named { AnimationKey { 4; 1; 10;16;" +
        matrix +
        ";; } { Other } } }\n"
        "AnimTicksPerSecond { 30; }\n");
    EXPECT_EQ(model.ticksPerSecond, 30.0);
    ASSERT_EQ(model.animationSets.size(), 1u);
    const AnimationSetData& set = model.animationSets[0];
    EXPECT_EQ(set.name, "Walk");
    ASSERT_EQ(set.animations.size(), 2u);
    const AnimationData& bone = set.animations[0];
    EXPECT_EQ(bone.name, "Bone");
    ASSERT_EQ(bone.rotationKeys.size(), 2u);
    // File order w, x, y, z becomes x, y, z, w.
    EXPECT_EQ(bone.rotationKeys[0].Value, D3DXQUATERNION(0, 0, 0, 1));
    EXPECT_FLOAT_EQ(bone.rotationKeys[1].Value.z, 0.7071068f);
    EXPECT_FLOAT_EQ(bone.rotationKeys[1].Time, 40.0f);
    ASSERT_EQ(bone.scaleKeys.size(), 1u);
    EXPECT_EQ(bone.scaleKeys[0].Value, D3DXVECTOR3(1, 2, 3));
    // Keys come out in time order.
    ASSERT_EQ(bone.translationKeys.size(), 2u);
    EXPECT_EQ(bone.translationKeys[0].Time, 0.0f);
    EXPECT_EQ(bone.translationKeys[1].Value, D3DXVECTOR3(4, 5, 6));

    const AnimationData& other = set.animations[1];
    EXPECT_EQ(other.name, "Other");  // the frame reference, not the animation's own name
    ASSERT_EQ(other.scaleKeys.size(), 1u);
    ASSERT_EQ(other.rotationKeys.size(), 1u);
    ASSERT_EQ(other.translationKeys.size(), 1u);
    EXPECT_EQ(other.scaleKeys[0].Time, 10.0f);
    EXPECT_NEAR(other.scaleKeys[0].Value.x, 2, 1e-5);
    EXPECT_NEAR(other.scaleKeys[0].Value.y, 3, 1e-5);
    EXPECT_NEAR(other.scaleKeys[0].Value.z, 4, 1e-5);
    EXPECT_EQ(other.translationKeys[0].Value, D3DXVECTOR3(10, 20, 30));
    // Stored like file rotations: its conjugate rebuilds the matrix's rotation rows.
    D3DXQUATERNION q = other.rotationKeys[0].Value;
    float r[3][3];
    RotationMatrix(D3DXQUATERNION(-q.x, -q.y, -q.z, q.w), r);
    const float scale[3] = {2, 3, 4};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(r[i][j] * scale[i], m[i * 4 + j], 1e-5) << i << "," << j;
}

TEST(XFileAnimation, DefaultTicksAndMirroredMatrix)
{
    ModelData model = Model(
        "Frame F {} AnimationSet { Animation { { F } AnimationKey { 3; 1; 0;16;"
        "-1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;;; } } }");
    EXPECT_EQ(model.ticksPerSecond, 4800.0);
    const AnimationData& a = model.animationSets[0].animations[0];
    ASSERT_EQ(a.scaleKeys.size(), 1u);
    EXPECT_FLOAT_EQ(a.scaleKeys[0].Value.x, -1.0f);
    EXPECT_FLOAT_EQ(std::fabs(a.rotationKeys[0].Value.w), 1.0f);
}

}  // namespace

// `faces` triangles round vertex 0, each with its own normal there, so vertex 0 has a
// copy for every face but one; `bones` bones each weight vertex 0 alone.
std::string SkinnedFan(int faces, int bones)
{
    std::string text = "Mesh fan { " + std::to_string(faces + 2) + "; 0;0;0;";
    for (int i = 0; i <= faces; ++i)
        text += ", " + std::to_string(i + 1) + ";1;0;";
    text += "; " + std::to_string(faces) + "; ";
    for (int i = 0; i < faces; ++i)
        text += (i ? ", 3;0," : "3;0,") + std::to_string(i + 1) + "," + std::to_string(i + 2) + ";";
    text += "; MeshNormals { " + std::to_string(faces) + "; ";
    for (int i = 0; i < faces; ++i)
        text += (i ? ", 0;0;" : "0;0;") + std::to_string(i + 1) + ";";
    text += "; " + std::to_string(faces) + "; ";
    for (int i = 0; i < faces; ++i)
        text += (i ? ", 3;" : "3;") + std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(i) + ";";
    text += "; } XSkinMeshHeader { 1; 1; " + std::to_string(bones) + "; }\n";
    for (int b = 0; b < bones; ++b)
        text += "SkinWeights { \"b" + std::to_string(b) + "\"; 1; 0; 0.5; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n";
    return text + "}";
}

// Weights follow a vertex onto all its copies while the total stays within what the
// mesh's size justifies; a skin that would carry bones x faces weights (a file of a
// few megabytes asking for gigabytes) is left out and the mesh still loads.
TEST(XFileMesh, SkinCarriedOntoCopiesIsBoundedByTheMeshSize)
{
    struct Case {
        int faces, bones;
        bool kept;
    };
    const Case cases[] = {
        {10, 1, true},
        {10, 70, true},    // 70 x 9 carried, within 64 for each of the 30 vertices
        {10, 300, false},  // 300 x 9 carried is past that
        {50000, 50000, false},
    };
    for (const Case& c : cases) {
        MeshData m = Build(SkinnedFan(c.faces, c.bones), "fan");
        EXPECT_EQ(m.FaceCount(), std::uint64_t(c.faces)) << c.faces << " faces, " << c.bones << " bones";
        EXPECT_EQ(m.vertexCount, 3u * c.faces) << c.faces << " faces, " << c.bones << " bones";
        EXPECT_EQ(m.hasSkin, c.kept) << c.faces << " faces, " << c.bones << " bones";
        if (!c.kept) {
            EXPECT_TRUE(m.bones.empty());
            continue;
        }
        ASSERT_EQ(m.bones.size(), std::size_t(c.bones));
        for (const SkinBoneData& bone : m.bones) {
            ASSERT_EQ(bone.vertices.size(), std::size_t(c.faces));  // vertex 0 and its copies
            for (std::size_t k = 0; k < bone.vertices.size(); ++k) {
                const Vertex& v = VertexAt(m, bone.vertices[k]);
                EXPECT_EQ(v.p[0], 0.0f);
                EXPECT_EQ(v.p[1], 0.0f);
                EXPECT_EQ(bone.weights[k], 0.5f);
            }
        }
    }
}
