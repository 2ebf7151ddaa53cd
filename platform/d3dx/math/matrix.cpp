// D3DX matrix builders and operations: 4 x 4 floats stored row by row, used with
// row vectors (p * M), translation in the fourth row, left-handed space.
#include "platform/d3dx9math.h"

#include <cmath>

// Builds, combines, inverts and takes apart 4 x 4 matrices. Most builders start from
// D3DXMatrixIdentity and overwrite only the entries they need, then return the caller's out
// pointer so calls can nest. Products, including both operators, go through D3DXMatrixMultiply,
// where the left factor acts first. Inverse and determinant share ComputeCofactors, while
// D3DXMatrixTransformation chains the small builders and D3DXMatrixDecompose splits a scale,
// rotation and translation product again. No state is kept between calls.
static D3DXMATRIX MakeIdentity()
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX::D3DXMATRIX(float m11, float m12, float m13, float m14, float m21, float m22, float m23, float m24,
                       float m31, float m32, float m33, float m34, float m41, float m42, float m43, float m44)
{
    _11 = m11;
    _12 = m12;
    _13 = m13;
    _14 = m14;
    _21 = m21;
    _22 = m22;
    _23 = m23;
    _24 = m24;
    _31 = m31;
    _32 = m32;
    _33 = m33;
    _34 = m34;
    _41 = m41;
    _42 = m42;
    _43 = m43;
    _44 = m44;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& other) const
{
    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, this, &other);
    return product;
}

// Passes this as both output and left input, which works only because D3DXMatrixMultiply finishes
// its product before writing out.
D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& other)
{
    D3DXMatrixMultiply(this, this, &other);
    return *this;
}

// Exact comparison without tolerance: 0.0 equals -0.0, and a matrix holding a NaN is unequal even
// to itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& other) const
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != other.m[r][c])
                return false;
    return true;
}

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = r == c ? 1.0f : 0.0f;
    return out;
}

// Inherits the exact comparison, so a product that should cancel out but carries rounding error is
// not reported as identity.
bool D3DXMatrixIsIdentity(const D3DXMATRIX* m) { return *m == MakeIdentity(); }

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b)
{
    // Into a temporary: `out` may alias either input.
    D3DXMATRIX product;
    // Order matters: translating x by 1 and then scaling by 2 gives _41 = 2, while scaling first
    // leaves _41 = 1.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            product.m[r][c] =
                a->m[r][0] * b->m[0][c] + a->m[r][1] * b->m[1][c] + a->m[r][2] * b->m[2][c] + a->m[r][3] * b->m[3][c];
    *out = product;
    return out;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* out, const D3DXMATRIX* m)
{
    // The temporary lets out and m be the same matrix; transposing in place would overwrite
    // entries still to be read.
    D3DXMATRIX t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.m[r][c] = m->m[c][r];
    *out = t;
    return out;
}

// Cofactors of the whole matrix, from the 2 x 2 minors of its upper and lower row
// pairs (Laplace expansion); both the inverse and the determinant need them.
struct Cofactors {
    // Not yet divided by the determinant; D3DXMatrixInverse does that.
    float c[4][4];
    float determinant;
};

static Cofactors ComputeCofactors(const D3DXMATRIX& m)
{
    // a0 to a5 are the minors of rows 1 and 2 for column pairs 12, 13, 14, 23, 24 and 34; b0 to b5
    // are the same for rows 3 and 4. Indices that add up to 5 cover complementary columns.
    const float a0 = m._11 * m._22 - m._12 * m._21;
    const float a1 = m._11 * m._23 - m._13 * m._21;
    const float a2 = m._11 * m._24 - m._14 * m._21;
    const float a3 = m._12 * m._23 - m._13 * m._22;
    const float a4 = m._12 * m._24 - m._14 * m._22;
    const float a5 = m._13 * m._24 - m._14 * m._23;
    const float b0 = m._31 * m._42 - m._32 * m._41;
    const float b1 = m._31 * m._43 - m._33 * m._41;
    const float b2 = m._31 * m._44 - m._34 * m._41;
    const float b3 = m._32 * m._43 - m._33 * m._42;
    const float b4 = m._32 * m._44 - m._34 * m._42;
    const float b5 = m._33 * m._44 - m._34 * m._43;

    Cofactors k;
    // Each upper minor meets the lower minor of the two remaining columns. For a diagonal of 2, 3,
    // 4, 1, a0 = 6 and b5 = 4 give 24; c[0][0] is then 3 * 4 = 12, and 12 / 24 is the expected
    // 1/2.
    k.determinant = a0 * b5 - a1 * b4 + a2 * b3 + a3 * b2 - a4 * b1 + a5 * b0;
    // Adjugate entries, already transposed (k.c[r][c] is the cofactor of m[c][r]).
    k.c[0][0] = +m._22 * b5 - m._23 * b4 + m._24 * b3;
    k.c[0][1] = -m._12 * b5 + m._13 * b4 - m._14 * b3;
    k.c[0][2] = +m._42 * a5 - m._43 * a4 + m._44 * a3;
    k.c[0][3] = -m._32 * a5 + m._33 * a4 - m._34 * a3;
    k.c[1][0] = -m._21 * b5 + m._23 * b2 - m._24 * b1;
    k.c[1][1] = +m._11 * b5 - m._13 * b2 + m._14 * b1;
    k.c[1][2] = -m._41 * a5 + m._43 * a2 - m._44 * a1;
    k.c[1][3] = +m._31 * a5 - m._33 * a2 + m._34 * a1;
    k.c[2][0] = +m._21 * b4 - m._22 * b2 + m._24 * b0;
    k.c[2][1] = -m._11 * b4 + m._12 * b2 - m._14 * b0;
    k.c[2][2] = +m._41 * a4 - m._42 * a2 + m._44 * a0;
    k.c[2][3] = -m._31 * a4 + m._32 * a2 - m._34 * a0;
    k.c[3][0] = -m._21 * b3 + m._22 * b1 - m._23 * b0;
    k.c[3][1] = +m._11 * b3 - m._12 * b1 + m._13 * b0;
    k.c[3][2] = -m._41 * a3 + m._42 * a1 - m._43 * a0;
    k.c[3][3] = +m._31 * a3 - m._32 * a1 + m._33 * a0;
    return k;
}

float D3DXMatrixDeterminant(const D3DXMATRIX* m) { return ComputeCofactors(*m).determinant; }

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, float* determinant, const D3DXMATRIX* m)
{
    // All cofactors are taken before out is written, so out may be the same matrix as m.
    const Cofactors k = ComputeCofactors(*m);
    // Stored before the singularity test, so the caller receives the value even when the function
    // returns null.
    if (determinant != nullptr)
        *determinant = k.determinant;
    // Only an exact zero, infinity or NaN is rejected, and out is then left untouched. A tiny
    // nonzero determinant still goes through.
    if (k.determinant == 0.0f || !std::isfinite(k.determinant))
        return nullptr;
    const float scale = 1.0f / k.determinant;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out->m[r][c] = k.c[r][c] * scale;
    return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, float x, float y, float z)
{
    // Identity comes first because it resets all sixteen entries; the fourth row is then added to
    // a point with w = 1 and ignored for a direction with w = 0.
    D3DXMatrixIdentity(out);
    out->_41 = x;
    out->_42 = y;
    out->_43 = z;
    return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, float sx, float sy, float sz)
{
    D3DXMatrixIdentity(out);
    out->_11 = sx;
    out->_22 = sy;
    out->_33 = sz;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, float angle)
{
    // Row 2 is where the y axis lands, so a positive quarter turn takes +y to +z.
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_22 = c;
    out->_23 = s;
    out->_32 = -s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, float angle)
{
    // The signs sit opposite to the X and Z builders because a positive quarter turn takes +z to
    // +x, and so +x to -z.
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_13 = -s;
    out->_31 = s;
    out->_33 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, float angle)
{
    // A positive quarter turn takes +x to +y.
    const float c = std::cos(angle), s = std::sin(angle);
    D3DXMatrixIdentity(out);
    out->_11 = c;
    out->_12 = s;
    out->_21 = -s;
    out->_22 = c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, float angle)
{
    D3DXVECTOR3 n;
    // The formula holds only for a unit axis, so the caller's axis may have any nonzero length.
    D3DXVec3Normalize(&n, axis);
    const float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    D3DXMatrixIdentity(out);
    // Rodrigues' formula, transposed for row vectors so that (1, 0, 0) gives RotationX.
    out->_11 = t * n.x * n.x + c;
    out->_12 = t * n.x * n.y + s * n.z;
    out->_13 = t * n.x * n.z - s * n.y;
    out->_21 = t * n.x * n.y - s * n.z;
    out->_22 = t * n.y * n.y + c;
    out->_23 = t * n.y * n.z + s * n.x;
    out->_31 = t * n.x * n.z + s * n.y;
    out->_32 = t * n.y * n.z - s * n.x;
    out->_33 = t * n.z * n.z + c;
    return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, float yaw, float pitch, float roll)
{
    // Roll about z first, then pitch about x, then yaw about y.
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, roll);
    D3DXMatrixRotationX(&rx, pitch);
    D3DXMatrixRotationY(&ry, yaw);
    // out holds the roll and pitch product before serving as an input of the next multiply.
    D3DXMatrixMultiply(out, &rz, &rx);
    D3DXMatrixMultiply(out, out, &ry);
    return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q)
{
    // Expects a unit quaternion; other lengths give a matrix that is not a pure rotation. For
    // (sin(a/2), 0, 0, cos(a/2)), _23 becomes 2 sin(a/2) cos(a/2) = sin(a), as in
    // D3DXMatrixRotationX.
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

// Builds the world-to-view matrix. The camera axes fill the columns, which inverts their rotation,
// and the negated dot products move eye to the origin. With eye (0, 0, -5) looking at the origin,
// _43 is 5, so the origin lands 5 units ahead.
D3DXMATRIX* D3DXMatrixLookAtLH(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at, const D3DXVECTOR3* up)
{
    // eye and at must differ, and up must not be parallel to the line between them, or the axes
    // are undefined.
    D3DXVECTOR3 z = *at - *eye;
    D3DXVec3Normalize(&z, &z);
    D3DXVECTOR3 x;
    // Operand order sets the handedness: up (0, 1, 0) crossed with z (0, 0, 1) gives x (1, 0, 0).
    D3DXVec3Cross(&x, up, &z);
    D3DXVec3Normalize(&x, &x);
    D3DXVECTOR3 y;
    // Already unit length, since z and x are perpendicular unit vectors. It replaces up, which
    // therefore need only be roughly upright.
    D3DXVec3Cross(&y, &z, &x);
    *out = D3DXMATRIX(x.x, y.x, z.x, 0.0f, x.y, y.y, z.y, 0.0f, x.z, y.z, z.z, 0.0f, -D3DXVec3Dot(&x, eye),
                      -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1.0f);
    return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovLH(D3DXMATRIX* out, float fovY, float aspect, float zNear, float zFar)
{
    // A 90 degree fovY gives h = 1, and an aspect of 2 then halves w to 0.5.
    const float h = 1.0f / std::tan(fovY * 0.5f);
    const float w = h / aspect;
    // Maps view depth to 0..1 after the divide by w, which _34 = 1 sets to view z. With zNear 1
    // and zFar 101, q is 1.01: depth 1 gives 0, and depth 101 gives (102.01 - 1.01) / 101 = 1. The
    // planes must differ.
    const float q = zFar / (zFar - zNear);
    *out = D3DXMATRIX(w, 0.0f, 0.0f, 0.0f, 0.0f, h, 0.0f, 0.0f, 0.0f, 0.0f, q, 1.0f, 0.0f, 0.0f, -zNear * q, 0.0f);
    return out;
}

static D3DXMATRIX TranslationOf(const D3DXVECTOR3& v, float sign)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, sign * v.x, sign * v.y, sign * v.z);
    return m;
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scalingCenter,
                                     const D3DXQUATERNION* scalingRotation, const D3DXVECTOR3* scaling,
                                     const D3DXVECTOR3* rotationCenter, const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation)
{
    // M = Tsc^-1 * Rsr^-1 * S * Rsr * Tsc * Trc^-1 * R * Trc * T; absent parts are identity.
    D3DXMATRIX m = MakeIdentity();
    // Without scaling, scalingCenter and scalingRotation are ignored.
    if (scaling != nullptr) {
        D3DXMATRIX s, sr = MakeIdentity(), srInverse = MakeIdentity();
        D3DXMatrixScaling(&s, scaling->x, scaling->y, scaling->z);
        if (scalingRotation != nullptr) {
            D3DXMatrixRotationQuaternion(&sr, scalingRotation);
            // The transpose of a rotation is its inverse, which relies on scalingRotation being a
            // unit quaternion.
            D3DXMatrixTranspose(&srInverse, &sr);
        }
        // Plain assignment is enough because m is still the identity.
        if (scalingCenter != nullptr)
            m = TranslationOf(*scalingCenter, -1.0f);
        // Scales along axes turned by scalingRotation; without one, both factors are identity and
        // only s remains.
        m = m * srInverse * s * sr;
        if (scalingCenter != nullptr)
            m *= TranslationOf(*scalingCenter, 1.0f);
    }
    if (rotation != nullptr) {
        D3DXMATRIX r;
        D3DXMatrixRotationQuaternion(&r, rotation);
        // Moves the centre to the origin and back around the turn. With centre (1, 0, 0) and a
        // half turn about z, (2, 0, 0) goes to (1, 0, 0), then (-1, 0, 0), then (0, 0, 0).
        if (rotationCenter != nullptr)
            m *= TranslationOf(*rotationCenter, -1.0f);
        m *= r;
        if (rotationCenter != nullptr)
            m *= TranslationOf(*rotationCenter, 1.0f);
    }
    // Applied last, so the offset is neither scaled nor rotated.
    if (translation != nullptr)
        m *= TranslationOf(*translation, 1.0f);
    *out = m;
    return out;
}

// Expects m to be scale, then rotation, then translation; shear is not detected. The outputs are
// written only after the checks pass.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation, const D3DXMATRIX* m)
{
    if (scale == nullptr || rotation == nullptr || translation == nullptr || m == nullptr)
        return D3DERR_INVALIDCALL;
    D3DXVECTOR3 rows[3] = {D3DXVECTOR3(m->_11, m->_12, m->_13), D3DXVECTOR3(m->_21, m->_22, m->_23),
                           D3DXVECTOR3(m->_31, m->_32, m->_33)};
    // Scaling ahead of a rotation multiplies each rotation row by one factor, so row lengths
    // recover the magnitudes but not the signs.
    D3DXVECTOR3 s(D3DXVec3Length(&rows[0]), D3DXVec3Length(&rows[1]), D3DXVec3Length(&rows[2]));
    if (s.x == 0.0f || s.y == 0.0f || s.z == 0.0f)
        return D3DERR_INVALIDCALL;
    // A mirroring matrix has no rotation quaternion; carry the reflection in the x scale.
    D3DXVECTOR3 cross;
    // The triple product has the sign of the 3 x 3 determinant, negative for a mirror. A diagonal
    // of 2, -3, 4 yields scale (-2, 3, 4) and a half turn about z, which multiply back to the same
    // matrix.
    D3DXVec3Cross(&cross, &rows[0], &rows[1]);
    if (D3DXVec3Dot(&cross, &rows[2]) < 0.0f)
        s.x = -s.x;
    D3DXMATRIX r = MakeIdentity();
    // Copied after the sign change, so dividing also flips the first row and leaves r a proper
    // rotation.
    const float sv[3] = {s.x, s.y, s.z};
    for (int i = 0; i < 3; ++i) {
        r.m[i][0] = rows[i].x / sv[i];
        r.m[i][1] = rows[i].y / sv[i];
        r.m[i][2] = rows[i].z / sv[i];
    }
    // The conversion reads r as a pure rotation, so the scale must be divided out first.
    D3DXQuaternionRotationMatrix(rotation, &r);
    *scale = s;
    *translation = D3DXVECTOR3(m->_41, m->_42, m->_43);
    return S_OK;
}
