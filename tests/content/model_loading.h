// The demo's models as the viewer reads them: an .x text through the loader onto a
// device that draws nothing, posed by the loader's animation controller.
#pragma once

#include "platform/d3dx9.h"
#include "tools/testkit/fake_device.h"
#include "tests/xfile/recording_allocator.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

inline D3DXMATRIX ToMatrix(const std::array<float, 16>& m)
{
    D3DXMATRIX out;
    std::memcpy(&out.m[0][0], m.data(), sizeof(float) * 16);
    return out;
}

inline D3DXVECTOR3 Translation(const D3DXMATRIX& m) { return D3DXVECTOR3(m.m[3][0], m.m[3][1], m.m[3][2]); }

inline float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

inline D3DXVECTOR3 Row(const D3DXMATRIX& m, int row) { return D3DXVECTOR3(m.m[row][0], m.m[row][1], m.m[row][2]); }

class LoadedModel {
public:
    explicit LoadedModel(const std::string& text)
    {
        static int counter = 0;
        std::filesystem::path file =
            std::filesystem::temp_directory_path() /
            ("tessaly-demo-model-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".x");
        std::FILE* f = std::fopen(file.string().c_str(), "wb");
        if (f != nullptr) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        result = D3DXLoadMeshHierarchyFromX(file.string().c_str(), D3DXMESH_MANAGED, &device, &allocator, nullptr,
                                            &root, &controller);
        std::filesystem::remove(file);
    }
    ~LoadedModel()
    {
        if (controller != nullptr)
            controller->Release();
        if (root != nullptr)
            D3DXFrameDestroy(root, &allocator);
    }
    LoadedModel(const LoadedModel&) = delete;
    LoadedModel& operator=(const LoadedModel&) = delete;

    // Poses the model `seconds` into track 0's set.
    void Pose(double seconds)
    {
        ASSERT_EQ(controller->SetTrackPosition(0, seconds), S_OK);
        ASSERT_EQ(controller->AdvanceTime(0.0, nullptr), S_OK);
    }

    // The frame's matrix in the world, under `placement`.
    D3DXMATRIX World(const char* name, const D3DXMATRIX& placement) const
    {
        D3DXMATRIX out;
        D3DXMatrixIdentity(&out);
        Find(root, placement, name, out);
        return out;
    }

    fake::Device device;
    RecordingAllocator allocator;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* controller = nullptr;
    HRESULT result = E_FAIL;

private:
    static bool Find(D3DXFRAME* frame, const D3DXMATRIX& parent, const char* name, D3DXMATRIX& out)
    {
        for (; frame != nullptr; frame = frame->pFrameSibling) {
            D3DXMATRIX combined;
            D3DXMatrixMultiply(&combined, &frame->TransformationMatrix, &parent);
            if (frame->Name != nullptr && std::strcmp(frame->Name, name) == 0) {
                out = combined;
                return true;
            }
            if (Find(frame->pFrameFirstChild, combined, name, out))
                return true;
        }
        return false;
    }
};

// Where a point appears from the start pose: tangents of its angles right of and above
// the view's axis, and its distance along the axis (negative: behind the viewer).
struct StartViewPoint {
    float right, up, ahead;
};

inline StartViewPoint SeenFromTheStart(const D3DXVECTOR3& eye, float yawDegrees, float pitchDegrees,
                                       const D3DXVECTOR3& point)
{
    const float yaw = D3DXToRadian(yawDegrees), pitch = D3DXToRadian(pitchDegrees);
    // Pitch below zero looks down.
    D3DXVECTOR3 forward(std::sin(yaw) * std::cos(pitch), std::sin(pitch), std::cos(yaw) * std::cos(pitch));
    D3DXVECTOR3 right(std::cos(yaw), 0.0f, -std::sin(yaw));
    D3DXVECTOR3 up(-std::sin(pitch) * std::sin(yaw), std::cos(pitch), -std::sin(pitch) * std::cos(yaw));
    D3DXVECTOR3 d = point - eye;
    float ahead = D3DXVec3Dot(&d, &forward);
    return {D3DXVec3Dot(&d, &right) / ahead, D3DXVec3Dot(&d, &up) / ahead, ahead};
}
