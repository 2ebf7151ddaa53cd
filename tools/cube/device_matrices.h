// The few matrices a program drawing through the device alone needs, without D3DX:
// the cube tool and the device benchmark build their transforms from these.
#pragma once

#include <cmath>

#include "platform/d3d9.h"

namespace device_matrices {

inline D3DMATRIX Identity()
{
    D3DMATRIX m = {};
    m._11 = m._22 = m._33 = m._44 = 1;
    return m;
}

inline D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b)
{
    D3DMATRIX r = {};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}

inline D3DMATRIX RotationY(float angle)
{
    D3DMATRIX r = {};
    r._11 = std::cos(angle);
    r._13 = -std::sin(angle);
    r._22 = 1;
    r._31 = std::sin(angle);
    r._33 = std::cos(angle);
    r._44 = 1;
    return r;
}

inline D3DMATRIX RotationX(float angle)
{
    D3DMATRIX r = {};
    r._11 = 1;
    r._22 = std::cos(angle);
    r._23 = std::sin(angle);
    r._32 = -std::sin(angle);
    r._33 = std::cos(angle);
    r._44 = 1;
    return r;
}

// Left-handed perspective, depth 0..1 between the planes; `scale` is the vertical
// focal scale, 1 / tan(fovY / 2), given directly where a caller wants an exact value.
inline D3DMATRIX PerspectiveScaled(float scale, float aspect, float zn, float zf)
{
    D3DMATRIX p = {};
    p._11 = scale / aspect;
    p._22 = scale;
    p._33 = zf / (zf - zn);
    p._34 = 1;
    p._43 = -zn * zf / (zf - zn);
    return p;
}

inline D3DMATRIX Perspective(float fovY, float aspect, float zn, float zf)
{
    return PerspectiveScaled(1.0f / std::tan(fovY / 2), aspect, zn, zf);
}

}  // namespace device_matrices
