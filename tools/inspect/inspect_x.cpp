// tessaly-inspect for .x files: the file as D3DXLoadMeshHierarchyFromX loads it (the
// same reader, frame tree, mesh building and animation sets), as JSON.
#include "tools/inspect/inspect_x.h"

#include "tools/inspect/inspect_model.h"

#include <cstdio>
#include <string>

#include "platform/d3dx/xfile/xfile_loader.h"
#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"

namespace {

using namespace xfile;

// Text as a JSON string. Bytes that are not UTF-8 are read as Latin-1, so any file name
// comes out as valid JSON.
std::string Quote(const std::string& s)
{
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof(buf), "\\u%04x", c);
            out += buf;
            ++i;
            continue;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence passes; anything else becomes U+0080..U+00FF.
        int len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        bool valid = len != 0 && i + len <= s.size() && c >= 0xC2 && c <= 0xF4;
        for (int k = 1; valid && k < len; ++k)
            valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (valid) {
            out.append(s, i, len);
            i += len;
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        }
    }
    return out + "\"";
}

std::string Number(double v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.9g", v);
    std::string s = buf;
    if (s == "nan" || s == "-nan" || s == "inf" || s == "-inf")
        return "null";
    return s;
}

// Material colours are floats: seven digits say all they hold.
std::string FloatNumber(float v)
{
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%.7g", v);
    std::string s = buf;
    if (s == "nan" || s == "-nan" || s == "inf" || s == "-inf")
        return "null";
    return s;
}

const char* EncodingName(Encoding e)
{
    switch (e) {
    case Encoding::Text: return "txt";
    case Encoding::Binary: return "bin";
    case Encoding::TextZip: return "tzip";
    case Encoding::BinaryZip: return "bzip";
    }
    return "txt";
}

bool WriteFrame(const XFileData& file, const FrameData& frame, std::string& out, std::string& error)
{
    out += "{\"name\": " + (frame.hasName ? Quote(frame.name) : std::string("null")) + ", \"meshes\": [";
    bool first = true;
    for (const XObject* object : frame.meshes) {
        MeshData mesh;
        if (FAILED(BuildMesh(file, *object, &mesh, &error, false)))
            return false;
        if (mesh.FaceCount() == 0)
            continue;  // the loader makes no container for it
        out += first ? "" : ", ";
        first = false;
        out += "{\"name\": " + (mesh.hasName ? Quote(mesh.name) : std::string("null"));
        out += ", \"vertices\": " + std::to_string(mesh.vertexCount);
        out += ", \"faces\": " + std::to_string(mesh.FaceCount());
        out += ", \"fvf\": " + std::to_string(mesh.fvf);
        out += ", \"skinned\": " + std::string(mesh.hasSkin ? "true" : "false");
        out += ", \"bones\": " + std::to_string(mesh.bones.size());
        out += ", \"materials\": [";
        for (std::size_t i = 0; i < mesh.materials.size(); ++i) {
            const MaterialData& m = mesh.materials[i];
            const D3DCOLORVALUE& d = m.material.Diffuse;
            out += i ? ", " : "";
            out += "{\"diffuse\": [" + FloatNumber(d.r) + ", " + FloatNumber(d.g) + ", " + FloatNumber(d.b) + ", " +
                   FloatNumber(d.a) +
                   "], \"textureFilename\": " + (m.hasTexture ? Quote(m.textureFilename) : std::string("null")) + "}";
        }
        out += "]}";
    }
    out += "], \"children\": [";
    for (std::size_t i = 0; i < frame.children.size(); ++i) {
        out += i ? ", " : "";
        if (!WriteFrame(file, frame.children[i], out, error))
            return false;
    }
    out += "]}";
    return true;
}

bool WriteAnimationSets(const ModelData& model, std::string& out, std::string& error)
{
    out += "[";
    // The controller's order: index 0 is the file's last set.
    for (std::size_t n = model.animationSets.size(), i = n; i-- > 0;) {
        ID3DXKeyframedAnimationSet* set = nullptr;
        if (FAILED(MakeAnimationSet(model.animationSets[i], model.ticksPerSecond, &set))) {
            error = "animation set could not be made";
            return false;
        }
        out += i + 1 < n ? ", " : "";
        out += "{\"name\": " + Quote(set->GetName() ? set->GetName() : "");
        out += ", \"ticksPerSecond\": " + Number(set->GetSourceTicksPerSecond());
        out += ", \"period\": " + Number(set->GetPeriod());
        out += ", \"animations\": [";
        for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
            const char* name = nullptr;
            set->GetAnimationNameByIndex(a, &name);
            out += a ? ", " : "";
            out += "{\"name\": " + Quote(name ? name : "");
            out += ", \"scaleKeys\": " + std::to_string(set->GetNumScaleKeys(a));
            out += ", \"rotationKeys\": " + std::to_string(set->GetNumRotationKeys(a));
            out += ", \"translationKeys\": " + std::to_string(set->GetNumTranslationKeys(a)) + "}";
        }
        out += "]}";
        set->Release();
    }
    out += "]";
    return true;
}

}  // namespace

int InspectXFile(const char* path)
{
    XFileData file;
    std::string error;
    ModelData model;
    std::string out;
    bool ok = SUCCEEDED(ReadXFile(path, &file, &error)) && SUCCEEDED(BuildModel(file, &model, &error));
    if (ok) {
        out = "{\"format\": \"x\", \"encoding\": \"" + std::string(EncodingName(file.header.encoding)) +
              "\", \"floatBits\": " + std::to_string(file.header.floatBits) + ", \"frames\": [";
        ok = WriteFrame(file, model.root, out, error);
        out += "], \"animationSets\": ";
        ok = ok && WriteAnimationSets(model, out, error);
        out += ", \"model\": " + DescribeModel(path) + "}\n";
    }
    if (!ok) {
        for (char& c : error)
            if (c == '\n' || c == '\r')
                c = ' ';
        std::fprintf(stderr, "tessaly-inspect: %s: %s\n", path, error.empty() ? "broken X file" : error.c_str());
        return 1;
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return 0;
}
