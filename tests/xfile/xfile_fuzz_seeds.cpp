// Writes the seed corpus of fuzz_xfile into the folder given: one animated model in
// every encoding and float width, and small files for the text syntax variations.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tools/x_writer/x_writer.h"

using namespace xwriter;

// Builds one model in memory with XWriter and saves it in six combinations of format and float
// width, then adds a hand-written text file for syntax the writer is not used for here. Model
// makes the same calls for each combination, apart from the templates, so those seeds differ in
// encoding rather than content. Every Begin needs its End, and a child frame is written between
// its parent's two calls. Save reports failures to main, which turns them into the exit code.
static std::string Model(XFormat format, int floatBits)
{
    XWriter w(format, floatBits);
    // Only the uncompressed formats carry the templates, so the seeds cover files with and without
    // them.
    if (format == XFormat::Binary || format == XFormat::Text)
        w.StandardTemplates();
    WriteTicksPerSecond(w, 30);
    XMaterialDesc red;
    red.name = "Red";
    red.diffuse[1] = red.diffuse[2] = 0;
    red.texture = "tex\\red.png";
    WriteMaterial(w, red);
    w.Begin("Frame", "Root");
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    WriteFrameTransform(w, m);
    XMeshDesc mesh;
    mesh.name = "Box";
    // Six vertices, and faces of 4, 3 and 3 corners, which take the ten indices below in that
    // order.
    mesh.positions = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1};
    mesh.faceSizes = {4, 3, 3};
    mesh.faceIndices = {0, 1, 2, 3, 0, 1, 5, 0, 5, 4};
    mesh.normals = {0, 0, -1, 0, -1, 0};
    // One entry per face corner, in step with faceIndices. Vertices 0 and 1 are used with both
    // normals: the quad takes normal 0, the triangles normal 1.
    mesh.normalFaceIndices = {0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    mesh.uvs = {0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0};
    mesh.colors = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 1};
    // The two material slots are filled in different ways, one by reference to the top-level "Red"
    // and one inline.
    mesh.faceMaterials = {0, 1, 1};
    mesh.materialReferences = {"Red"};
    XMaterialDesc blue;
    mesh.materials = {blue};
    WriteMesh(w, mesh);
    w.Begin("Frame", "Arm-1");
    w.End();
    w.End();
    XAnimationSetDesc set;
    set.name = "Wave";
    XAnimationDesc root;
    root.frame = "Root";
    // Quaternions are written w first, so the second key is a quarter turn about y, at tick 30, or
    // one second. This animation uses separate rotation, scale and position keys; the other uses
    // matrix keys.
    root.rotation = {{0, {1, 0, 0, 0}}, {30, {0.7071f, 0, 0.7071f, 0}}};
    root.scale = {{0, {1, 1, 1}}};
    root.position = {{0, {0, 0, 0}}, {15, {0, 1, 0}}};
    root.options = true;
    XAnimationDesc arm;
    arm.frame = "Arm-1";
    arm.matrix = {{0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                  {30, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1}}};
    set.animations = {root, arm};
    WriteAnimationSet(w, set);
    return w.Finish();
}

static bool Save(const std::filesystem::path& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.string().c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // &= does not short-circuit, so one failed file does not keep the others from being written.
    bool ok = true;
    ok &= Save(folder / "model-txt.x", Model(XFormat::Text, 32));
    ok &= Save(folder / "model-bin.x", Model(XFormat::Binary, 32));
    ok &= Save(folder / "model-bin64.x", Model(XFormat::Binary, 64));
    ok &= Save(folder / "model-tzip.x", Model(XFormat::TextZip, 32));
    ok &= Save(folder / "model-bzip.x", Model(XFormat::BinaryZip, 32));
    ok &= Save(folder / "model-bzip64.x", Model(XFormat::BinaryZip, 64));
    const char* header = "xof 0302txt 0032\n";
    // Covers a template declared in the file with an array sized by a member, a NaN as Microsoft's
    // runtime prints it, an exponent, a closing brace inside a string, a comment, and references
    // by name, one of them to an object the file does not define.
    ok &= Save(folder / "syntax.x",
               std::string(header) +
                   "template Pair { <01234567-89AB-CDEF-0123-456789ABCDEF> STRING k; DWORD n; "
                   "array FLOAT v[n]; }\nPair p { \"C:\\\\a\"; 2; 1.#QNAN0, -1e-3;; }\n"
                   "# comment\nKeyValuePair { \"}\"; { x } }\n"
                   "Mesh m { 3,0,0,0,1,0,0,0,1,0,1,3,0,1,2 MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } }\n"
                   "Frame f { { m } }\n");
    return ok ? 0 : 1;
}
