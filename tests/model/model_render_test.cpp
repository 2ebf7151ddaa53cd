// Animated corpus models loaded through AnimatedModel onto the real device and drawn
// as the Scene draws them: the frames' combined matrices under a world matrix, one
// DrawGroup per attribute id. The pictures (written to the test's folder) show a
// model's frames moving with time, and a corpus model drawn the same with converted
// sets as with the loader's.
#include "model/animated_model.h"

#include "model/hierarchy_allocator.h"
#include "model/scene_mesh.h"
#include "tests/model/model_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "platform/d3dx9.h"
#include "tests/d3d9/d3d9_fixture.h"

namespace {

constexpr UINT kSize = 256;
constexpr D3DCOLOR kClear = 0xFF203040u;

// One attribute id per material, in the order asked: the Scene's table in small.
struct Attributes {
    std::vector<D3DMATERIAL9> materials;
    static DWORD Provide(void* context, const char*, const D3DMATERIAL9* material, const D3DXEFFECTINSTANCE*)
    {
        auto* table = static_cast<Attributes*>(context);
        table->materials.push_back(*material);
        return DWORD(table->materials.size() - 1);
    }
};

void Bounds(ModelFrame* frame, D3DXVECTOR3* lo, D3DXVECTOR3* hi)
{
    for (; frame != nullptr; frame = static_cast<ModelFrame*>(frame->pFrameFirstChild)) {
        for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer) {
            ID3DXMesh* mesh = c->MeshData.pMesh;
            BYTE* v = nullptr;
            mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
            for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
                D3DXVECTOR3 p, q;
                std::memcpy(&p, v + i * mesh->GetNumBytesPerVertex(), 12);
                D3DXVec3TransformCoord(&q, &p, &frame->combinedTransform);
                *lo = D3DXVECTOR3(std::min(lo->x, q.x), std::min(lo->y, q.y), std::min(lo->z, q.z));
                *hi = D3DXVECTOR3(std::max(hi->x, q.x), std::max(hi->y, q.y), std::max(hi->z, q.z));
            }
            mesh->UnlockVertexBuffer();
        }
        if (frame->pFrameSibling != nullptr)
            Bounds(static_cast<ModelFrame*>(frame->pFrameSibling), lo, hi);
    }
}

class ModelRender : public ::testing::Test {
protected:
    void SetUp() override
    {
        window_ = d3d9test::MakeWindow(kSize + 40, kSize + 60);
        ASSERT_NE(window_, nullptr);
        d3d_ = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d_, nullptr);
        D3DPRESENT_PARAMETERS pp = d3d9test::Windowed(kSize, kSize);
        ASSERT_EQ(d3d_->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window_, D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                     &pp, &device_),
                  D3D_OK);
    }
    void TearDown() override
    {
        if (device_ != nullptr) {
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_ != nullptr)
            d3d_->Release();
        if (window_ != nullptr)
            DestroyWindow(window_);
    }

    // The model at `seconds`, drawn group by group as the Scene does, seen from a camera
    // fitted to the pose at time 0.
    d3d9test::Image Picture(AnimatedModel& model, const Attributes& table, double seconds, const std::string& name)
    {
        model.ResetTime(false);
        model.AdvanceTime(seconds, false, nullptr);
        D3DXMATRIX world;
        D3DXMatrixIdentity(&world);
        model.SetWorldMatrix(&world, true);
        if (!cameraSet_) {
            D3DXVECTOR3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
            Bounds(model.FrameRoot(), &lo, &hi);
            const D3DXVECTOR3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f;
            const float radius = std::max(D3DXVec3Length(&half), 0.01f);
            const D3DXVECTOR3 up(0, 1, 0);
            const D3DXVECTOR3 eye = centre + D3DXVECTOR3(0.9f, 0.7f, -1.6f) * radius * 1.3f;
            D3DXMatrixLookAtLH(&view_, &eye, &centre, &up);
            D3DXMatrixPerspectiveFovLH(&projection_, 0.8f, 1.0f, radius * 0.05f, radius * 10.0f);
            cameraSet_ = true;
        }
        d3d9test::Image image;
        device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
        device_->BeginScene();
        device_->SetTransform(D3DTS_VIEW, &view_);
        device_->SetTransform(D3DTS_PROJECTION, &projection_);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
        D3DLIGHT9 light = {};
        light.Type = D3DLIGHT_DIRECTIONAL;
        light.Diffuse = {1, 1, 1, 1};
        light.Direction = {0.3f, -0.5f, 0.8f};
        device_->SetLight(0, &light);
        device_->LightEnable(0, TRUE);
        for (DWORD id = 0; id < table.materials.size(); ++id) {
            D3DMATERIAL9 material = table.materials[id];
            material.Ambient = material.Diffuse;
            device_->SetMaterial(&material);
            device_->SetTexture(0, nullptr);
            model.DrawGroup(LONG(id));
        }
        device_->SetStreamSource(0, nullptr, 0, 0);
        device_->SetIndices(nullptr);
        device_->EndScene();
        device_->Present(nullptr, nullptr, nullptr, nullptr);
        EXPECT_TRUE(d3d9test::ReadFrame(device_, &image));
        stbi_write_png(("model_render_" + name + ".png").c_str(), int(image.width), int(image.height), 4,
                       image.rgba.data(), int(image.width) * 4);
        return image;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    D3DXMATRIX view_, projection_;
    bool cameraSet_ = false;
};

size_t Covered(const d3d9test::Image& image)
{
    size_t covered = 0;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            const BYTE* p = image.At(x, y);
            if (std::abs(int(p[0]) - 0x20) > 8 || std::abs(int(p[1]) - 0x30) > 8 || std::abs(int(p[2]) - 0x40) > 8)
                ++covered;
        }
    return covered;
}

size_t Differing(const d3d9test::Image& a, const d3d9test::Image& b)
{
    size_t differing = 0;
    for (UINT y = 0; y < a.height; ++y)
        for (UINT x = 0; x < a.width; ++x)
            if (std::memcmp(a.At(x, y), b.At(x, y), 3) != 0)
                ++differing;
    return differing;
}

TEST_F(ModelRender, FramesMoveWithTheirAnimation)
{
    // Arm slides 5 units along x in the first 5 s of "Cutscene_01" (track 0 plays set 0,
    // the file's last set "Idle", so the cutscene is put on it).
    TempFolder folder;
    const std::string file = folder.Write("plane.x", ModelFile(true));
    Attributes table;
    AnimatedModel model;
    model.RegisterProvider(2, &Attributes::Provide, &table);
    ASSERT_EQ(model.Load(file.c_str(), D3DXMESH_MANAGED, device_, true), S_OK);
    ID3DXAnimationSet* cutscene = nullptr;
    ASSERT_EQ(model.Controller()->GetAnimationSetByName("Cutscene_01", &cutscene), S_OK);
    model.Controller()->SetTrackAnimationSet(0, cutscene);
    cutscene->Release();

    const d3d9test::Image start = Picture(model, table, 0.0, "fixture_start");
    const d3d9test::Image later = Picture(model, table, 5.0, "fixture_5s");
    // Small pieces far apart (Side sits 10 units off): a few hundred pixels each.
    EXPECT_GT(Covered(start), 300u);
    EXPECT_GT(Differing(start, later), 100u) << "the arm moved";
}

TEST_F(ModelRender, ConvertedSetsDrawWhatTheLoadersSetsDraw)
{
    // Skinned in the file; drawn rigidly under the frames, which the sets still move.
    const char* file = "/usr/share/assimp/models/X/BCN_Epileptic.X";
    Attributes convertedTable, loadedTable;
    AnimatedModel converted, loaded;
    converted.RegisterProvider(2, &Attributes::Provide, &convertedTable);
    loaded.RegisterProvider(2, &Attributes::Provide, &loadedTable);
    ASSERT_EQ(converted.Load(file, D3DXMESH_MANAGED, device_, true), S_OK);
    ASSERT_EQ(loaded.Load(file, D3DXMESH_MANAGED, device_, false), S_OK);
    ASSERT_NE(converted.Controller(), nullptr);

    const d3d9test::Image ours = Picture(converted, convertedTable, 1.2, "corpus_converted_sets");
    const d3d9test::Image theirs = Picture(loaded, loadedTable, 1.2, "corpus_loaded_sets");
    EXPECT_GT(Covered(ours), kSize * kSize / 30);
    EXPECT_EQ(Differing(ours, theirs), 0u);
}

}  // namespace
