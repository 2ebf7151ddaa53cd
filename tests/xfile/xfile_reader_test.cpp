// The .x reader: text syntax variations, the binary and compressed encodings, and broken
// input failing cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/d3dx9mesh.h"
#include "tests/xfile/xfile_test_util.h"
#include "tools/x_writer/x_writer.h"

using namespace xfile;
using xwriter::XFormat;
using xwriter::XWriter;

namespace {

// One quad mesh with a triangle, written in every punctuation style real files use.
const std::vector<std::uint32_t> kMeshInts = {4, 2, 4, 0, 1, 2, 3, 3, 0, 2, 3};
// Numbers are kept by kind, each in file order. The integers are 4 vertices, 2 faces, then each
// face as its size and indices: 4 0 1 2 3 and 3 0 2 3. The floats are the four positions, the last
// one ending in 0.0015.
const std::vector<float> kMeshFloats = {0, 0, 0, 1, 0, 0, 1, 1, 0, -0.5f, 1, 1.5e-3f};

struct SyntaxCase {
    const char* name;
    const char* body;
};

const SyntaxCase kSyntaxCases[] = {
    {"documented", R"(Mesh quad {
  4;
  0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, -0.5;1.0;0.0015;;
  2;
  4;0,1,2,3;, 3;0,2,3;;
})"},
    {"commas everywhere",
     R"(Mesh quad { 4, 0.0,0.0,0.0, 1.0,0.0,0.0, 1.0,1.0,0.0, -0.5,1.0,0.0015, 2, 4,0,1,2,3, 3,0,2,3 })"},
    {"semicolon-comma mix and missing ends", R"(Mesh quad {
  4;
  0;0;0;,1;0;0,;1;1;0;,-.5;1;1.5e-3
  2
  4;0,1,2,3;,3;0,2,3
})"},
    {"doubled separators", R"(Mesh quad {4;;; 0.000000;0.000000;0.000000;;, 1.000000;0.000000;0.000000;;,
  1.000000;1.000000;0.000000;;, -0.500000;1.000000;0.001500;;;; 2;;; 4;0,1,2,3;;, 3;0,2,3;;;;})"},
    {"comments", R"(// a comment before
Mesh quad { # hash comment { with a brace
  4; // vertex count
  0;0;0;, 1;0;0;, 1;1;0;, -0.5;1;0.0015;;  # positions
  2; 4;0,1,2,3;, 3;0,2,3;;
})"},
    {"declared templates, lower case keywords",
     R"(template Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template MeshFace { <3D82AB5F-62DA-11CF-AB39-0020AF71E433> DWORD nFaceVertexIndices; array DWORD faceVertexIndices[nFaceVertexIndices]; }
template Mesh {
 <3D82AB44-62DA-11CF-AB39-0020AF71E433>
 DWORD nVertices; array Vector vertices[nVertices]; DWORD nFaces; array MeshFace faces[nFaces]; [...]
}
mesh quad { <11111111-2222-3333-4444-555555555555>
  4; 0;0;0;, 1;0;0;, 1;1;0;, -0.5;1;0.0015;; 2; 4;0,1,2,3;, 3;0,2,3;;
})"},
    {"windows line ends and tabs",
     "Mesh\tquad\r\n{\r\n\t4;\r\n\t0;0;0;,\r\n1;0;0;,\r\n1;1;0;,\r\n-0.5;1;0.0015;;\r\n2;\r\n4;0,1,2,3;,\r\n3;0,2,3;;"
     "\r\n}\r\n"},
};

class SyntaxVariation : public ::testing::TestWithParam<SyntaxCase> {};

TEST_P(SyntaxVariation, ReadsTheSameMesh)
{
    XFileData data;
    std::string error;
    ASSERT_EQ(ReadString(TextFile(GetParam().body), data, &error), S_OK) << error;
    ASSERT_EQ(data.objects.size(), 1u);
    const XObject& mesh = *data.objects[0];
    // One case spells the keyword "mesh", so the type has to match without regard to case.
    EXPECT_TRUE(mesh.IsType("Mesh"));
    EXPECT_EQ(mesh.name, "quad");
    EXPECT_EQ(mesh.ints, kMeshInts);
    // The sizes must agree before the loop indexes both arrays. Floats are compared with a
    // tolerance here; exact rounding has tests of its own below.
    ASSERT_EQ(mesh.floats.size(), kMeshFloats.size());
    for (std::size_t i = 0; i < kMeshFloats.size(); ++i)
        EXPECT_FLOAT_EQ(mesh.floats[i], kMeshFloats[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Text, SyntaxVariation, ::testing::ValuesIn(kSyntaxCases), [](const auto& info) {
    std::string n;
    // Test names may hold only letters, digits and underscores, so "commas everywhere" becomes
    // commas_everywhere. The cast is needed because isalnum is undefined for negative char values.
    for (const char* p = info.param.name; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
});

TEST(XFileReader, NamesStringsAndNamedStandardObjects)
{
    // Hyphens, dots, digits and underscores all belong to a name here, so none of them may end the
    // token early. The matrix carries a name although such objects usually have none.
    std::string body =
        "Frame FeedTheDinoGPU-0 {\n FrameTransformMatrix relative { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
        " Frame Anim-Epileptisch.Torso_2 { }\n}\n"
        "TextureFilename t1 { \"C:\\\\dir\\\\a.tga\"; }\n"
        "TextureFilename t2 { \"\xe9t\xe9\\x.bmp\"; }\n";
    XFileData data;
    std::string error;
    ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error;
    ASSERT_EQ(data.objects.size(), 3u);
    EXPECT_EQ(data.objects[0]->name, "FeedTheDinoGPU-0");
    const XObject* matrix = FindChild(*data.objects[0], "FrameTransformMatrix");
    ASSERT_NE(matrix, nullptr);
    EXPECT_EQ(matrix->name, "relative");
    EXPECT_EQ(matrix->floats.size(), 16u);
    EXPECT_NE(FindChild(*data.objects[0], "Frame"), nullptr);
    EXPECT_EQ(FindChild(*data.objects[0], "Frame")->name, "Anim-Epileptisch.Torso_2");
    // The file text holds two backslashes at each place and the value one: an escaped pair
    // collapses.
    EXPECT_EQ(data.objects[1]->strings, std::vector<std::string>{"C:\\dir\\a.tga"});
    // Bytes that are not UTF-8 pass unchanged; a lone backslash stays.
    EXPECT_EQ(data.objects[2]->strings, std::vector<std::string>{"\xe9t\xe9\\x.bmp"});
}

TEST(XFileReader, UnknownObjectsAreSkippedWhole)
{
    // The first string contains braces, so the skipping has to recognise strings and not just
    // count braces. The nested object and the reference inside it add real levels that must be
    // balanced.
    std::string body =
        "KeyValuePair { \"a}{\"; \"b\"; Inner { 1; { Ref } } }\n"
        "Frame after { }\n";
    XFileData data;
    std::string error;
    ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error;
    ASSERT_EQ(data.objects.size(), 2u);
    // An object without a known template is still listed, with index -1 and no children. That the
    // Frame behind it is read properly shows the skipping stopped at the right brace.
    EXPECT_EQ(data.objects[0]->templateIndex, -1);
    EXPECT_TRUE(data.objects[0]->children.empty());
    EXPECT_EQ(data.objects[1]->name, "after");
}

TEST(XFileReader, DeclaredTemplatesDriveTheData)
{
    std::string body =
        "template Pair { <01234567-89AB-CDEF-0123-456789ABCDEF> STRING key; WORD n;\n"
        "  array FLOAT values[n]; array DWORD fixed[2][2]; Vector at; }\n"
        "Pair p { \"k\"; 3; 1.0, 2.0, 3.0; 1,2,3,4; 7;8;9;; }\n";
    XFileData data;
    std::string error;
    ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error;
    const XObject* p = FindObject(data, "Pair");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->strings, std::vector<std::string>{"k"});
    // The WORD comes first, as 3, and gives the length of values; the fixed array adds 2 * 2 = 4
    // numbers. The members of the nested Vector go into the same float array, behind the three
    // values.
    EXPECT_EQ(p->ints, (std::vector<std::uint32_t>{3, 1, 2, 3, 4}));
    EXPECT_EQ(p->floats, (std::vector<float>{1, 2, 3, 7, 8, 9}));
}

TEST(XFileReader, ReferencesByNameAndGuid)
{
    // Three ways to name one material: by name, by GUID in the other letter case, and by a GUID
    // with a name, x, that matches no object. In the last one the GUID has to decide.
    std::string body =
        "Material red { <AAAAAAAA-0000-0000-0000-000000000001> 1;0;0;1;; 0; 0;0;0;; 0;0;0;; }\n"
        "Mesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;\n"
        " MeshMaterialList { 2; 1; 0;; { red } { <aaaaaaaa-0000-0000-0000-000000000001> } { x "
        "<AAAAAAAA-0000-0000-0000-000000000001> } } }\n";
    XFileData data;
    std::string error;
    ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error;
    const XObject* list = FindChild(*FindObject(data, "Mesh"), "MeshMaterialList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->children.size(), 3u);
    const XObject* red = FindObject(data, "Material");
    for (const XChild& c : list->children) {
        EXPECT_TRUE(c.IsReference());
        // Compares addresses: a reference must lead to the very object in the tree, not to an
        // equal copy.
        EXPECT_EQ(data.Resolve(c), red);
    }
}

// ---- the same content in every encoding ----

std::string WriteSample(XFormat format, int floatBits, int vertices)
{
    // Only the format and the float width differ between calls with the same vertex count; the
    // content is fixed, which is what lets the trees be compared.
    XWriter w(format, floatBits);
    if (format == XFormat::Binary)
        w.StandardTemplates();  // binary templates are parsed too
    xwriter::WriteTicksPerSecond(w, 30);
    xwriter::XMaterialDesc mat;
    mat.name = "Mat";
    mat.diffuse[0] = 0.5f;
    mat.texture = "tex\\wall.png";
    xwriter::WriteMaterial(w, mat);
    w.Begin("Frame", "Root");
    // An identity rotation with a translation of 0.25, 0.5, 2 in the last row, so a misplaced
    // element shows up.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.25f, 0.5f, 2, 1};
    xwriter::WriteFrameTransform(w, identity);
    xwriter::XMeshDesc mesh;
    mesh.name = "Strip";
    for (int i = 0; i < vertices; ++i) {
        // Multiples of a quarter or a half are exact in 32-bit and 64-bit floats and in short
        // decimals, so the encodings can be compared with plain equality.
        mesh.positions.insert(mesh.positions.end(), {float(i % 7) * 0.5f, float(i / 7) * 0.25f, float(i % 3)});
        mesh.uvs.insert(mesh.uvs.end(), {float(i % 5) * 0.25f, 0.5f});
    }
    // Each vertex with two after it starts a triangle, giving vertices - 2 faces: 12 vertices make
    // 10. Written as i + 2 < vertices, the test also holds for fewer than three.
    for (int i = 0; i + 2 < vertices; ++i) {
        mesh.faceSizes.push_back(3);
        mesh.faceIndices.insert(mesh.faceIndices.end(), {std::uint32_t(i), std::uint32_t(i + 1), std::uint32_t(i + 2)});
        mesh.faceMaterials.push_back(0);
    }
    // Refers by name to the material written at the top level above, so the tree contains a
    // reference as well as nested objects.
    mesh.materialReferences.push_back("Mat");
    xwriter::WriteMesh(w, mesh);
    // Closes Root before the animation set is written, which makes the set a top-level object that
    // knows the frame only by its name.
    w.End();
    xwriter::XAnimationSetDesc set;
    set.name = "Walk";
    xwriter::XAnimationDesc anim;
    anim.frame = "Root";
    anim.rotation = {{0, {1, 0, 0, 0}}, {30, {0.5f, 0.5f, 0.5f, 0.5f}}};
    anim.position = {{0, {0, 0, 0}}, {30, {1, 2, 3}}};
    set.animations.push_back(anim);
    xwriter::WriteAnimationSet(w, set);
    return w.Finish();
}

// Walks both trees in step. References are compared by name and not followed; only owned children
// are descended into. A failed ASSERT leaves just the current level, so the callers go on with the
// siblings.
void ExpectSameTree(const XObject& a, const XObject& b)
{
    EXPECT_TRUE(EqualsIgnoreCase(a.type, b.type)) << a.type << " vs " << b.type;
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.ints, b.ints) << a.type;
    EXPECT_EQ(a.floats, b.floats) << a.type;
    EXPECT_EQ(a.strings, b.strings) << a.type;
    // Must come before the loop, which indexes both child lists with one counter.
    ASSERT_EQ(a.children.size(), b.children.size()) << a.type;
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        ASSERT_EQ(a.children[i].IsReference(), b.children[i].IsReference());
        if (a.children[i].IsReference())
            EXPECT_EQ(a.children[i].referenceName, b.children[i].referenceName);
        else
            ExpectSameTree(*a.children[i].object, *b.children[i].object);
    }
}

// One format to write, with its float width, and the encoding the reader should report for it.
struct EncodingCase {
    XFormat format;
    int floatBits;
    Encoding expected;
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, ReadLikeTheTextFile)
{
    // 3000 vertices: the compressed forms span several 32 KiB blocks; 120 000: binary
    // position and texture coordinate runs longer than the window and than the pieces
    // the lexer reads them in.
    for (int vertices : {12, 3000, 120000}) {
        XFileData text, other;
        std::string error;
        // The text form with 32-bit floats is the yardstick for all cases, also for the 64-bit
        // ones: values end up as 32-bit floats in the tree whatever width the file used.
        ASSERT_EQ(ReadString(WriteSample(XFormat::Text, 32, vertices), text, &error), S_OK) << error;
        ASSERT_EQ(ReadString(WriteSample(GetParam().format, GetParam().floatBits, vertices), other, &error), S_OK)
            << error;
        EXPECT_EQ(other.header.encoding, GetParam().expected);
        EXPECT_EQ(other.header.floatBits, GetParam().floatBits);
        ASSERT_EQ(text.objects.size(), other.objects.size());
        for (std::size_t i = 0; i < text.objects.size(); ++i)
            ExpectSameTree(*text.objects[i], *other.objects[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(All, Encodings,
                         ::testing::Values(EncodingCase{XFormat::Binary, 32, Encoding::Binary},
                                           EncodingCase{XFormat::Binary, 64, Encoding::Binary},
                                           EncodingCase{XFormat::TextZip, 32, Encoding::TextZip},
                                           EncodingCase{XFormat::BinaryZip, 32, Encoding::BinaryZip},
                                           EncodingCase{XFormat::BinaryZip, 64, Encoding::BinaryZip}));

TEST(XFileReader, TextNumbersReadExactly)
{
    // Digit runs of every length around the eight-at-a-time reading, signs, exponents,
    // more digits than a double holds, and integers at the edges of 32 bits.
    const char* floats[] = {"0",
                            "7",
                            "-0.5",
                            "+3.25",
                            "12345678",
                            "123456789",
                            "0.123456789012",
                            ".5",
                            "5.",
                            "1e3",
                            "1.5E-3",
                            "-2.5e+2",
                            "3.40282347e38",
                            "1234567890123456789012.5",
                            "0.000000000000000000000000001",
                            "00000000000000000000001.0"};
    // The template puts the float array before three single integers, so a float that takes too
    // many or too few characters also upsets the integers behind it.
    std::string body =
        "template Many { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD n; array FLOAT v[n]; DWORD a; DWORD b; DWORD c; "
        "}\nMany m { " +
        std::to_string(std::size(floats)) + "; ";
    for (const char* f : floats)
        body += std::string(f) + ",";
    // Turns the comma after the last float into the semicolon that ends the array.
    body.back() = ';';
    body += " 4294967295; 0000000012; -1; }";
    XFileData data;
    std::string error;
    // The blanks keep every number well away from the end of the input, so the reading of eight
    // digits at a time is open to all of them. The short Vector below covers the opposite case.
    ASSERT_EQ(ReadString(TextFile(body + std::string(200, ' ')), data, &error), S_OK) << error;
    const XObject& m = *data.objects[0];
    ASSERT_EQ(m.floats.size(), std::size(floats));
    for (std::size_t i = 0; i < std::size(floats); ++i)
        EXPECT_EQ(m.floats[i], std::strtof(floats[i], nullptr)) << floats[i];
    // The first entry is the array's count. Leading zeros do not mean octal, so 0000000012 is 12,
    // and -1 wraps to 0xFFFFFFFF.
    EXPECT_EQ(m.ints, (std::vector<std::uint32_t>{std::uint32_t(std::size(floats)), 4294967295u, 12u, 0xFFFFFFFFu}));
    // The same near the end of the input, where fewer than eight bytes follow.
    ASSERT_EQ(ReadString(TextFile("Vector v { 123456789; 0.25; 12345678 }"), data, &error), S_OK) << error;
    // The same data object was filled before, so finding the Vector at index 0 also shows that a
    // read replaces the earlier objects.
    EXPECT_EQ(data.objects[0]->floats, (std::vector<float>{123456789.0f, 0.25f, 12345678.0f}));
}

TEST(XFileReader, TextFloatsRoundOnceFromTheirDigits)
{
    // Mantissas on both sides of 2^24 with up to ten decimals: each value must be its
    // decimal text rounded to the nearest double, then to float, whichever way it is read.
    std::uint32_t seed = 7;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    std::string body = "template Many { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD n; array FLOAT v[n]; }\n";
    const int count = 60000;
    body += "Many m { " + std::to_string(count) + ";\n";
    std::vector<float> expected;
    for (int i = 0; i < count; ++i) {
        // Shifts of 6 to 25 leave at most 26 down to 7 bits, which puts values on both sides of
        // 2^24, where a float stops holding every integer.
        std::uint32_t mantissa = next() >> (6 + next() % 20);
        int decimals = static_cast<int>(next() % 11);
        std::string digits = std::to_string(mantissa);
        // Pads with zeros until one digit is left before the point: mantissa 57 with 4 decimals
        // becomes 00057 and then 0.0057.
        if (digits.size() <= static_cast<std::size_t>(decimals))
            digits.insert(0, std::size_t(decimals) + 1 - digits.size(), '0');
        std::string text = (next() % 3 == 0 ? "-" : "") + digits.substr(0, digits.size() - decimals);
        if (decimals != 0)
            text += "." + digits.substr(digits.size() - decimals);
        body += text + (i + 1 < count ? ",\n" : ";\n");
        // strtod with a cast follows the two rounding steps expected of the reader. strtof rounds
        // straight to float, which in general can differ in the last bit.
        expected.push_back(static_cast<float>(std::strtod(text.c_str(), nullptr)));
    }
    body += "}\n";
    XFileData data;
    std::string error;
    ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error;
    const std::vector<float>& got = data.objects[0]->floats;
    ASSERT_EQ(got.size(), expected.size());
    int wrong = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::memcmp(&got[i], &expected[i], 4) != 0 && ++wrong <= 5)
            ADD_FAILURE() << i << ": " << got[i] << " != " << expected[i];
    EXPECT_EQ(wrong, 0);
}

TEST(XFileReader, LongTextRunsReadAlikeAcrossTheWindow)
{
    // Some megabytes of positions and faces, so that the reading window refills many
    // times with values cut at every place; plain spellings mixed with the ones only the
    // general reading takes (signs, exponents, long digit runs, comments, 11-digit
    // integers, integers spelled as floats). Every value must come out as that reading
    // gives it alone.
    // The general forms are rare, as in real files, so that plain runs reach the window's end.
    const char* floatForms[] = {"0.500000",  "-12.250000", "7",
                                "-0.000001", "123456.75",  "0",
                                "+3.5",      "1e2",        "0.1234567890123456789",
                                "5.",        ".25",        "100000000000000000000.5",
                                "-1.5E-3"};
    const char* intForms[] = {"0", "4294967295", "0000000012", "123456", "00000000007", "1e2", "25.0", "7.5E1"};
    const char* separators[] = {";", ",", ";,", " ", "\n", ";;\n  ", " # note\n", " // note\n"};
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so they are dropped before
        // the modulo operations use the value.
        return seed >> 8;
    };
    // Draws from the first plain entries of a table 999 times in 1000 and otherwise from the whole
    // table. The order of the tables therefore matters: the plain spellings have to stay in front.
    auto pick = [&next](std::size_t plain, std::size_t all) {
        return next() % 1000 != 0 ? next() % plain : next() % all;
    };
    const std::uint32_t vertices = 120000, faces = 200000;
    std::string body = "Mesh m {\n" + std::to_string(vertices) + ";\n";
    std::vector<float> floats;
    for (std::uint32_t i = 0; i < vertices * 3; ++i) {
        const char* f = floatForms[pick(6, std::size(floatForms))];
        body += f;
        body += separators[pick(5, std::size(separators))];
        floats.push_back(static_cast<float>(std::strtod(f, nullptr)));
    }
    body += std::to_string(faces) + ";\n";
    // Both counts lead the expected integers although 360000 floats stand between them in the
    // text, because the kinds are stored apart.
    std::vector<std::uint32_t> ints = {vertices, faces};
    for (std::uint32_t i = 0; i < faces; ++i) {
        std::uint32_t n = 3 + next() % 2;
        body += std::to_string(n) + ";";
        ints.push_back(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            const char* v = intForms[pick(4, std::size(intForms))];
            body += v;
            body += separators[pick(5, std::size(separators))];
            // Parsed as a double because some integers are spelled as floats: 7.5E1 is 75, where
            // an integer parser would stop at 7. A double holds every 32-bit integer exactly.
            ints.push_back(static_cast<std::uint32_t>(std::strtod(v, nullptr)));
        }
        body += ";,\n";
    }
    body += "}\n";
    // Guards the purpose of the test: were the forms shortened until the text fits in a few
    // windows, this would fail instead of quietly testing less.
    ASSERT_GT(body.size(), std::size_t{3} << 20);
    // Leading blanks move every cut of the window to other values.
    for (std::size_t shift : {0, 1, 3, 6}) {
        XFileData data;
        std::string error;
        ASSERT_EQ(ReadString(TextFile(std::string(shift, ' ') + body), data, &error), S_OK) << error;
        const XObject& m = *data.objects[0];
        EXPECT_EQ(m.floats, floats) << shift;
        EXPECT_EQ(m.ints, ints) << shift;
    }
}

TEST(XFileReader, SixtyFourBitFloatsKeepTheirValue)
{
    XWriter w(XFormat::Binary, 64);
    w.Begin("Vector");
    w.Float(0.1);
    w.Float(-1e30);
    w.Float(3.25);
    w.End();
    XFileData data;
    ASSERT_EQ(ReadString(w.Finish(), data), S_OK);
    // The doubles are narrowed to the nearest float, so 0.1 comes back as 0.1f.
    EXPECT_EQ(data.objects[0]->floats, (std::vector<float>{0.1f, -1e30f, 3.25f}));
}

TEST(XFileReader, AcceptsBothVersions)
{
    // The two headers also differ in float size: a text file may declare 64 bits.
    for (const char* header : {"xof 0302txt 0032", "xof 0303txt 0064"}) {
        XFileData data;
        EXPECT_EQ(ReadString(std::string(header) + "\nFrame a { }", data), S_OK) << header;
    }
}

// ---- broken files fail with an HRESULT ----

std::string Corrupt(std::string file, std::size_t at, char value)
{
    // An offset past the end leaves the bytes unchanged. The string is taken by value, so one
    // intact sample can serve several cases.
    if (at < file.size())
        file[at] = value;
    return file;
}

TEST(XFileReader, BrokenFilesFailCleanly)
{
    // Large enough for several compressed blocks, so that cutting it in half loses whole blocks.
    // The binary sample can be small, as it is only cut near its end.
    std::string zip = WriteSample(XFormat::BinaryZip, 32, 3000);
    std::string bin = WriteSample(XFormat::Binary, 32, 12);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"short header", "xof 0303txt"},
        {"bad magic", "xyz 0303txt 0032 Frame a {}"},
        {"bad version", "xof 0401txt 0032 Frame a {}"},
        {"bad format", "xof 0303cmp 0032 Frame a {}"},
        {"bad float size", "xof 0303txt 0016 Frame a {}"},
        {"unterminated object", TextFile("Frame a { Frame b { ")},
        {"unterminated string", TextFile("TextureFilename { \"abc")},
        {"unterminated skipped object", TextFile("Custom { { { ")},
        {"count beyond the file", TextFile("Mesh m { 4000000000; 1;2;3;, }")},
        {"face count beyond the file", TextFile("Mesh m { 1; 0;0;0;; 4294967295; 3;0,0,0;; }")},
        {"letters for numbers", TextFile("Vector v { 1.0; abc; 2.0; }")},
        {"nesting too deep", TextFile(std::string(5000, '{'))},
        {"objects nested too deep", TextFile([] {
             std::string s;
             for (int i = 0; i < 300; ++i)
                 s += "Frame f {";
             return s;
         }())},
        {"array shorter than its count",
         TextFile("template T { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD n; array FLOAT v[n]; }\nT t { 5; 1,2; }")},
        {"binary list longer than the file",
         [] {
             std::string s = "xof 0303bin 0032";
             // The explicit length is needed because the bytes contain zeros, where a plain C
             // string would end. The list asks for far more floats than the zeros appended behind
             // it can supply.
             s += std::string("\x01\x00\x06\x00\x00\x00Vector\x0a\x00\x07\x00\xff\xff\xff\x7f", 18);
             return s + std::string(64, '\0');
         }()},
        {"compressed block signature", Corrupt(zip, 24, 'X')},
        {"compressed data", Corrupt(zip, 40, '\x55')},
        {"compressed file cut short", zip.substr(0, zip.size() / 2)},
        {"binary file cut mid token", bin.substr(0, bin.size() - 3)},
    };
    for (const auto& [name, bytes] : cases) {
        XFileData data;
        std::string error;
        // A failure must have three effects at once: a failing HRESULT, a message on a single
        // line, and no objects, so a caller never sees the part of the tree read before the error.
        HRESULT hr = ReadString(bytes, data, &error);
        EXPECT_TRUE(FAILED(hr)) << name;
        EXPECT_FALSE(error.empty()) << name;
        EXPECT_EQ(error.find('\n'), std::string::npos) << name;
        EXPECT_TRUE(data.objects.empty()) << name;
    }
}

TEST(XFileReader, EveryTruncationEndsCleanly)
{
    for (XFormat format : {XFormat::Text, XFormat::Binary, XFormat::TextZip, XFormat::BinaryZip}) {
        // Kept to 6 vertices because the file is read once for each of its lengths, so the work
        // grows with the square of its size.
        std::string file = WriteSample(format, 32, 6);
        for (std::size_t n = 0; n < file.size(); ++n) {
            XFileData data;
            // Success is allowed, so the result is not asserted; what matters is that the read
            // returns and that a failed one leaves nothing behind.
            HRESULT hr = ReadString(file.substr(0, n), data);
            // Cutting a text file between objects leaves a valid shorter file.
            if (FAILED(hr)) {
                EXPECT_TRUE(data.objects.empty());
            }
        }
    }
}

TEST(XFileReader, LongBinaryRunsCutShortFail)
{
    // Cuts inside the 1.4 MB position run: at its start, across a piece, past the window,
    // one value short. None may hand out values the file did not hold.
    const std::uint32_t floats = 120000 * 3;
    std::string file = WriteSample(XFormat::Binary, 32, 120000);
    // The head of the position list as it stands in the file: token 7 in two bytes, then the count
    // in four, lowest byte first. 360000 is 0x57E40, so the bytes are 40 7E 05 00.
    const char list[6] = {7, 0, char(floats & 0xFF), char((floats >> 8) & 0xFF), char((floats >> 16) & 0xFF), 0};
    std::size_t run = file.find(std::string(list, 6));
    ASSERT_NE(run, std::string::npos);
    // Steps over the six bytes of the list head, so keep counts bytes of float data.
    run += 6;
    // All these lengths are multiples of 4, so the cuts fall between values and no half float
    // gives the shortage away. The last one keeps 359999 of 360000 floats.
    for (std::size_t keep : {std::size_t{0}, std::size_t{1} << 19, std::size_t{800} << 10, std::size_t{1} << 20,
                             std::size_t{floats} * 4 - 4}) {
        XFileData data;
        std::string error;
        EXPECT_TRUE(FAILED(ReadString(file.substr(0, run + keep), data, &error))) << keep;
        EXPECT_TRUE(data.objects.empty()) << keep;
        EXPECT_FALSE(error.empty()) << keep;
    }
    // The control: the uncut file reads well, so the failures above come from the cuts alone.
    XFileData whole;
    EXPECT_EQ(ReadString(file, whole), S_OK);
}

TEST(XFileReader, LongBinaryFaceListsReadWhole)
{
    // Some megabytes of faces of mixed sizes (an empty one and a long one among them),
    // so that runs of whole faces are cut by the window, by the pieces copied at once
    // and, in the cut files, by the end of the input.
    xwriter::XMeshDesc mesh;
    mesh.name = "m";
    mesh.positions.assign(3 * 1000, 0.5f);
    std::vector<std::uint32_t> expected;
    std::uint32_t seed = 99;
    const std::uint32_t faces = 300000;
    for (std::uint32_t f = 0; f < faces; ++f) {
        seed = seed * 1103515245u + 12345u;
        // Face 1000 is empty, face 2000 has 700 indices and the others 3 to 5, so the position of
        // a face cannot be worked out from its number.
        std::uint32_t n = f == 1000 ? 0 : f == 2000 ? 700 : 3 + (seed >> 20) % 3;
        mesh.faceSizes.push_back(n);
        expected.push_back(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            // Indices can go past the 1000 vertices, in the long face up to 1698. The read is
            // still expected to succeed: it hands the numbers on without checking them against the
            // vertex count.
            std::uint32_t v = (seed >> 4) % 1000 + k;
            mesh.faceIndices.push_back(v);
            expected.push_back(v);
        }
    }
    XWriter w(XFormat::Binary);
    xwriter::WriteMesh(w, mesh);
    std::string file = w.Finish();
    XFileData data;
    std::string error;
    ASSERT_EQ(ReadString(file, data, &error), S_OK) << error;
    const std::vector<std::uint32_t>& ints = data.objects[0]->ints;
    // The two extra integers are the vertex and face counts in front of the face data.
    ASSERT_EQ(ints.size(), expected.size() + 2);
    EXPECT_EQ(ints[1], faces);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), ints.begin() + 2));
    // The last cut takes just six bytes off, so nearly all faces have been read when the input
    // ends; even then none may be handed out.
    for (std::size_t cut : {file.size() / 3, file.size() / 2 + 1, file.size() - 6}) {
        XFileData part;
        EXPECT_TRUE(FAILED(ReadString(file.substr(0, cut), part, &error))) << cut;
        EXPECT_TRUE(part.objects.empty()) << cut;
    }
    // A writer may end a list inside a face and go on in the next one.
    std::string split = "xof 0303bin 0032";
    // Appends the bytes as they lie in memory, which matches the file's byte order on a
    // little-endian machine.
    auto token = [&split](std::uint16_t id) { split.append(reinterpret_cast<const char*>(&id), 2); };
    auto dwords = [&split](std::initializer_list<std::uint32_t> v) {
        for (std::uint32_t d : v)
            split.append(reinterpret_cast<const char*>(&d), 4);
    };
    // The tokens used are 1 for a name, 10 and 11 for the braces, 6 for an integer list and 7 for
    // a float list. A name and a list each start with their length.
    token(1);
    dwords({4});
    split += "Mesh";
    token(10);
    token(6);
    dwords({1, 3});
    token(7);
    dwords({9, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    token(6);
    // The first list holds the face count 2, the size 3 and only two of its indices, 0 and 1. The
    // next list starts with the missing index 2 and goes on with the second face, 3 2 1 0.
    dwords({4, 2, 3, 0, 1});
    token(6);
    dwords({5, 2, 3, 2, 1, 0});
    token(11);
    ASSERT_EQ(ReadString(split, data, &error), S_OK) << error;
    EXPECT_EQ(data.objects[0]->ints, (std::vector<std::uint32_t>{3, 2, 3, 0, 1, 2, 3, 2, 1, 0}));
}

TEST(XFileReader, MissingFileIsNotFound)
{
    XFileData data;
    std::string error;
    // A missing file has a result code of its own, which callers can tell from a file that is
    // broken; the message is filled in all the same.
    EXPECT_EQ(ReadXFile("/nonexistent/dir/model.x", &data, &error), D3DERR_NOTFOUND);
    EXPECT_FALSE(error.empty());
}

}  // namespace
