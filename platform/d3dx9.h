// D3DX: everything the viewer uses of the Direct3D extension library.
#pragma once

#include "platform/d3dx9anim.h"
#include "platform/d3dx9math.h"
#include "platform/d3dx9mesh.h"
#include "platform/d3dx9tex.h"
