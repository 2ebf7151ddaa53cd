// Corpus models loaded through D3DXLoadMeshHierarchyFromX onto the real device and drawn
// the way the viewer draws them (frames' combined matrices, one DrawSubset per material):
// the pictures land in the test's folder as PNG files, and must show the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "platform/d3dx9.h"
#include "tests/d3d9/d3d9_fixture.h"
#include "tests/xfile/recording_allocator.h"

namespace {

// Loads each corpus model on a real device, poses it, draws it with the fixed pipeline and checks
// that the picture is not just background. Combine flattens the frame tree into pairs of frame and
// world matrix, and both the bounds and the drawing use that list. The bounds place the camera, so
// models of any scale fill a similar part of the view. The animation must be advanced before the
// matrices are combined, and the hierarchy has to stay alive until drawing is over, since the list
// holds plain pointers into it.
void Combine(D3DXFRAME* frame, const D3DXMATRIX& parent, std::vector<std::pair<D3DXFRAME*, D3DXMATRIX>>& out)
{
    // Siblings share the parent matrix they were called with, so the loop walks them and only
    // children recurse. A null frame, such as a missing child, ends the walk.
    for (; frame != nullptr; frame = frame->pFrameSibling) {
        D3DXMATRIX combined;
        // D3DX multiplies row vectors, so the local matrix comes first and the parent's is applied
        // after it.
        D3DXMatrixMultiply(&combined, &frame->TransformationMatrix, &parent);
        out.emplace_back(frame, combined);
        Combine(frame->pFrameFirstChild, combined, out);
    }
}

struct Case {
    const char* file;
    // When false, fixed-function lighting is off and the vertices' own colours are used instead of
    // light and material.
    bool lit;
    double time;  // animation time of the picture
};

// Centre and radius of every vertex under its frame's combined matrix.
void Bounds(const std::vector<std::pair<D3DXFRAME*, D3DXMATRIX>>& frames, D3DXVECTOR3* centre, float* radius)
{
    // The box starts inside out, so the first vertex replaces both corners.
    D3DXVECTOR3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    for (const auto& [frame, combined] : frames)
        for (D3DXMESHCONTAINER* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer) {
            ID3DXMesh* mesh = mc->MeshData.pMesh;
            BYTE* v = nullptr;
            ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), S_OK);
            for (DWORD i = 0; i < mesh->GetNumVertices(); ++i) {
                D3DXVECTOR3 p, q;
                // The position is taken as the first three floats of a vertex. The stride comes
                // from the mesh, because what follows the position differs with the vertex format.
                std::memcpy(&p, v + i * mesh->GetNumBytesPerVertex(), 12);
                D3DXVec3TransformCoord(&q, &p, &combined);
                lo = D3DXVECTOR3(std::min(lo.x, q.x), std::min(lo.y, q.y), std::min(lo.z, q.z));
                hi = D3DXVECTOR3(std::max(hi.x, q.x), std::max(hi.y, q.y), std::max(hi.z, q.z));
            }
            mesh->UnlockVertexBuffer();
        }
    *centre = (lo + hi) * 0.5f;
    // Half the box diagonal gives a sphere around the whole box: a cube from -1 to 1 has half (1,
    // 1, 1) and radius about 1.73.
    D3DXVECTOR3 half = (hi - lo) * 0.5f;
    *radius = D3DXVec3Length(&half);
}

// The back buffer is square, which matches the aspect ratio of 1 in the projection.
constexpr UINT kSize = 256;

class XFileRender : public ::testing::TestWithParam<Case> {
protected:
    // A failed assertion here skips the test body but not TearDown, which is why TearDown checks
    // every pointer.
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
            // Release returns the references left. Zero proves that the test let go of every mesh,
            // texture and buffer that keeps the device alive.
            EXPECT_EQ(device_->Release(), 0u);
        }
        if (d3d_ != nullptr)
            d3d_->Release();
        if (window_ != nullptr)
            DestroyWindow(window_);
    }
    // Runs draw between BeginScene and EndScene on a cleared target, presents, then reads the
    // picture back. Failures are recorded without stopping, so an image is returned even then.
    d3d9test::Image Frame(const std::function<void()>& draw, D3DCOLOR clear)
    {
        d3d9test::Image image;
        EXPECT_EQ(device_->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0), D3D_OK);
        EXPECT_EQ(device_->BeginScene(), D3D_OK);
        draw();
        EXPECT_EQ(device_->EndScene(), D3D_OK);
        EXPECT_EQ(device_->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_TRUE(d3d9test::ReadFrame(device_, &image));
        return image;
    }

    HWND window_ = nullptr;
    IDirect3D9* d3d_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

TEST_P(XFileRender, DrawsTheModel)
{
    const Case& c = GetParam();
    RecordingAllocator alloc;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* controller = nullptr;
    ASSERT_EQ(D3DXLoadMeshHierarchyFromX(c.file, D3DXMESH_MANAGED, device_, &alloc, nullptr, &root, &controller), S_OK);
    // A file without animation may give no controller; its frames then keep the matrices they were
    // loaded with.
    if (controller != nullptr) {
        // Advancing writes the animated pose into the frames' TransformationMatrix, which Combine
        // reads below.
        ASSERT_EQ(controller->AdvanceTime(c.time, nullptr), S_OK);
    }

    D3DXMATRIX identity, view, projection;
    D3DXMatrixIdentity(&identity);
    std::vector<std::pair<D3DXFRAME*, D3DXMATRIX>> frames;
    Combine(root, identity, frames);
    D3DXVECTOR3 centre;
    float radius = 1;
    Bounds(frames, &centre, &radius);
    const D3DXVECTOR3 up(0, 1, 0);
    // The offset is about 1.96 long, so the eye stands about 2.75 radii away. A sphere fits a 0.8
    // radian view from about 2.57 radii, so the model stays inside the picture.
    const D3DXVECTOR3 eye = centre + D3DXVECTOR3(0.9f, 0.7f, -1.6f) * radius * 1.4f;
    D3DXMatrixLookAtLH(&view, &eye, &centre, &up);
    // The sphere spans depths of about 1.75 to 3.75 radii, well within these planes.
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.0f, radius * 0.05f, radius * 10.0f);

    d3d9test::Image image = Frame(
        [&] {
            device_->SetTransform(D3DTS_VIEW, &view);
            device_->SetTransform(D3DTS_PROJECTION, &projection);
            device_->SetRenderState(D3DRS_LIGHTING, c.lit ? TRUE : FALSE);
            // Faces of either winding are drawn, so the picture does not depend on the model's
            // orientation of triangles.
            device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            device_->SetRenderState(D3DRS_AMBIENT, 0xFF404040u);
            D3DLIGHT9 light = {};
            light.Type = D3DLIGHT_DIRECTIONAL;
            light.Diffuse = {1, 1, 1, 1};
            light.Direction = {0.3f, -0.5f, 0.8f};
            device_->SetLight(0, &light);
            device_->LightEnable(0, TRUE);
            for (auto& [frame, combined] : frames) {
                device_->SetTransform(D3DTS_WORLD, &combined);
                for (D3DXMESHCONTAINER* mc = frame->pMeshContainer; mc; mc = mc->pNextMeshContainer) {
                    // The cast holds only for containers created by the allocator passed to the
                    // load.
                    auto* rc = static_cast<RecordedContainer*>(mc);
                    for (DWORD m = 0; m < mc->NumMaterials; ++m) {
                        D3DMATERIAL9 material = rc->materialCopies[m].MatD3D;
                        // With the ambient state at 0x40 of 0xFF, sides turned from the light
                        // still show about a quarter of their diffuse colour.
                        material.Ambient = material.Diffuse;
                        device_->SetMaterial(&material);
                        // Subset m holds the faces whose attribute is m, which is also the index
                        // of their material.
                        EXPECT_EQ(mc->MeshData.pMesh->DrawSubset(m), S_OK);
                    }
                }
            }
            // Unbound, so the device holds no buffer of the meshes once they go.
            device_->SetStreamSource(0, nullptr, 0, 0);
            device_->SetIndices(nullptr);
        },
        0xFF203040u);

    // A parameterised test is named like DrawsTheModel/0; the slash would be taken as a folder, so
    // it becomes an underscore.
    std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
    for (char& ch : name)
        if (ch == '/')
            ch = '_';
    stbi_write_png(("xfile_render_" + name + ".png").c_str(), int(image.width), int(image.height), 4, image.rgba.data(),
                   int(image.width) * 4);
    // The model covers a good part of the picture: pixels other than the clear colour.
    std::size_t covered = 0;
    for (UINT y = 0; y < image.height; ++y)
        for (UINT x = 0; x < image.width; ++x) {
            // Bytes are in red, green, blue order, matching the clear colour 0x203040. A
            // difference of up to 8 per channel still counts as background.
            const BYTE* p = image.At(x, y);
            if (std::abs(int(p[0]) - 0x20) > 8 || std::abs(int(p[1]) - 0x30) > 8 || std::abs(int(p[2]) - 0x40) > 8)
                ++covered;
        }
    // One twentieth of a 256 by 256 picture is 3276 pixels.
    EXPECT_GT(covered, image.width * image.height / 20) << c.file;

    if (controller != nullptr)
        controller->Release();
    // The hierarchy goes before TearDown, whose check on the device's count would otherwise fail.
    EXPECT_EQ(D3DXFrameDestroy(root, &alloc), S_OK);
}

INSTANTIATE_TEST_SUITE_P(Corpus, XFileRender,
                         ::testing::Values(Case{"/usr/share/assimp/models/X/kwxport_test_cubewithvcolors.x", false, 0},
                                           Case{"/usr/share/assimp/models/X/test_cube_compressed.x", true, 0},
                                           Case{"/usr/share/assimp/models/X/Testwuson.X", true, 0.5},
                                           Case{"/usr/share/assimp/models/X/fromtruespace_bin32.x", true, 0}));

}  // namespace
