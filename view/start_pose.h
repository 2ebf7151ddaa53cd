// Where the viewer stands and looks when a world has just been opened.
#pragma once

#include "platform/d3dx9math.h"

inline const D3DXVECTOR3 kStartPosition(10.8373f, 0.469376f, 39.0946f);
constexpr float kStartPitch = -4.3333f;
constexpr float kStartYaw = 199.0f;
constexpr float kStartFieldOfView = 70.0f;
constexpr float kNearPlane = 1.01f;
constexpr float kFarPlane = 5000.0f;
