// Writes DirectX .x files in text, binary and compressed (tzip / bzip) form, with 32- or
// 64-bit binary floats: test fixtures, fuzz seeds, benchmark inputs and the demo model.
//
// Low level: objects, references and member values, with the text punctuation of the
// documented rule (`;` after every member and every nested structure, `,` between array
// elements) and the binary lists merged the way writers merge them. High level: the
// standard objects (frames, meshes, materials, animation sets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace xwriter {

enum class XFormat { Text, Binary, TextZip, BinaryZip };

class XWriter {
public:
    explicit XWriter(XFormat format, int floatBits = 32);

    // ---- templates ----
    // `members` as in the text syntax without the ';': "DWORD nValues",
    // "array FLOAT values[nValues]", "Vector origin". `restriction`: "" closed, "..." open,
    // or a comma-separated list of template names.
    void Template(const std::string& name, const std::string& guid, const std::vector<std::string>& members,
                  const std::string& restriction = "");
    // The standard templates the high-level writers use.
    void StandardTemplates();

    // ---- objects ----
    void Begin(const std::string& type, const std::string& name = "", const std::string& guid = "");
    void End();
    void Reference(const std::string& name, const std::string& guid = "");

    // ---- member values (one call per member, or per array) ----
    void Dword(std::uint32_t v);
    void Float(double v);
    void String(const std::string& s);
    // Closes a nested structure (text: ';'; binary: nothing).
    void EndStruct();
    // An array of `count` primitive values: "a,b,c;".
    void DwordArray(const std::uint32_t* v, std::size_t count);
    void FloatArray(const float* v, std::size_t count);
    // An array of `count` structures of `group` floats each: "x;y;z;,x;y;z;;".
    void FloatStructArray(const float* v, std::size_t count, std::size_t group);
    // An array of MeshFace: counts[i] indices each, taken in order from `indices`.
    void FaceArray(const std::uint32_t* counts, std::size_t faceCount, const std::uint32_t* indices);
    // Text only: written as it is (for syntax variations); ignored in binary.
    void Raw(const std::string& text);
    // Text floats in the shortest form that reads back as the same 32-bit float, instead
    // of six decimals (for converting files without losing precision).
    void ExactFloats() { exactFloats_ = true; }

    // The file: header, then the body (compressed in blocks for tzip / bzip).
    std::string Finish();
    bool WriteFile(const std::string& path);

private:
    bool Text() const { return format_ == XFormat::Text || format_ == XFormat::TextZip; }
    void Token(std::uint16_t id);
    void Dword32(std::uint32_t v);
    void NameToken(const std::string& s);
    void GuidToken(const std::string& guid);
    void Flush();
    void TextFloat(double v);
    void Indent();

    XFormat format_;
    int floatBits_;
    std::string body_;
    int depth_ = 0;
    bool exactFloats_ = false;
    std::vector<std::uint32_t> pendingInts_;
    std::vector<double> pendingFloats_;
};

// ---- high level ----

struct XMaterialDesc {
    std::string name;  // empty: unnamed
    float diffuse[4] = {1, 1, 1, 1};
    float power = 0;
    float specular[3] = {0, 0, 0};
    float emissive[3] = {0, 0, 0};
    std::string texture;  // empty: no TextureFilename
};

struct XMeshDesc {
    std::string name;
    std::vector<float> positions;          // 3 per vertex
    std::vector<std::uint32_t> faceSizes;  // corners per face
    std::vector<std::uint32_t> faceIndices;
    std::vector<float> normals;                    // 3 per normal; empty: no MeshNormals
    std::vector<std::uint32_t> normalFaceIndices;  // same face sizes as the mesh faces
    std::vector<float> uvs;                        // 2 per vertex; empty: none
    std::vector<float> colors;                     // 4 per vertex (RGBA); empty: none
    std::vector<std::uint32_t> faceMaterials;      // empty: no MeshMaterialList
    std::vector<XMaterialDesc> materials;          // inline materials
    std::vector<std::string> materialReferences;   // or references to top-level materials
};

struct XAnimationDesc {
    std::string frame;
    // Each key: time in ticks and its values (4 for rotation w,x,y,z; 3 for scale and
    // position; 16 for matrix keys).
    struct Key {
        std::uint32_t time;
        std::vector<float> values;
    };
    std::vector<Key> rotation, scale, position, matrix;
    bool options = false;  // write AnimationOptions { 1; 0; }
};

struct XAnimationSetDesc {
    std::string name;
    std::vector<XAnimationDesc> animations;
};

void WriteFrameTransform(XWriter& w, const float matrix[16]);
void WriteMaterial(XWriter& w, const XMaterialDesc& m);
void WriteMesh(XWriter& w, const XMeshDesc& mesh);
void WriteAnimationSet(XWriter& w, const XAnimationSetDesc& set);
void WriteTicksPerSecond(XWriter& w, std::uint32_t ticks);

// A small model for tests and benchmarks: frame `frame` holding the one-triangle mesh
// `mesh`; with a `set` name, ten ticks a second and that animation set moving the frame
// from the origin to `to` over `ticks` ticks.
void WriteMovingTriangle(XWriter& w, const std::string& frame, const std::string& mesh, const std::string& set = "",
                         std::uint32_t ticks = 0, const float to[3] = nullptr);

}  // namespace xwriter
