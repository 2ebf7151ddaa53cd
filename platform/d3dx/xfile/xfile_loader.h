// The hierarchy loader with what tools want beside the D3DX result: the file as read,
// and a one-line reason when it fails.
#pragma once

#include <string>

#include "platform/d3dx9anim.h"
#include "platform/d3dx/xfile/xfile_data.h"
#include "platform/d3dx/xfile/xfile_model.h"

namespace xfile {

// D3DXLoadMeshHierarchyFromXA; `readData` (optional) keeps the generic tree, `error`
// (optional) gets the reason of a failure.
HRESULT LoadMeshHierarchy(const char* filename, DWORD meshOptions, IDirect3DDevice9* device,
                          ID3DXAllocateHierarchy* allocator, D3DXFRAME** frameHierarchy,
                          ID3DXAnimationController** animController, XFileData* readData, std::string* error);

// One animation set of the file as the loader makes it (looping, no callback keys).
HRESULT MakeAnimationSet(const AnimationSetData& data, double ticksPerSecond, ID3DXKeyframedAnimationSet** out);

}  // namespace xfile
