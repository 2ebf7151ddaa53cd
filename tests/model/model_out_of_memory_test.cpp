// A model when memory runs out: every allocation in turn is made to fail in the
// callback-key rebuild and the conversion of the sets, and in the making of a mesh
// container. Each run ends in S_OK or a failure with nothing leaked (the sanitizer
// build checks the leaks), every reference given back and no set lost.
#include "model/animated_model.h"

#include "model/callback_action.h"
#include "model/hierarchy_allocator.h"
#include "model/keyframe_animation_set.h"
#include "tests/model/model_fixtures.h"
#include "tools/testkit/fake_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "tools/testkit/allocation_failures.h"

namespace {

// Arms the failing allocation at the first key request, so that the runs go through
// the callback-key rebuild and the conversion of the sets (the file itself is read
// with memory to spare).
long g_armAt = -1;
UINT ArmingProvider(void* context, const char* file, ID3DXKeyframedAnimationSet* set, D3DXKEY_CALLBACK* keys)
{
    if (g_armAt >= 0) {
        g_allocationsLeft = g_armAt;
        g_armAt = -1;
    }
    return CutsceneCallbackKeyProvider(context, file, set, keys);
}

TEST(ModelMemory, EveryFailedAllocationInTheRebuildAndConversionLeavesNothingBehind)
{
    TempFolder folder;
    folder.Write("Data/AnimLandscape.x", ModelFile(true));
    WorkingFolder here(folder.path());
    fake::Device device;

    int failures = 0, convertedSets = 0, keptSets = 0;
    for (long failAt = 0;; ++failAt) {
        bool failedOne = false;
        {
            AnimatedModel model;
            model.RegisterProvider(3, &ArmingProvider, nullptr);
            g_armAt = failAt;
            const HRESULT result = model.Load("Data/AnimLandscape.x", D3DXMESH_MANAGED, &device, true);
            failedOne = g_allocationsLeft < 0 && g_armAt < 0;
            g_allocationsLeft = -1;
            g_armAt = -1;
            // Only the conversion's working array can fail the load; a set that cannot be
            // rebuilt or converted stays as it was loaded, and the model plays.
            ASSERT_TRUE(result == S_OK || result == E_OUTOFMEMORY) << "allocation " << failAt;
            ASSERT_NE(model.FrameRoot(), nullptr);
            ID3DXAnimationController* controller = model.Controller();
            ASSERT_NE(controller, nullptr);
            EXPECT_EQ(controller->GetNumAnimationSets(), 2u) << "allocation " << failAt;  // no set lost
            for (UINT i = 0; i < controller->GetNumAnimationSets(); ++i) {
                ID3DXAnimationSet* set = nullptr;
                controller->GetAnimationSet(i, &set);
                if (KeyframeAnimationSet::From(set) != nullptr)
                    ++convertedSets;
                else
                    ++keptSets;
                set->Release();
            }
            model.AdvanceTime(6.0, true, nullptr);
            model.DrawAllGroups();
            if (!failedOne) {
                // Past the last allocation: everything was made.
                EXPECT_EQ(result, S_OK);
                EXPECT_EQ(model.CallbackDataCount(), 2u);
                break;
            }
        }
        EXPECT_EQ(device.references, 1u) << "allocation " << failAt;
        ++failures;
        ASSERT_LT(failAt, 100000) << "runaway";
    }
    EXPECT_GT(failures, 10);
    EXPECT_GT(keptSets, 0);
    EXPECT_GT(convertedSets, 0);
}

struct Vertex {
    float x, y, z;
};

TEST(ModelMemory, EveryFailedAllocationOfAMeshContainerLeavesNothingBehind)
{
    fake::Device device;
    ID3DXMesh* mesh = nullptr;
    ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, &device, &mesh), S_OK);
    Vertex* vertices = nullptr;
    mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vertices));
    vertices[0] = {0, 0, 0};
    vertices[1] = {1, 0, 0};
    vertices[2] = {0, 1, 0};
    mesh->UnlockVertexBuffer();
    WORD* indices = nullptr;
    mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices));
    indices[0] = 0, indices[1] = 1, indices[2] = 2;
    mesh->UnlockIndexBuffer();

    D3DXMATERIAL materials[2] = {};
    materials[0].pTextureFilename = const_cast<char*>("a.png");
    D3DXEFFECTINSTANCE effects[2] = {};
    const DWORD adjacency[3] = {~0u, ~0u, ~0u};
    for (bool withProvider : {false, true}) {
        int failures = 0;
        for (long failAt = 0;; ++failAt) {
            AnimatedModel model;
            if (withProvider)
                model.RegisterProvider(
                    2, [](void*, const char*, const D3DMATERIAL9*, const D3DXEFFECTINSTANCE*) -> DWORD { return 4; },
                    nullptr);
            HierarchyAllocator allocator(&model);
            D3DXMESHDATA data{};
            data.Type = D3DXMESHTYPE_MESH;
            data.pMesh = mesh;
            D3DXMESHCONTAINER* container = nullptr;
            g_allocationsLeft = failAt;
            const HRESULT result =
                allocator.CreateMeshContainer("Mesh", &data, materials, effects, 2, adjacency, nullptr, &container);
            const bool failedOne = g_allocationsLeft < 0;
            g_allocationsLeft = -1;
            if (!failedOne) {
                ASSERT_EQ(result, S_OK);
                allocator.DestroyMeshContainer(container);
                break;
            }
            if (FAILED(result))
                EXPECT_EQ(container, nullptr) << "allocation " << failAt;
            else
                allocator.DestroyMeshContainer(container);  // a weld or optimise that ran short is not an error
            ++failures;
            ASSERT_LT(failAt, 100000) << "runaway";
        }
        EXPECT_GT(failures, 3);
    }
    EXPECT_EQ(mesh->Release(), 0u);
    EXPECT_EQ(device.references, 1u);
}

}  // namespace
