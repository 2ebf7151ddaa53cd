// The parts of the device that need no GL: vertex sizes, format layouts and
// the generated programs' shape for the states that change it.
#include <gtest/gtest.h>

#include "platform/d3d9/ffp.h"
#include "platform/d3d9/formats.h"

using namespace d3d9gl;

TEST(FvfVertexSize, FollowsTheDocumentedLayout)
{
    struct Case {
        DWORD fvf;
        unsigned size;
    };
    const Case cases[] = {
        {D3DFVF_XYZ, 12},
        {0x112, 32},  // XYZ | NORMAL | TEX1: the scene's vertex
        {0x152, 36},  // XYZ | NORMAL | DIFFUSE | TEX1
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR, 24},
        {D3DFVF_XYZB3 | D3DFVF_NORMAL, 36},
        {D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE1(0) | D3DFVF_TEXCOORDSIZE4(1), 36},
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 24},
        {D3DFVF_XYZW, 16},
        {0x00Fu, 0},               // not a position type
        {D3DFVF_XYZ | 0x900u, 0},  // nine texture sets
    };
    for (const Case& c : cases)
        EXPECT_EQ(FvfVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(Formats, PitchesAndRowsOfPlainAndCompressedLevels)
{
    const FormatInfo* argb = FindFormat(D3DFMT_A8R8G8B8);
    const FormatInfo* dxt1 = FindFormat(D3DFMT_DXT1);
    const FormatInfo* dxt3 = FindFormat(D3DFMT_DXT3);
    ASSERT_NE(argb, nullptr);
    ASSERT_NE(dxt1, nullptr);
    ASSERT_NE(dxt3, nullptr);
    EXPECT_EQ(RowPitch(*argb, 5), 20u);
    EXPECT_EQ(RowCount(*argb, 3), 3u);
    EXPECT_EQ(RowPitch(*dxt1, 1), 8u);  // a level smaller than a block still holds one
    EXPECT_EQ(RowPitch(*dxt3, 9), 48u);
    EXPECT_EQ(RowCount(*dxt3, 2), 1u);
    EXPECT_EQ(FindFormat(D3DFMT_P8), nullptr);
    EXPECT_EQ(FindFormat(D3DFMT_D15S1), nullptr);
    EXPECT_EQ(DisplayFamily(D3DFMT_A8R8G8B8), D3DFMT_X8R8G8B8);
    EXPECT_EQ(DisplayFamily(D3DFMT_X1R5G5B5), DisplayFamily(D3DFMT_R5G6B5));
    EXPECT_EQ(DisplayFamily(D3DFMT_DXT1), D3DFMT_UNKNOWN);
}

TEST(FfpKey, EqualKeysHashAlikeAndEveryFieldCounts)
{
    FfpKey a, b;
    EXPECT_TRUE(a == b);
    EXPECT_EQ(FfpKeyHash()(a), FfpKeyHash()(b));
    b.lights[7] = LightKind::Spot;
    EXPECT_FALSE(a == b);
    EXPECT_NE(FfpKeyHash()(a), FfpKeyHash()(b));
}

TEST(GeneratedPrograms, CarryOnlyWhatTheStatesAsk)
{
    FfpKey lit;
    lit.hasNormal = 1;
    lit.lighting = 1;
    lit.lights[0] = LightKind::Directional;
    lit.lights[1] = LightKind::Spot;
    std::string vs = GenerateVertexShader(lit);
    EXPECT_NE(vs.find("const int b = 1 * 7"), std::string::npos);  // the spot light in slot 1
    EXPECT_NE(vs.find("rho"), std::string::npos);
    EXPECT_EQ(vs.find("specularSum +="), std::string::npos);             // specular off
    EXPECT_EQ(vs.find("inversesqrt(max(dot(N, N)"), std::string::npos);  // NORMALIZENORMALS off

    lit.specularEnable = 1;
    lit.normalizeNormals = 1;
    lit.flatShading = 1;
    vs = GenerateVertexShader(lit);
    EXPECT_NE(vs.find("specularSum +="), std::string::npos);
    EXPECT_NE(vs.find("inversesqrt(max(dot(N, N)"), std::string::npos);
    EXPECT_NE(vs.find("flat out vec4 vColor0"), std::string::npos);
    const std::string fs = GenerateFragmentShader(lit);
    EXPECT_NE(fs.find("flat in vec4 vColor0"), std::string::npos);
    EXPECT_NE(fs.find("result.rgb + vColor1.rgb"), std::string::npos);  // specular added after the stages

    FfpKey unlit;
    unlit.hasDiffuse = 0;
    vs = GenerateVertexShader(unlit);
    EXPECT_NE(vs.find("vColor0 = vec4(1.0)"), std::string::npos);  // no colour: white

    FfpKey tested;
    tested.alphaTest = D3DCMP_GREATEREQUAL;
    EXPECT_NE(GenerateFragmentShader(tested).find("a >= r"), std::string::npos);
    tested.alphaTest = D3DCMP_ALWAYS;
    EXPECT_EQ(GenerateFragmentShader(tested).find("discard"), std::string::npos);
}
