// DrawSubset through the real device: each attribute id puts exactly its own pixels on
// screen, for a plain mesh and for a progressive mesh at full and lowest detail.
#include <gtest/gtest.h>

#include <vector>

#include "platform/d3dx9mesh.h"
#include "tests/d3d9/d3d9_fixture.h"

namespace {

struct ColorVertex {
    float x, y, z;
    D3DCOLOR color;
};
constexpr DWORD kColorFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE;
constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u;

// 8 x 8 quads over clip space; the left half is id 0 in red, the right half id 1 in green,
// with the middle column twice so that each half keeps its own colour.
ID3DXMesh* MakeHalves(IDirect3DDevice9* device)
{
    const int n = 8;
    std::vector<ColorVertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<DWORD> attributes;
    for (int side = 0; side < 2; ++side) {
        int base = int(vertices.size());
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n / 2; ++x)
                vertices.push_back({-1.0f + 2.0f * float(x + side * n / 2) / n, -1.0f + 2.0f * float(y) / n, 0.5f,
                                    side == 0 ? kRed : kGreen});
        auto at = [&](int x, int y) { return uint16_t(base + y * (n / 2 + 1) + x); };
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n / 2; ++x) {
                indices.insert(indices.end(), {at(x, y), at(x, y + 1), at(x + 1, y + 1)});
                indices.insert(indices.end(), {at(x, y), at(x + 1, y + 1), at(x + 1, y)});
                attributes.insert(attributes.end(), {DWORD(side), DWORD(side)});
            }
    }
    ID3DXMesh* mesh = nullptr;
    if (FAILED(D3DXCreateMeshFVF(DWORD(attributes.size()), DWORD(vertices.size()), D3DXMESH_MANAGED, kColorFvf, device,
                                 &mesh)))
        return nullptr;
    void* data = nullptr;
    mesh->LockVertexBuffer(0, &data);
    std::memcpy(data, vertices.data(), vertices.size() * sizeof(ColorVertex));
    mesh->UnlockVertexBuffer();
    mesh->LockIndexBuffer(0, &data);
    std::memcpy(data, indices.data(), indices.size() * 2);
    mesh->UnlockIndexBuffer();
    DWORD* ids = nullptr;
    mesh->LockAttributeBuffer(0, &ids);
    std::memcpy(ids, attributes.data(), attributes.size() * 4);
    mesh->UnlockAttributeBuffer();
    return mesh;
}

class MeshDrawTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        D3DMATRIX identity = d3d9test::Identity();
        device_->SetTransform(D3DTS_WORLD, &identity);
        device_->SetTransform(D3DTS_VIEW, &identity);
        device_->SetTransform(D3DTS_PROJECTION, &identity);
        device_->SetRenderState(D3DRS_LIGHTING, FALSE);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    }

    // Counts pixels of each colour in the left and right halves (away from the middle).
    struct Counts {
        int redLeft = 0, redRight = 0, greenLeft = 0, greenRight = 0, blackLeft = 0, blackRight = 0;
        int left = 0, right = 0;
    };
    static Counts Count(const d3d9test::Image& image)
    {
        Counts c;
        for (UINT y = 2; y + 2 < image.height; ++y)
            for (UINT x = 2; x + 2 < image.width; ++x) {
                if (x + 3 > image.width / 2 && x < image.width / 2 + 3)
                    continue;
                const BYTE* p = image.At(x, y);
                bool left = x < image.width / 2;
                (left ? c.left : c.right)++;
                bool red = p[0] > 200 && p[1]<50, green = p[1]> 200 && p[0] < 50;
                bool black = p[0] < 30 && p[1] < 30 && p[2] < 30;
                (left ? c.redLeft : c.redRight) += red;
                (left ? c.greenLeft : c.greenRight) += green;
                (left ? c.blackLeft : c.blackRight) += black;
            }
        return c;
    }
};

}  // namespace

TEST_F(MeshDrawTest, EachIdDrawsOnlyItsOwnPixels)
{
    ID3DXMesh* mesh = MakeHalves(device_);
    ASSERT_NE(mesh, nullptr);
    Counts left = Count(Frame([&] { EXPECT_EQ(mesh->DrawSubset(0), S_OK); }));
    EXPECT_EQ(left.redLeft, left.left);
    EXPECT_EQ(left.blackRight, left.right);
    EXPECT_EQ(left.greenLeft + left.greenRight + left.redRight, 0);

    Counts right = Count(Frame([&] { EXPECT_EQ(mesh->DrawSubset(1), S_OK); }));
    EXPECT_EQ(right.greenRight, right.right);
    EXPECT_EQ(right.blackLeft, right.left);

    Counts none = Count(Frame([&] { EXPECT_EQ(mesh->DrawSubset(9), S_OK); }));
    EXPECT_EQ(none.blackLeft + none.blackRight, none.left + none.right);

    // optimised (attribute table) and as a progressive mesh at both ends of its range
    std::vector<DWORD> adjacency(mesh->GetNumFaces() * 3);
    ASSERT_EQ(mesh->GenerateAdjacency(0.0f, adjacency.data()), S_OK);
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adjacency.data(), adjacency.data(), nullptr, nullptr),
              S_OK);
    right = Count(Frame([&] { mesh->DrawSubset(1); }));
    EXPECT_EQ(right.greenRight, right.right);
    EXPECT_EQ(right.redLeft, 0);

    ID3DXPMesh* pmesh = nullptr;
    ASSERT_EQ(D3DXGeneratePMesh(mesh, adjacency.data(), nullptr, nullptr, 4, D3DXMESHSIMP_FACE, &pmesh), S_OK);
    for (DWORD faces : {pmesh->GetMaxFaces(), pmesh->GetMinFaces()}) {
        pmesh->SetNumFaces(faces);
        Counts c = Count(Frame([&] { pmesh->DrawSubset(0); }));
        EXPECT_EQ(c.redLeft, c.left) << faces << " faces";
        EXPECT_EQ(c.greenRight + c.redRight, 0) << faces << " faces";
    }
    EXPECT_LT(pmesh->GetMinFaces(), 20u);
    pmesh->Release();
    mesh->Release();
    // the device keeps what is bound to it; unbinding lets the fixture see it released
    device_->SetStreamSource(0, nullptr, 0, 0);
    device_->SetIndices(nullptr);
}
