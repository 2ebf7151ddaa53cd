#include "model/animated_model.h"

#include "model/hierarchy_allocator.h"

AnimatedModel::AnimatedModel() { D3DXMatrixIdentity(&worldMatrix); }

AnimatedModel::~AnimatedModel() { Unload(); }

bool AnimatedModel::RegisterProvider(DWORD, TextureProvider, void*) { return false; }
bool AnimatedModel::RegisterProvider(DWORD, EffectProvider, void*) { return false; }
bool AnimatedModel::RegisterProvider(DWORD, AttributeIdProvider, void*) { return false; }
bool AnimatedModel::RegisterProvider(DWORD, CallbackKeyProvider, void*) { return false; }
bool AnimatedModel::RegisterProvider(DWORD, std::nullptr_t, void*) { return false; }
HRESULT AnimatedModel::Load(const char*, DWORD, IDirect3DDevice9*, bool) { return E_NOTIMPL; }
void AnimatedModel::Unload() {}
HRESULT AnimatedModel::EnsureControllerCapacity(UINT, UINT, UINT, UINT, UINT) { return E_NOTIMPL; }
ID3DXAnimationController* AnimatedModel::DetachController() { return nullptr; }
void AnimatedModel::SetController(ID3DXAnimationController*, bool) {}
void AnimatedModel::SetWorldMatrix(const D3DXMATRIX*, bool) {}
void AnimatedModel::ResetTime(bool) {}
void AnimatedModel::AdvanceTime(double, bool, ID3DXAnimationCallbackHandler*) {}
void AnimatedModel::DrawAllGroups() {}
void AnimatedModel::DrawGroup(LONG) {}
void AnimatedModel::UpdateFrameMatrices(ModelFrame*, const D3DXMATRIX*) {}
void AnimatedModel::DrawFrame(ModelFrame*, LONG) {}
HRESULT AnimatedModel::RebuildSetsWithCallbackKeys() { return E_NOTIMPL; }
HRESULT AnimatedModel::ConvertAnimationSets() { return E_NOTIMPL; }
void AnimatedModel::ReleaseAllCallbackData() {}
