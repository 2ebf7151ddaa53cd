// tessaly-x-convert: a model converted into each encoding reads back as the same tree
// (same objects, values bit for bit, strings, references), and the command fails cleanly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <sys/wait.h>

#include "tests/xfile/xfile_test_util.h"
#include "tools/x_convert/x_convert.h"
#include "tools/x_writer/x_writer.h"

using namespace xfile;
using xwriter::XFormat;
using xwriter::XWriter;

namespace {

// Everything the reader keeps: polygons with per-corner normals, texture coordinates,
// colours, inline and referenced materials, a texture path with backslashes, skin
// weights, a template of the file's own, matrix and rotation keys, and floats that six
// decimals would not carry.
std::string Model(XFormat format, int floatBits)
{
    XWriter w(format, floatBits);
    // The members of the Extra object below must be written in this order, and n = 3 gives the
    // length of the values array.
    w.Template("Tagged", "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9",
               {"DWORD n", "array FLOAT values[n]", "STRING label", "array Vector points[2]"}, "...");
    WriteTicksPerSecond(w, 30);
    xwriter::XMaterialDesc red;
    red.name = "Red";
    red.diffuse[1] = 0.1f;
    red.power = 12.345678f;
    red.texture = "maps\\red skin.png";
    WriteMaterial(w, red);
    w.Begin("Tagged", "Extra", "11111111-2222-3333-4444-555555555555");
    w.Dword(3);
    // Six decimals would turn 1e-7 into 0, and the sign of -0 shows only in its bits.
    const float values[] = {1e-7f, 123456.789f, -0.0f};
    w.FloatArray(values, 3);
    w.String("a \\ label");
    // Among these are the largest finite float and the smallest one above zero, the ends of what a
    // text number has to carry.
    const float points[] = {0.1f, 0.2f, 0.3f, 3.4028235e38f, 1e-45f, -2.5f};
    w.FloatStructArray(points, 2, 3);
    w.End();
    w.Begin("Frame", "Root");
    const float m[16] = {0.6f, 0.8f, 0, 0, -0.8f, 0.6f, 0, 0, 0, 0, 1, 0, 1.25f, 2.5f, -3.75f, 1};
    WriteFrameTransform(w, m);
    xwriter::XMeshDesc mesh;
    mesh.name = "Box";
    mesh.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0.333333343f, 0.1f, 1, 1, 0, 1};
    mesh.faceSizes = {4, 3, 3};
    // One quad and two triangles make 4 + 3 + 3 = 10 corners, so faceIndices and normalFaceIndices
    // each hold 10 entries. The six positions go with six pairs of texture coordinates and six
    // RGBA colours.
    mesh.faceIndices = {0, 1, 2, 3, 0, 1, 5, 0, 5, 4};
    mesh.normals = {0, 0, -1, 0, -1, 0, 0.577350259f, 0.577350259f, 0.577350259f};
    mesh.normalFaceIndices = {0, 0, 0, 0, 1, 1, 1, 2, 2, 2};
    mesh.uvs = {0, 0, 1, 0, 1, 1, 0, 1, 0.5f, 0.5f, 0.25f, 0.75f};
    mesh.colors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 0.5f, 0.2f, 0.2f, 0.2f, 1, 0, 0, 0, 0};
    mesh.faceMaterials = {0, 1, 1};
    xwriter::XMaterialDesc blue;
    blue.diffuse[0] = 0;
    // The mesh gets two materials, one described inline and one named by reference to the
    // top-level Red, so both kinds of child pass through the conversion.
    mesh.materials = {blue};
    mesh.materialReferences = {"Red"};
    WriteMesh(w, mesh);
    w.End();
    xwriter::XAnimationSetDesc set;
    set.name = "Walk";
    xwriter::XAnimationDesc anim;
    anim.frame = "Root";
    // Key times are in ticks: at the 30 per second written above, 15 is half a second and 30 is
    // one second.
    anim.rotation = {{0, {1, 0, 0, 0}}, {15, {0.707106769f, 0, 0.707106769f, 0}}};
    anim.matrix = {{30, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}}};
    anim.options = true;
    set.animations.push_back(anim);
    WriteAnimationSet(w, set);
    return w.Finish();
}

// The skin weights go inside the mesh, which the high-level writer does not do: added
// to the text form by hand.
std::string WithSkin(std::string text)
{
    // Inserting before the material list makes the new objects its siblings inside the mesh. The
    // name has to be in the text: if it were not found, insert would throw. The weights given are
    // 0.25 for vertex 0 and 1.0 for vertex 5, both for the bone Root.
    std::size_t at = text.find("MeshMaterialList");
    text.insert(at,
                "XSkinMeshHeader { 1; 1; 1; }\n SkinWeights { \"Root\"; 2; 0, 5; 0.25, 1.0; "
                "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n ");
    return text;
}

// Walks both trees in step. The path grows with each level, as in "/Frame Root/Mesh Box", so a
// failure tells where it lies. Sizes are asserted before elements are indexed; such an assertion
// ends only the current call, and the callers go on with the next object.
void ExpectSameObject(const XObject& a, const XObject& b, const std::string& where)
{
    std::string at = where + "/" + a.type + " " + a.name;
    EXPECT_EQ(a.type, b.type) << at;
    EXPECT_EQ(a.name, b.name) << at;
    EXPECT_EQ(a.hasGuid, b.hasGuid) << at;
    EXPECT_TRUE(a.guid == b.guid) << at;
    // Template positions may differ between the two files, so only whether a template was found is
    // compared.
    EXPECT_EQ(a.templateIndex < 0, b.templateIndex < 0) << at;
    EXPECT_EQ(a.ints, b.ints) << at;
    ASSERT_EQ(a.floats.size(), b.floats.size()) << at;
    if (!a.floats.empty()) {  // bit for bit: -0 and +0 differ
        EXPECT_EQ(0, std::memcmp(a.floats.data(), b.floats.data(), a.floats.size() * sizeof(float))) << at;
    }
    EXPECT_EQ(a.strings, b.strings) << at;
    ASSERT_EQ(a.children.size(), b.children.size()) << at;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        const XChild& ca = a.children[i];
        const XChild& cb = b.children[i];
        ASSERT_EQ(ca.IsReference(), cb.IsReference()) << at << " child " << i;
        // References are compared by name and GUID and not followed, so a shared material is
        // checked only where it is defined.
        if (ca.IsReference()) {
            EXPECT_EQ(ca.referenceName, cb.referenceName) << at;
            EXPECT_EQ(ca.referenceHasGuid, cb.referenceHasGuid) << at;
            EXPECT_TRUE(ca.referenceGuid == cb.referenceGuid) << at;
        } else {
            ExpectSameObject(*ca.object, *cb.object, at);
        }
    }
}

void ExpectSameTree(const XFileData& a, const XFileData& b)
{
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (std::size_t i = 0; i < a.objects.size(); ++i)
        ExpectSameObject(*a.objects[i], *b.objects[i], "");
    // The file's own template survives with its members.
    int ta = a.FindTemplate("Tagged"), tb = b.FindTemplate("Tagged");
    // A template that is not found gives a negative index, so both are checked before they index
    // the lists.
    ASSERT_GE(ta, 0);
    ASSERT_GE(tb, 0);
    EXPECT_EQ(a.templates[ta].members.size(), b.templates[tb].members.size());
    EXPECT_TRUE(a.templates[ta].guid == b.templates[tb].guid);
    EXPECT_EQ(a.templates[ta].open, b.templates[tb].open);
}

struct Target {
    const char* name;
    XFormat format;
    int floatBits;
    const char* header;  // bytes 8..15
};

// One row for each encoding under test. The header column is what a file must carry after its 8
// bytes of magic and version: four letters for the format and four digits for the float size.
const Target kTargets[] = {
    {"text", XFormat::Text, 32, "txt 0032"},       {"binary", XFormat::Binary, 32, "bin 0032"},
    {"binary64", XFormat::Binary, 64, "bin 0064"}, {"tzip", XFormat::TextZip, 32, "tzip0032"},
    {"bzip", XFormat::BinaryZip, 32, "bzip0032"},  {"bzip64", XFormat::BinaryZip, 64, "bzip0064"},
};

TEST(XConvert, EveryEncodingReadsBackAsTheSameTree)
{
    // Sources: the text form (with skin weights) and that file in binary.
    XFileData text;
    ASSERT_EQ(ReadString(WithSkin(Model(XFormat::Text, 32)), text), S_OK);
    xconvert::ConvertResult binary;
    std::string error;
    // Widening a float to 64 bits is exact, so narrowing it again on reading gives back the same
    // bits.
    ASSERT_TRUE(xconvert::ConvertXFile(text, XFormat::Binary, 64, &binary, &error)) << error;
    XFileData fromBinary;
    ASSERT_EQ(ReadString(binary.bytes, fromBinary), S_OK);
    ExpectSameTree(text, fromBinary);

    // Two sources and six targets make twelve conversions. Each result is compared with the first
    // text tree and not with its own source, so an error in the binary source cannot hide by
    // appearing on both sides.
    for (const XFileData* source : {&text, &fromBinary}) {
        for (const Target& target : kTargets) {
            SCOPED_TRACE(target.name);
            xconvert::ConvertResult out;
            ASSERT_TRUE(xconvert::ConvertXFile(*source, target.format, target.floatBits, &out, &error)) << error;
            // Checked before substr, which throws when the string is shorter than its start
            // position.
            ASSERT_GE(out.bytes.size(), 16u);
            EXPECT_EQ(out.bytes.substr(8, 8), target.header);
            XFileData back;
            ASSERT_EQ(ReadString(out.bytes, back, &error), S_OK) << error;
            ExpectSameTree(text, back);
        }
    }
}

TEST(XConvert, WhatTextCannotCarryFailsOrIsReported)
{
    // A string with a double quote and a name with a space exist only in binary files.
    for (const char* what : {"quote", "name"}) {
        // Each round spoils one thing only: either the texture name holds double quotes, which
        // delimit strings in text, or the object name holds a space, which would split it in two.
        XWriter w(XFormat::Binary);
        w.Begin("Material", std::strcmp(what, "name") == 0 ? "two words" : "M");
        // A Material has 11 floats before its children: four for the face colour, one for the
        // power, three specular and three emissive.
        const float colour[] = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
        w.FloatArray(colour, 11);
        w.Begin("TextureFilename");
        w.String(std::strcmp(what, "quote") == 0 ? "say \"hi\".png" : "a.png");
        w.End();
        w.End();
        XFileData data;
        ASSERT_EQ(ReadString(w.Finish(), data), S_OK) << what;
        xconvert::ConvertResult out;
        std::string error;
        EXPECT_FALSE(xconvert::ConvertXFile(data, XFormat::Text, 32, &out, &error)) << what;
        EXPECT_FALSE(error.empty()) << what;
        // The same data must still convert to a binary form, which shows that the refusal above
        // comes from the text format and not from a bad source.
        EXPECT_TRUE(xconvert::ConvertXFile(data, XFormat::BinaryZip, 32, &out, &error)) << what << ": " << error;
    }
    // NaN has no text form: written as 0 and counted.
    XWriter w(XFormat::Binary);
    w.Begin("Vector");
    const float v[] = {std::nanf(""), 1, 2};
    w.FloatArray(v, 3);
    w.End();
    XFileData data;
    ASSERT_EQ(ReadString(w.Finish(), data), S_OK);
    xconvert::ConvertResult out;
    ASSERT_TRUE(xconvert::ConvertXFile(data, XFormat::Text, 32, &out, nullptr));
    EXPECT_EQ(out.nonFiniteFloats, 1);
    XFileData back;
    ASSERT_EQ(ReadString(out.bytes, back), S_OK);
    // The NaN has become 0 while its neighbours keep their values and places.
    EXPECT_EQ(back.objects[0]->floats, (std::vector<float>{0, 1, 2}));
}

class XConvertCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::temp_directory_path() /
                  ("tessaly-x-convert-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   std::to_string(std::rand()));
        std::filesystem::create_directories(folder_);
        Write("model.x", Model(XFormat::Text, 32));
        // The text stops inside two open blocks, so the header is valid but the body cannot be
        // read to its end.
        Write("broken.x", "xof 0303txt 0032\nFrame Root { Mesh {");
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    void Write(const std::string& name, const std::string& bytes)
    {
        std::FILE* f = std::fopen((folder_ / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }
    int Run(const std::string& args) const
    {
        // The arguments reach the shell unquoted, so spaces separate them. Error messages are
        // discarded, since most runs here are meant to fail.
        std::string command = std::string(TESSALY_X_CONVERT_PATH) + " " + args + " 2>/dev/null";
        int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code. A command ended by a signal gives
        // -1, which equals none of the expected codes, so a crash is not taken for a proper
        // failure.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::filesystem::path folder_;
};

TEST_F(XConvertCommand, ConvertsAndFailsCleanly)
{
    std::string in = Path("model.x"), out = Path("out.x");
    EXPECT_EQ(Run(in + " " + out + " --format bzip --float64"), 0);
    XFileData original, converted;
    std::string bytes;
    {
        std::FILE* f = std::fopen(out.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char buf[4096];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof(buf), f)) != 0)
            bytes.append(buf, n);
        std::fclose(f);
    }
    ASSERT_EQ(bytes.substr(8, 8), "bzip0064");
    // Built by the same call that wrote model.x, so it stands for the input without reading that
    // file again.
    ASSERT_EQ(ReadString(Model(XFormat::Text, 32), original), S_OK);
    ASSERT_EQ(ReadString(bytes, converted), S_OK);
    ExpectSameTree(original, converted);

    // The command must return 2 for wrong arguments and 1 when the arguments are right but the
    // input cannot be read or the output cannot be written.
    const struct {
        std::string args;
        int exit;
    } kCases[] = {
        {"", 2},
        {in + " " + out, 2},                           // no format
        {in + " " + out + " --format wavefront", 2},   // unknown format
        {in + " --format text", 2},                    // no output
        {in + " " + out + " extra --format text", 2},  // one path too many
        {Path("missing.x") + " " + out + " --format text", 1},
        {Path("broken.x") + " " + out + " --format text", 1},
        {in + " " + Path("no/such/folder/out.x") + " --format text", 1},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(Run(c.args), c.exit) << c.args;
}

}  // namespace
