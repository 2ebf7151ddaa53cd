// D3DX math against hand-computed cases: row vectors, left-handed rotations,
// the camera builders and the quaternion conventions the animation code relies on.
#include "platform/d3dx9math.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// An absolute tolerance, suited to the small values used here; tests that need a looser or tighter
// bound pass their own.
constexpr float kTolerance = 1e-5f;
// Radians in one degree, pi / 180, so 90 * kDegree is about 1.5708.
constexpr float kDegree = 0.017453292f;

// Compares all sixteen elements and names a failing one by its row and column counted from one, as
// in the _11 to _44 members.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance = kTolerance)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "element (" << r + 1 << ", " << c + 1 << ")";
}

void ExpectVectorNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance = kTolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// q and -q are the same rotation.
void ExpectSameRotation(const D3DXQUATERNION& actual, const D3DXQUATERNION& expected)
{
    // A negative dot product means the two lie on opposite sides, so expected is negated before
    // the components are compared. For (0, 0, 0, -1) against (0, 0, 0, 1) the dot is -1, and the
    // expected w becomes -1.
    const float sign = D3DXQuaternionDot(&actual, &expected) < 0.0f ? -1.0f : 1.0f;
    EXPECT_NEAR(actual.x, sign * expected.x, kTolerance);
    EXPECT_NEAR(actual.y, sign * expected.y, kTolerance);
    EXPECT_NEAR(actual.z, sign * expected.z, kTolerance);
    EXPECT_NEAR(actual.w, sign * expected.w, kTolerance);
}

// Takes p as a row vector with w = 1 and divides by the resulting w, so translation and projection
// both take effect.
D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

// Turns a quaternion into a matrix, so that quaternion results can be held against the matrix
// builders without caring about the sign of q.
D3DXMATRIX RotationMatrixOf(const D3DXQUATERNION& q)
{
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    return m;
}

TEST(D3dxMatrix, AxisRotationsHaveTheLeftHandedRows)
{
    // At 30 degrees c is about 0.866 and s is 0.5, so a swapped sine and cosine or a wrong sign
    // cannot hide.
    const float a = 30.0f * kDegree, c = std::cos(a), s = std::sin(a);
    D3DXMATRIX m;
    D3DXMatrixRotationX(&m, a);
    ExpectMatrixNear(m, D3DXMATRIX(1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1));
    D3DXMatrixRotationY(&m, a);
    ExpectMatrixNear(m, D3DXMATRIX(c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1));
    D3DXMatrixRotationZ(&m, a);
    ExpectMatrixNear(m, D3DXMATRIX(c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

    // Left-handed, y up: a quarter turn about y takes +x to -z, about x takes +y to +z.
    D3DXMatrixRotationY(&m, 90.0f * kDegree);
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(1, 0, 0), m), D3DXVECTOR3(0, 0, -1));
    D3DXMatrixRotationX(&m, 90.0f * kDegree);
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(0, 1, 0), m), D3DXVECTOR3(0, 0, 1));
}

TEST(D3dxMatrix, RotationAxisMatchesTheAxisRotationsForAnyAxisLength)
{
    // Pairs an axis with the single-axis builder it must agree with. The lengths 1, 3 and 0.5
    // differ on purpose: without normalising the axis, the last two would not give a rotation by
    // the same angle.
    struct Case {
        D3DXVECTOR3 axis;
        D3DXMATRIX* (*builder)(D3DXMATRIX*, float);
    };
    const Case cases[] = {{D3DXVECTOR3(1, 0, 0), D3DXMatrixRotationX},
                          {D3DXVECTOR3(0, 3, 0), D3DXMatrixRotationY},
                          {D3DXVECTOR3(0, 0, 0.5f), D3DXMatrixRotationZ}};
    for (const Case& c : cases) {
        // The angles cover a small turn, a negative one and one past 180 degrees.
        for (float degrees : {10.0f, -75.0f, 199.0f}) {
            D3DXMATRIX fromAxis, expected;
            D3DXMatrixRotationAxis(&fromAxis, &c.axis, degrees * kDegree);
            c.builder(&expected, degrees * kDegree);
            ExpectMatrixNear(fromAxis, expected);
        }
    }
    // A diagonal axis: a third of a turn about (1, 1, 1) cycles the coordinate axes.
    const D3DXVECTOR3 diagonal(1, 1, 1);
    D3DXMATRIX m;
    D3DXMatrixRotationAxis(&m, &diagonal, 120.0f * kDegree);
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(1, 0, 0), m), D3DXVECTOR3(0, 1, 0));
}

TEST(D3dxMatrix, YawPitchRollRollsThenPitchesThenYaws)
{
    const float yaw = 90.0f * kDegree, pitch = 90.0f * kDegree;
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, yaw, pitch, 0.0f);
    // (0, 0, 1) pitched a quarter turn is (0, -1, 0), which the yaw leaves alone.
    // Yawing first would give (1, 0, 0) instead.
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(0, 0, 1), m), D3DXVECTOR3(0, -1, 0));

    // Three unequal angles, none a quarter turn, so a swapped argument or order changes the
    // result. The arguments run yaw, pitch, roll, while the product runs roll, pitch, yaw, because
    // row vectors meet the leftmost matrix first.
    D3DXMATRIX rz, rx, ry;
    D3DXMatrixRotationZ(&rz, 0.4f);
    D3DXMatrixRotationX(&rx, -0.7f);
    D3DXMatrixRotationY(&ry, 2.1f);
    D3DXMatrixRotationYawPitchRoll(&m, 2.1f, -0.7f, 0.4f);
    ExpectMatrixNear(m, rz * rx * ry);
}

TEST(D3dxMatrix, MultiplyAppliesTheLeftMatrixFirst)
{
    D3DXMATRIX t, r;
    D3DXMatrixTranslation(&t, 1, 0, 0);
    D3DXMatrixRotationZ(&r, 90.0f * kDegree);
    // (1, 0, 0) moved to (2, 0, 0), then turned a quarter about z.
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(1, 0, 0), t * r), D3DXVECTOR3(0, 2, 0));
    // The other order turns (1, 0, 0) to (0, 1, 0) first and then moves it to (1, 1, 0).
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(1, 0, 0), r * t), D3DXVECTOR3(1, 1, 0));

    // The output may be one of the inputs.
    D3DXMATRIX product = t;
    // Here the output is also the left operand, so an element written too early would spoil the
    // rows still to be computed.
    D3DXMatrixMultiply(&product, &product, &r);
    ExpectMatrixNear(product, t * r);
}

TEST(D3dxMatrix, InverseUndoesAndSingularMatricesFail)
{
    D3DXMATRIX s, r, t;
    D3DXMatrixScaling(&s, 2, 4, 0.5f);
    const D3DXVECTOR3 axis(1, 2, 3);
    D3DXMatrixRotationAxis(&r, &axis, 0.8f);
    D3DXMatrixTranslation(&t, 5, -6, 7);
    const D3DXMATRIX m = s * r * t;
    D3DXMATRIX inverse, identity;
    float determinant = 0;
    ASSERT_NE(D3DXMatrixInverse(&inverse, &determinant, &m), nullptr);
    // The determinant is the product of the scales, 2 * 4 * 0.5 = 4, since the rotation
    // contributes 1 and the translation nothing.
    EXPECT_NEAR(determinant, 4.0f, 1e-4f);
    D3DXMatrixIdentity(&identity);
    ExpectMatrixNear(m * inverse, identity);
    ExpectMatrixNear(inverse * m, identity);

    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    D3DXMATRIX untouched = identity;
    // The zero y scale makes the determinant 0, so there is no inverse and the call returns null.
    // The output starts as the identity to show that failure leaves it alone, while determinant,
    // still about 4 from the call above, must be overwritten with 0.
    EXPECT_EQ(D3DXMatrixInverse(&untouched, &determinant, &flat), nullptr);
    EXPECT_EQ(determinant, 0.0f);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&untouched));
}

TEST(D3dxMatrix, LookAtBuildsTheViewAxesAndTheTranslationRow)
{
    D3DXMATRIX m;
    const D3DXVECTOR3 up(0, 1, 0);
    // Default axes at (1, 2, 3): the fourth row is (-1, -2, -3, 1).
    const D3DXVECTOR3 eye(1, 2, 3), ahead(1, 2, 4);
    D3DXMatrixLookAtLH(&m, &eye, &ahead, &up);
    ExpectMatrixNear(m, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1));

    // Looking down +x: z = (1, 0, 0), x = up x z = (0, 0, -1), y = z x x = (0, 1, 0).
    const D3DXVECTOR3 origin(0, 0, 0), plusX(4, 0, 0);
    D3DXMatrixLookAtLH(&m, &origin, &plusX, &up);
    // The view axes fill the columns, not the rows: x = (0, 0, -1) reads down the first column and
    // z = (1, 0, 0) down the third.
    ExpectMatrixNear(m, D3DXMATRIX(0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 0, 1));
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(1, 0, 0), m), D3DXVECTOR3(0, 0, 1));

    // The up vector need not be perpendicular to the view direction.
    const D3DXVECTOR3 eye2(0, 0, -20), tiltedUp(0, 1, -1);
    D3DXMatrixLookAtLH(&m, &eye2, &origin, &tiltedUp);
    // up x z is (1, 0, 0) here, and y = z x x comes out as (0, 1, 0), which drops the tilt. The
    // last row holds minus the eye's dot product with each axis, so the eye at z = -20 gives 20.
    ExpectMatrixNear(m, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 20, 1));
}

TEST(D3dxMatrix, PerspectiveFovMapsTheClipPlanesToDepthZeroAndOne)
{
    D3DXMATRIX m;
    D3DXMatrixPerspectiveFovLH(&m, 70.0f * kDegree, 800.0f / 600.0f, 1.0f, 100.0f);
    // h is the cotangent of half the vertical field of view, w is h divided by the aspect ratio,
    // and q is far / (far - near).
    const float h = 1.0f / std::tan(35.0f * kDegree), w = h / (800.0f / 600.0f), q = 100.0f / 99.0f;
    ExpectMatrixNear(m, D3DXMATRIX(w, 0, 0, 0, 0, h, 0, 0, 0, 0, q, 1, 0, 0, -q, 0));
    // Pins h to a literal, so the expected matrix does not rest only on the formula above.
    EXPECT_NEAR(h, 1.4281480f, 1e-5f);
    // At z = 1 the depth is (q - q) / 1 = 0; at z = 100 it is (100q - q) / 100 = 99q / 100 = 1.
    EXPECT_NEAR(TransformPoint(D3DXVECTOR3(0, 0, 1), m).z, 0.0f, kTolerance);
    EXPECT_NEAR(TransformPoint(D3DXVECTOR3(0, 0, 100), m).z, 1.0f, kTolerance);
    // The top edge of the view at distance 10 lands on y = 1 after the divide by w.
    const float top = 10.0f * std::tan(35.0f * kDegree);
    EXPECT_NEAR(TransformPoint(D3DXVECTOR3(0, top, 10), m).y, 1.0f, kTolerance);
}

TEST(D3dxMatrix, TransformationIsScaleThenRotationThenTranslation)
{
    const D3DXVECTOR3 scaling(2, 3, 4), translation(5, 6, 7), axis(0, 0, 1);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationAxis(&rotation, &axis, 90.0f * kDegree);
    D3DXMATRIX m;
    // The arguments are scaling centre, scaling rotation, scaling, rotation centre, rotation and
    // translation; a null leaves that part out.
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, nullptr, &rotation, &translation);
    // (1, 1, 1) scaled to (2, 3, 4), turned to (-3, 2, 4), moved to (2, 8, 11).
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(1, 1, 1), m), D3DXVECTOR3(2, 8, 11));

    // A rotation centre stays where it is.
    const D3DXVECTOR3 centre(1, 1, 0);
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &rotation, nullptr);
    ExpectVectorNear(TransformPoint(centre, m), centre);
    // Seen from the centre, (2, 1, 0) is (1, 0, 0); the quarter turn makes it (0, 1, 0), and
    // adding the centre back gives (1, 2, 0).
    ExpectVectorNear(TransformPoint(D3DXVECTOR3(2, 1, 0), m), D3DXVECTOR3(1, 2, 0));
}

TEST(D3dxMatrix, DecomposeRecoversScaleRotationAndTranslation)
{
    const D3DXVECTOR3 scaling(2, 3, 0.5f), translation(5, -6, 7), axis(1, 2, 3);
    D3DXQUATERNION rotation;
    D3DXQuaternionRotationAxis(&rotation, &axis, 40.0f * kDegree);
    D3DXMATRIX m;
    // Scaling comes before rotation, so the matrix has no shear and can be split back into exactly
    // these three parts.
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, nullptr, &rotation, &translation);

    D3DXVECTOR3 s, t;
    D3DXQUATERNION q;
    ASSERT_EQ(D3DXMatrixDecompose(&s, &q, &t, &m), S_OK);
    ExpectVectorNear(s, scaling);
    ExpectVectorNear(t, translation);
    ExpectSameRotation(q, rotation);

    // A mirror keeps a proper rotation and shows in the scale.
    D3DXMATRIX mirror;
    D3DXMatrixScaling(&mirror, -1, 1, 1);
    ASSERT_EQ(D3DXMatrixDecompose(&s, &q, &t, &mirror), S_OK);
    // The mirror has determinant -1, which no rotation can have; the sign goes to the x scale and
    // the rotation stays the identity.
    ExpectVectorNear(s, D3DXVECTOR3(-1, 1, 1));
    ExpectSameRotation(q, D3DXQUATERNION(0, 0, 0, 1));

    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 1, 0);
    // With a zero z scale the third axis has no direction left to recover a rotation from, so the
    // call reports an error.
    EXPECT_EQ(D3DXMatrixDecompose(&s, &q, &t, &flat), D3DERR_INVALIDCALL);
}

TEST(D3dxVector, NormalizeGivesUnitLengthOrZeroForANearZeroVector)
{
    struct Case {
        D3DXVECTOR3 in, expected;
    };
    // The last two rows bracket the near-zero limit: 1e-20 squares to 1e-40, below the normal
    // float range, and must give zero, while 1e-6 squares to 1e-12 and must still normalise.
    const Case cases[] = {
        {D3DXVECTOR3(3, 4, 0), D3DXVECTOR3(0.6f, 0.8f, 0)},
        {D3DXVECTOR3(0, 0, -0.25f), D3DXVECTOR3(0, 0, -1)},
        {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)},
        {D3DXVECTOR3(1e-20f, 0, 0), D3DXVECTOR3(0, 0, 0)},
        {D3DXVECTOR3(1e-6f, 1e-6f, 0), D3DXVECTOR3(0.70710678f, 0.70710678f, 0)},
    };
    for (const Case& c : cases) {
        // Starts from a value no case expects, so a zero result has to be written by the call.
        D3DXVECTOR3 out(9, 9, 9);
        D3DXVec3Normalize(&out, &c.in);
        ExpectVectorNear(out, c.expected);
        EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z));
    }
}

TEST(D3dxVector, CrossDotLengthAndTheTwoTransforms)
{
    const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), v(1, 2, 3), w(-4, 5, 0.5f);
    D3DXVECTOR3 out;
    // The vector functions return their output pointer, which lets each result be checked in the
    // same expression.
    ExpectVectorNear(*D3DXVec3Cross(&out, &x, &y), D3DXVECTOR3(0, 0, 1));
    // (2*0.5 - 3*5, 3*-4 - 1*0.5, 1*5 - 2*-4)
    ExpectVectorNear(*D3DXVec3Cross(&out, &v, &w), D3DXVECTOR3(-14, -12.5f, 13));
    out = v;
    // out is both an operand and the result: the y component needs the old x of 1, which would
    // already be -14 if results were stored as they were computed.
    ExpectVectorNear(*D3DXVec3Cross(&out, &out, &w), D3DXVECTOR3(-14, -12.5f, 13));
    // 1*-4 + 2*5 + 3*0.5 = 7.5.
    EXPECT_FLOAT_EQ(D3DXVec3Dot(&v, &w), 7.5f);
    EXPECT_FLOAT_EQ(D3DXVec3Length(&v), std::sqrt(14.0f));

    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 10, 20, 30);
    ExpectVectorNear(*D3DXVec3TransformCoord(&out, &v, &m), D3DXVECTOR3(11, 22, 33));
    // A normal is transformed as if w were 0, so the translation row does not move it.
    ExpectVectorNear(*D3DXVec3TransformNormal(&out, &v, &m), v);
    // The coordinate transform divides by the resulting w.
    m = D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2);
    ExpectVectorNear(*D3DXVec3TransformCoord(&out, &v, &m), D3DXVECTOR3(0.5f, 1, 1.5f));
}

TEST(D3dxQuaternion, RotationMatchesTheMatrixBuilders)
{
    // The last axis is not unit length and mixes signs, so both builders must normalise it alike.
    const D3DXVECTOR3 axes[] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 1, 0), D3DXVECTOR3(0, 0, 1),
                                D3DXVECTOR3(-1, 2, 0.5f)};
    for (const D3DXVECTOR3& axis : axes) {
        // Near 180 degrees the matrix trace is close to -1 and w is only about 0.009, so the way
        // back has to start from the largest diagonal element instead of from w.
        for (float degrees : {25.0f, -120.0f, 179.0f}) {
            D3DXQUATERNION q;
            D3DXMATRIX expected;
            D3DXQuaternionRotationAxis(&q, &axis, degrees * kDegree);
            D3DXMatrixRotationAxis(&expected, &axis, degrees * kDegree);
            ExpectMatrixNear(RotationMatrixOf(q), expected);
            // ...and back: every branch of the matrix-to-quaternion extraction.
            D3DXQUATERNION back;
            D3DXQuaternionRotationMatrix(&back, &expected);
            ExpectSameRotation(back, q);
        }
    }
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, &axes[2], 90.0f * kDegree);
    // A quaternion holds the half angle: 90 degrees about z gives z = sin 45 and w = cos 45, both
    // about 0.7071.
    ExpectSameRotation(q, D3DXQUATERNION(0, 0, 0.70710678f, 0.70710678f));

    D3DXMATRIX ypr;
    D3DXQuaternionRotationYawPitchRoll(&q, 0.3f, -1.1f, 2.0f);
    D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -1.1f, 2.0f);
    ExpectMatrixNear(RotationMatrixOf(q), ypr);
}

TEST(D3dxQuaternion, MultiplyIsTheFirstRotationThenTheSecond)
{
    const D3DXVECTOR3 axisA(1, 0, 0), axisB(0, 1, 1);
    D3DXQUATERNION a, b, ab;
    D3DXQuaternionRotationAxis(&a, &axisA, 0.7f);
    D3DXQuaternionRotationAxis(&b, &axisB, -1.3f);
    D3DXQuaternionMultiply(&ab, &a, &b);
    // The product reads in the same order as the matrices, a and then b, the reverse of the usual
    // Hamilton product notation. The two axes are not parallel, so the order matters.
    ExpectMatrixNear(RotationMatrixOf(ab), RotationMatrixOf(a) * RotationMatrixOf(b));

    D3DXQUATERNION inverse, identity;
    D3DXQuaternionConjugate(&inverse, &a);
    // Conjugating only flips three signs, so exact equality holds; for a unit quaternion the
    // conjugate is also the inverse.
    EXPECT_EQ(inverse, D3DXQUATERNION(-a.x, -a.y, -a.z, a.w));
    D3DXQuaternionMultiply(&identity, &a, &inverse);
    ExpectSameRotation(identity, D3DXQUATERNION(0, 0, 0, 1));
}

TEST(D3dxQuaternion, SlerpFollowsTheShortArcAtConstantSpeed)
{
    const D3DXVECTOR3 z(0, 0, 1);
    D3DXQUATERNION identity, quarter, expected, out;
    D3DXQuaternionIdentity(&identity);
    D3DXQuaternionRotationAxis(&quarter, &z, 90.0f * kDegree);
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f}) {
        D3DXQuaternionSlerp(&out, &identity, &quarter, t);
        // Constant speed means the angle grows in step with t: t = 0.25 must give 22.5 degrees.
        D3DXQuaternionRotationAxis(&expected, &z, t * 90.0f * kDegree);
        ExpectSameRotation(out, expected);
        EXPECT_NEAR(D3DXQuaternionLength(&out), 1.0f, kTolerance);
    }
    // The same end rotation written as -q still takes the 45-degree way, not 315.
    const D3DXQUATERNION negated(-quarter.x, -quarter.y, -quarter.z, -quarter.w);
    D3DXQuaternionSlerp(&out, &identity, &negated, 0.5f);
    D3DXQuaternionRotationAxis(&expected, &z, 45.0f * kDegree);
    ExpectSameRotation(out, expected);
    // Nearly equal keys interpolate without dividing by a vanishing sine.
    D3DXQuaternionRotationAxis(&expected, &z, 1e-4f);
    D3DXQuaternionSlerp(&out, &identity, &expected, 0.5f);
    EXPECT_TRUE(std::isfinite(out.x) && std::isfinite(out.w));
    // Half of the 1e-4 turn is 5e-5, and the quaternion stores the sine of half of that, 2.5e-5.
    // The usual tolerance of 1e-5 would be too coarse for so small a value.
    EXPECT_NEAR(out.z, std::sin(0.25e-4f), 1e-7f);
}

TEST(D3dxQuaternion, NormalizeScalesToUnitLengthAndLeavesZeroAlone)
{
    D3DXQUATERNION out;
    const D3DXQUATERNION q(0, 0, 3, 4);
    D3DXQuaternionNormalize(&out, &q);
    // The length is exactly 5, from 3 and 4, so the result is compared exactly.
    EXPECT_EQ(out, D3DXQUATERNION(0, 0, 0.6f, 0.8f));
    const D3DXQUATERNION zero(0, 0, 0, 0);
    D3DXQuaternionNormalize(&out, &zero);
    // A zero quaternion has no direction to scale, and dividing by its length would give NaN; it
    // must come back as zero.
    EXPECT_EQ(out, zero);
}

}  // namespace
