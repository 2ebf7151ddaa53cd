// Per-vertex lighting against a CPU evaluation of the Direct3D 9 lighting
// equations. Each sample is a small quad centred on one pixel; the pixel
// centre lies halfway along the quad's diagonal, so its colour is the mean of
// the two diagonal corners' lit colours, which the CPU computes exactly.
#include <algorithm>
#include <cmath>

#include "tests/d3d9/d3d9_fixture.h"

using namespace d3d9test;

namespace {

// Draws small lit quads through the fixed-function pipeline and compares one pixel of each with
// the same lighting worked out on the CPU. A test fills a Scene and hands it to Check, which sets
// up the device from it, draws all the quads in one frame, then calls Light for two corners per
// sample. The camera offset appears both in the view matrix and in the CPU code, so the two must
// change together. The later tests skip that model and compare pixels with values fixed by hand.
struct Vec3 {
    float x, y, z;
};
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
Vec3 Normalize(Vec3 a) { return a * (1.0f / Length(a)); }

struct Rgb {
    float r, g, b;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, Rgb b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }
Rgb FromValue(const D3DCOLORVALUE& c) { return {c.r, c.g, c.b}; }
Rgb Clamp(Rgb c) { return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f)}; }

// The field order and the 24-byte size must match D3DFVF_XYZ | D3DFVF_NORMAL: position first, then
// normal, with no padding.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
};

// View: the camera one unit behind the origin (a translation), so that lights
// must be moved into camera space.
D3DMATRIX View()
{
    D3DMATRIX m = Identity();
    // Direct3D multiplies row vectors, so the fourth row holds the translation: world z 1 becomes
    // camera z 2. Light and Check both add the same 1 by hand and must follow any change here.
    m._43 = 1.0f;
    return m;
}

// Orthographic: x and y unchanged, camera z 0..10 onto depth 0..1.
D3DMATRIX Projection()
{
    D3DMATRIX m = Identity();
    // _34 stays 0 and _44 stays 1, so w is 1 and no perspective divide bends the interpolation;
    // camera z 2 lands at depth 0.2.
    m._33 = 0.1f;
    return m;
}

struct Scene {
    D3DLIGHT9 light;
    D3DMATERIAL9 material;
    D3DCOLOR ambient;
};

// The documented equation for one light, local viewer, specular on; P and N in camera space.
void Light(const Scene& s, Vec3 P, Vec3 N, Rgb* colour0, Rgb* colour1)
{
    const D3DLIGHT9& l = s.light;
    const Vec3 lightPos = Vec3{l.Position.x, l.Position.y, l.Position.z + 1.0f};  // through View()
    // View() only translates, so the direction needs no transform. A point light leaves Direction
    // at zero, which cannot be normalised; dir is therefore read only in the directional and spot
    // branches.
    const Vec3 dir = Normalize(Vec3{l.Direction.x, l.Direction.y, l.Direction.z});
    Vec3 L;
    float atten = 1.0f;
    if (l.Type == D3DLIGHT_DIRECTIONAL) {
        L = dir * -1.0f;
    } else {
        const float d = Length(lightPos - P);
        L = (lightPos - P) * (1.0f / d);
        // Beyond Range the light adds nothing, with no fade. The factor can exceed 1: with 0.4,
        // 0.3 and 0.2 at d = 1 it is 1 / 0.9, about 1.11, and the clamp at the end limits the
        // colour.
        atten = d > l.Range ? 0.0f : 1.0f / (l.Attenuation0 + l.Attenuation1 * d + l.Attenuation2 * d * d);
        if (l.Type == D3DLIGHT_SPOT) {
            const float rho = Dot(dir * -1.0f, L);
            // Theta and Phi are full cone angles, so half of each is compared with rho, where a
            // larger cosine means closer to the axis. With Theta 0.5 and Phi 1.2 the limits are
            // about 0.969 and 0.825; rho 0.897 is halfway, and a Falloff of 2 gives 0.5 squared,
            // or 0.25.
            const float cosTheta = std::cos(l.Theta / 2), cosPhi = std::cos(l.Phi / 2);
            float spot = 1.0f;
            if (rho <= cosPhi)
                spot = 0.0f;
            else if (rho <= cosTheta)
                spot = std::pow((rho - cosPhi) / (cosTheta - cosPhi), l.Falloff);
            // The cone dims the light's ambient term too, not just diffuse and specular.
            atten *= spot;
        }
    }
    const float NdotL = std::max(0.0f, Dot(N, L));
    const Vec3 H = Normalize(Normalize(P * -1.0f) + L);
    const float NdotH = std::max(0.0f, Dot(N, H));
    const Rgb global = {((s.ambient >> 16) & 0xFF) / 255.0f, ((s.ambient >> 8) & 0xFF) / 255.0f,
                        (s.ambient & 0xFF) / 255.0f};
    const D3DMATERIAL9& m = s.material;
    // Global ambient stays outside atten, so a vertex out of range or outside the cone still
    // receives it.
    const Rgb ambient = FromValue(m.Ambient) * (global + FromValue(l.Ambient) * atten);
    const Rgb diffuse = FromValue(m.Diffuse) * FromValue(l.Diffuse) * (NdotL * atten);
    // A surface turned away from the light gets no highlight, even where N and H still have a
    // positive product.
    const Rgb specular = NdotL > 0.0f
                             ? FromValue(m.Specular) * FromValue(l.Specular) * (std::pow(NdotH, m.Power) * atten)
                             : Rgb{0, 0, 0};
    *colour0 = Clamp(FromValue(m.Emissive) + ambient + diffuse);
    *colour1 = Clamp(specular);
}

D3DMATERIAL9 Material()
{
    D3DMATERIAL9 m = {};
    m.Diffuse = {0.9f, 0.8f, 0.7f, 1.0f};
    m.Ambient = {0.5f, 0.6f, 0.7f, 1.0f};
    m.Specular = {0.6f, 0.5f, 0.4f, 1.0f};
    m.Emissive = {0.05f, 0.0f, 0.02f, 1.0f};
    m.Power = 12.0f;
    return m;
}

// Position, direction, range, attenuation and cone stay zero, and the caller must set those its
// type uses. A positional light with Range 0 would reach nothing, and three zero attenuation
// factors would make Light divide by zero.
D3DLIGHT9 BaseLight(D3DLIGHTTYPE type)
{
    D3DLIGHT9 l = {};
    l.Type = type;
    l.Diffuse = {0.8f, 0.7f, 0.5f, 1.0f};
    l.Specular = {1.0f, 0.9f, 0.8f, 1.0f};
    l.Ambient = {0.1f, 0.2f, 0.1f, 1.0f};
    return l;
}

// The normal may have any nonzero length, since Check normalises it. Two samples need at least 2
// pixels between them in x or y: a quad reaches 1.5 pixels from its centre and could otherwise
// cover the other's pixel.
struct Sample {
    int px, py;
    Vec3 normal;
};

class LightingTest : public DeviceTest {
protected:
    // Draws every sample's quad lit by `setup`, then checks each sample pixel.
    void Check(const Scene& setup, const std::vector<Sample>& samples)
    {
        const D3DMATRIX identity = Identity(), view = View(), projection = Projection();
        device_->SetTransform(D3DTS_WORLD, &identity);
        device_->SetTransform(D3DTS_VIEW, &view);
        device_->SetTransform(D3DTS_PROJECTION, &projection);
        device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device_->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
        device_->SetRenderState(D3DRS_AMBIENT, setup.ambient);
        device_->SetMaterial(&setup.material);
        device_->SetLight(0, &setup.light);
        device_->LightEnable(0, TRUE);
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);

        const float half = 1.5f * 2.0f / kSize;  // 1.5 pixels
        const float z = 1.0f;                    // camera z 2
        std::vector<Vertex> vertices;
        for (const Sample& s : samples) {
            // Direct3D 9 puts pixel centres at whole screen coordinates, so no half-pixel shift is
            // needed: pixel 32 of 64 maps to 0. y is negated because clip space points up while
            // rows count down.
            const float cx = 2.0f * s.px / kSize - 1.0f, cy = 1.0f - 2.0f * s.py / kSize;
            const Vec3 n = Normalize(s.normal);
            const Vertex corners[4] = {{cx - half, cy + half, z, n.x, n.y, n.z},
                                       {cx + half, cy + half, z, n.x, n.y, n.z},
                                       {cx + half, cy - half, z, n.x, n.y, n.z},
                                       {cx - half, cy - half, z, n.x, n.y, n.z}};
            // Both triangles share the edge from corner 0 to corner 2. The sample pixel lies on
            // it, so the other two corners have no influence there; the CPU side must evaluate
            // these same two corners.
            for (int i : {0, 1, 2, 0, 2, 3})
                vertices.push_back(corners[i]);
        }
        const Image image = Frame([&] {
            ASSERT_EQ(device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(vertices.size() / 3),
                                               vertices.data(), sizeof(Vertex)),
                      D3D_OK);
        });
        for (const Sample& s : samples) {
            const float cx = 2.0f * s.px / kSize - 1.0f, cy = 1.0f - 2.0f * s.py / kSize;
            const Vec3 n = Normalize(s.normal);
            Rgb a0, a1, b0, b1;
            Light(setup, Vec3{cx - half, cy + half, z + 1.0f}, n, &a0, &a1);
            Light(setup, Vec3{cx + half, cy - half, z + 1.0f}, n, &b0, &b1);
            // The device interpolates the two colours separately and adds specular per pixel, so
            // each is averaged first and the sum clamped last: 0.8 and 0.5 show as 1.0.
            const Rgb expected = Clamp((a0 + b0) * 0.5f + (a1 + b1) * 0.5f);
            const BYTE* p = image.At(static_cast<UINT>(s.px), static_cast<UINT>(s.py));
            EXPECT_NEAR(p[0], expected.r * 255.0f, 2.0f) << "red at " << s.px << "," << s.py;
            EXPECT_NEAR(p[1], expected.g * 255.0f, 2.0f) << "green at " << s.px << "," << s.py;
            EXPECT_NEAR(p[2], expected.b * 255.0f, 2.0f) << "blue at " << s.px << "," << s.py;
        }
    }
};

// Normals with negative z face the camera. The one at (44, 52) faces away from it and from the
// lights used here, leaving just emissive and ambient.
const std::vector<Sample> kSamples = {
    {8, 8, {0.0f, 0.0f, -1.0f}},    {32, 32, {0.3f, 0.2f, -1.0f}}, {50, 12, {-0.5f, 0.4f, -0.8f}},
    {20, 44, {0.7f, -0.3f, -0.4f}}, {44, 52, {0.0f, 0.0f, 1.0f}},  {56, 30, {-0.2f, -0.6f, -0.6f}},
};

}  // namespace

TEST_F(LightingTest, DirectionalLight)
{
    Scene s = {BaseLight(D3DLIGHT_DIRECTIONAL), Material(), D3DCOLOR_XRGB(0x20, 0x18, 0x10)};
    s.light.Direction = {0.3f, -0.4f, 1.0f};
    Check(s, kSamples);
}

TEST_F(LightingTest, PointLightWithRangeAndAttenuation)
{
    Scene s = {BaseLight(D3DLIGHT_POINT), Material(), D3DCOLOR_XRGB(0x10, 0x10, 0x10)};
    s.light.Position = {0.2f, 0.3f, 0.2f};
    s.light.Range = 1.6f;  // the far corners of the view are out of range
    s.light.Attenuation0 = 0.4f;
    s.light.Attenuation1 = 0.3f;
    s.light.Attenuation2 = 0.2f;
    Check(s, kSamples);
}

TEST_F(LightingTest, SpotLightConeAndFalloff)
{
    Scene s = {BaseLight(D3DLIGHT_SPOT), Material(), D3DCOLOR_XRGB(0x08, 0x10, 0x08)};
    s.light.Position = {0.0f, 0.0f, -0.5f};
    s.light.Direction = {0.1f, 0.0f, 1.0f};
    s.light.Range = 100.0f;
    s.light.Attenuation0 = 1.0f;
    s.light.Theta = 0.5f;
    s.light.Phi = 1.2f;
    s.light.Falloff = 2.0f;
    // Inside the inner cone, in the penumbra at several depths, and outside the outer cone.
    std::vector<Sample> samples = kSamples;
    // Seven pixels, x = 30 to 60, walk across the cone. At 45 the angle off the axis is about
    // 0.17, inside Theta / 2 = 0.25; at 60 it is about 0.43, between that and Phi / 2 = 0.6.
    for (int x = 30; x < 64; x += 5)
        samples.push_back({x, 32, {0.0f, 0.0f, -1.0f}});
    Check(s, samples);
}

TEST_F(LightingTest, UnlitVerticesShowTheirColourOrWhite)
{
    struct ColouredVertex {
        float x, y, z;
        D3DCOLOR colour;
    };
    const D3DMATRIX identity = Identity();
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &identity);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    const ColouredVertex coloured[4] = {
        {-1, 1, 0.5f, 0xFF336699u}, {0, 1, 0.5f, 0xFF336699u}, {0, -1, 0.5f, 0xFF336699u}, {-1, -1, 0.5f, 0xFF336699u}};
    const float plain[4][3] = {{0, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}, {0, -1, 0.5f}};
    // Lit with no light and the zero material, everything is black.
    Image image = Frame(
        [&] {
            device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
            device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, coloured, sizeof(ColouredVertex));
        },
        D3DCOLOR_XRGB(9, 9, 9));
    // Lighting is on by default and the vertex colour feeds only the diffuse term, which needs a
    // light. None is enabled, so the quad is black.
    EXPECT_EQ(image.At(16, 32)[0], 0);
    device_->SetRenderState(D3DRS_LIGHTING, FALSE);
    image = Frame([&] {
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, coloured, sizeof(ColouredVertex));
        device_->SetFVF(D3DFVF_XYZ);
        // Position alone gives no colour, so white is used. This quad fills the right half only.
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, plain, sizeof(plain[0]));
    });
    EXPECT_EQ(image.At(16, 32)[0], 0x33);
    EXPECT_EQ(image.At(16, 32)[1], 0x66);
    EXPECT_EQ(image.At(16, 32)[2], 0x99);
    EXPECT_EQ(image.At(48, 32)[0], 255);
    EXPECT_EQ(image.At(48, 32)[2], 255);
}

TEST_F(LightingTest, VertexDiffuseReplacesTheMaterialDiffuseByDefault)
{
    struct LitVertex {
        float x, y, z;
        float nx, ny, nz;
        D3DCOLOR colour;
    };
    const D3DMATRIX identity = Identity();
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &identity);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DLIGHT9 light = BaseLight(D3DLIGHT_DIRECTIONAL);
    // White light straight against the normal gives N.L = 1, so the pixel shows the diffuse source
    // unchanged.
    light.Diffuse = {1, 1, 1, 1};
    light.Ambient = {0, 0, 0, 0};
    light.Direction = {0, 0, 1};
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL9 material = {};
    material.Diffuse = {0.2f, 0.2f, 0.2f, 1.0f};
    device_->SetMaterial(&material);
    const LitVertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFF804020u},
                               {1, 1, 0.5f, 0, 0, -1, 0xFF804020u},
                               {1, -1, 0.5f, 0, 0, -1, 0xFF804020u},
                               {-1, -1, 0.5f, 0, 0, -1, 0xFF804020u}};
    Image image = Frame([&] {
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LitVertex));
    });
    EXPECT_NEAR(image.At(32, 32)[0], 0x80, 1);
    EXPECT_NEAR(image.At(32, 32)[1], 0x40, 1);
    // The material is now the diffuse source: 0.2 * 255 = 51 in each channel, unlike 0x80 and
    // 0x40.
    device_->SetRenderState(D3DRS_COLORVERTEX, FALSE);
    image = Frame([&] {
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LitVertex));
    });
    EXPECT_NEAR(image.At(32, 32)[0], 51, 1);
    EXPECT_NEAR(image.At(32, 32)[1], 51, 1);
}

TEST_F(LightingTest, NormalsAreRescaledOnlyWhenAsked)
{
    struct LitVertex {
        float x, y, z, nx, ny, nz;
    };
    // Half-size world: the normal matrix doubles the normals, and so the lighting, unless normalised.
    D3DMATRIX world = Identity();
    world._11 = world._22 = world._33 = 0.5f;
    const D3DMATRIX identity = Identity();
    device_->SetTransform(D3DTS_WORLD, &world);
    device_->SetTransform(D3DTS_VIEW, &identity);
    device_->SetTransform(D3DTS_PROJECTION, &identity);
    device_->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DLIGHT9 light = BaseLight(D3DLIGHT_DIRECTIONAL);
    // Low enough that doubling stays below 1; at full strength both frames would clamp to white
    // and look alike.
    light.Diffuse = {0.3f, 0.3f, 0.3f, 1};
    light.Ambient = {0, 0, 0, 0};
    light.Direction = {0, 0, 1};
    device_->SetLight(0, &light);
    device_->LightEnable(0, TRUE);
    D3DMATERIAL9 material = {};
    material.Diffuse = {1, 1, 1, 1};
    device_->SetMaterial(&material);
    const LitVertex quad[4] = {{-2, 2, 1, 0, 0, -1}, {2, 2, 1, 0, 0, -1}, {2, -2, 1, 0, 0, -1}, {-2, -2, 1, 0, 0, -1}};
    auto draw = [&] {
        device_->SetFVF(D3DFVF_XYZ | D3DFVF_NORMAL);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(LitVertex));
    };
    Image image = Frame(draw);
    EXPECT_NEAR(image.At(32, 32)[0], 0.6 * 255, 2);
    // The doubled normal is brought back to unit length, so red drops from 153 to about 77.
    device_->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
    image = Frame(draw);
    EXPECT_NEAR(image.At(32, 32)[0], 0.3 * 255, 2);
}

TEST_F(LightingTest, FlatShadingTakesTheFirstVertexGouraudBlends)
{
    struct ColouredVertex {
        float x, y, z, rhw;
        D3DCOLOR colour;
    };
    const ColouredVertex triangle[3] = {
        {0, 0, 0.5f, 1, 0xFFFF0000u}, {64, 0, 0.5f, 1, 0xFF00FF00u}, {0, 64, 0.5f, 1, 0xFF0000FFu}};
    auto draw = [&] {
        device_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, sizeof(ColouredVertex));
    };
    Image image = Frame(draw);
    const BYTE* p = image.At(20, 20);
    // Green and blue each weigh 20 / 64 here and red the remaining 24 / 64: about 80, 80 and 96.
    EXPECT_GT(p[0], 60);
    EXPECT_GT(p[1], 60);
    EXPECT_GT(p[2], 60);
    device_->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    image = Frame(draw);
    p = image.At(20, 20);
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(p[2], 0);
}
