// What an .x file holds, as D3DXLoadMeshHierarchyFromX would load it: the frame tree with
// the meshes it would make (counts, vertex format, materials) and the animation sets in
// the controller's order. For tools that report on a file without a device.
#pragma once

#include <string>
#include <vector>

#include "platform/com.h"

namespace xfile {

struct MaterialDescription {
    float diffuse[4] = {};  // r, g, b, a
    bool hasTexture = false;
    std::string textureFilename;
};

// A mesh the loader would make a container for (meshes without faces are left out).
struct MeshDescription {
    bool hasName = false;
    std::string name;
    DWORD vertices = 0;
    DWORD faces = 0;
    DWORD fvf = 0;
    bool skinned = false;
    std::size_t bones = 0;
    std::vector<MaterialDescription> materials;
};

struct FrameDescription {
    bool hasName = false;
    std::string name;
    std::vector<MeshDescription> meshes;
    std::vector<FrameDescription> children;
};

struct AnimationDescription {
    std::string name;  // the frame it drives
    unsigned scaleKeys = 0;
    unsigned rotationKeys = 0;
    unsigned translationKeys = 0;
};

struct AnimationSetDescription {
    std::string name;
    double ticksPerSecond = 0;
    double period = 0;
    std::vector<AnimationDescription> animations;
};

struct XFileDescription {
    const char* encoding = "txt";  // "txt", "bin", "tzip" or "bzip"
    int floatBits = 32;
    FrameDescription root;                               // the loader's root frame
    std::vector<AnimationSetDescription> animationSets;  // index 0 is the file's last set
};

// The HRESULTs of D3DXLoadMeshHierarchyFromX for a file it cannot load; `error`
// (optional) gets a one-line reason.
HRESULT DescribeXFile(const char* path, XFileDescription* out, std::string* error);

}  // namespace xfile
