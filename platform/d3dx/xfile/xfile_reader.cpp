/*
 * Opens an X file or takes one from memory, checks its header and hands the rest to the text or
 * binary body parser. ReadXFile and ReadXFileFromMemory only check arguments and build a byte
 * source; both run through ReadFrom, which unpacks compressed bodies and turns failures into an
 * HRESULT and a message. The standard templates are themselves parsed from text, once per process,
 * and copied into each result before its body is read.
 */
#include "platform/d3dx/xfile/xfile_reader.h"

#include <cstring>
#include <memory>
#include <new>
#include <sys/stat.h>

#include "platform/d3dx9mesh.h"
#include "platform/d3dx/xfile/xfile_stream.h"
#include "platform/d3dx/xfile/xfile_text.h"
#include "platform/files.h"

namespace xfile {
namespace {

// The documented standard templates, in the text syntax they are published in.
const char kStandardTemplates[] = R"(
template Header { <3D82AB43-62DA-11CF-AB39-0020AF71E433> WORD major; WORD minor; DWORD flags; }
template Vector { <3D82AB5E-62DA-11CF-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Coords2d { <F6F23F44-7686-11CF-8F52-0040333594A3> FLOAT u; FLOAT v; }
template Matrix4x4 { <F6F23F45-7686-11CF-8F52-0040333594A3> array FLOAT matrix[16]; }
template ColorRGBA { <35FF44E0-6C7C-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; FLOAT alpha; }
template ColorRGB { <D3E16E81-7835-11CF-8F52-0040333594A3> FLOAT red; FLOAT green; FLOAT blue; }
template IndexedColor { <1630B820-7842-11CF-8F52-0040333594A3> DWORD index; ColorRGBA indexColor; }
template Boolean { <4885AE61-78E8-11CF-8F52-0040333594A3> WORD truefalse; }
template Boolean2d { <4885AE63-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template MaterialWrap { <4885AE60-78E8-11CF-8F52-0040333594A3> Boolean u; Boolean v; }
template TextureFilename { <A42790E1-7810-11CF-8F52-0040333594A3> STRING filename; }
template Material { <3D82AB4D-62DA-11CF-AB39-0020AF71E433> ColorRGBA faceColor; FLOAT power;
  ColorRGB specularColor; ColorRGB emissiveColor; [...] }
template MeshFace { <3D82AB5F-62DA-11CF-AB39-0020AF71E433> DWORD nFaceVertexIndices;
  array DWORD faceVertexIndices[nFaceVertexIndices]; }
template MeshFaceWraps { <ED1EC5C0-C0A8-11D0-941C-0080C80CFA7B> DWORD nFaceWrapValues;
  array Boolean2d faceWrapValues[nFaceWrapValues]; }
template MeshTextureCoords { <F6F23F40-7686-11CF-8F52-0040333594A3> DWORD nTextureCoords;
  array Coords2d textureCoords[nTextureCoords]; }
template MeshMaterialList { <F6F23F42-7686-11CF-8F52-0040333594A3> DWORD nMaterials; DWORD nFaceIndexes;
  array DWORD faceIndexes[nFaceIndexes]; [Material <3D82AB4D-62DA-11CF-AB39-0020AF71E433>] }
template MeshNormals { <F6F23F43-7686-11CF-8F52-0040333594A3> DWORD nNormals; array Vector normals[nNormals];
  DWORD nFaceNormals; array MeshFace faceNormals[nFaceNormals]; }
template MeshVertexColors { <1630B821-7842-11CF-8F52-0040333594A3> DWORD nVertexColors;
  array IndexedColor vertexColors[nVertexColors]; }
template Mesh { <3D82AB44-62DA-11CF-AB39-0020AF71E433> DWORD nVertices; array Vector vertices[nVertices];
  DWORD nFaces; array MeshFace faces[nFaces]; [...] }
template FrameTransformMatrix { <F6F23F41-7686-11CF-8F52-0040333594A3> Matrix4x4 frameMatrix; }
template Frame { <3D82AB46-62DA-11CF-AB39-0020AF71E433> [...] }
template FloatKeys { <10DD46A9-775B-11CF-8F52-0040333594A3> DWORD nValues; array FLOAT values[nValues]; }
template TimedFloatKeys { <F406B180-7B3B-11CF-8F52-0040333594A3> DWORD time; FloatKeys tfkeys; }
template AnimationKey { <10DD46A8-775B-11CF-8F52-0040333594A3> DWORD keyType; DWORD nKeys;
  array TimedFloatKeys keys[nKeys]; }
template AnimationOptions { <E2BF56C0-840F-11CF-8F52-0040333594A3> DWORD openclosed; DWORD positionquality; }
template Animation { <3D82AB4F-62DA-11CF-AB39-0020AF71E433> [...] }
template AnimationSet { <3D82AB50-62DA-11CF-AB39-0020AF71E433> [Animation <3D82AB4F-62DA-11CF-AB39-0020AF71E433>] }
template AnimTicksPerSecond { <9E415A43-7BA6-4A73-8743-B73D47E88476> DWORD AnimTicksPerSecond; }
template XSkinMeshHeader { <3CF169CE-FF7C-44AB-93C0-F78F62D172E2> WORD nMaxSkinWeightsPerVertex;
  WORD nMaxSkinWeightsPerFace; WORD nBones; }
template SkinWeights { <6F0D123B-BAD2-4167-A0D0-80224F25FABB> STRING transformNodeName; DWORD nWeights;
  array DWORD vertexIndices[nWeights]; array FLOAT weights[nWeights]; Matrix4x4 matrixOffset; }
template VertexDuplicationIndices { <B8D65549-D7C9-4995-89CF-53A9A8B031E3> DWORD nIndices;
  DWORD nOriginalVertices; array DWORD indices[nIndices]; }
template FVFData { <B6E70A0E-8EF9-4E83-94AD-ECC8B0C04897> DWORD dwFVF; DWORD nDWords; array DWORD data[nDWords]; }
template VertexElement { <F752461C-1E23-48F6-B9F8-8350850F336F> DWORD Type; DWORD Method; DWORD Usage;
  DWORD UsageIndex; }
template DeclData { <BF22E553-292C-4781-9FEA-62BD554BDD93> DWORD nElements;
  array VertexElement Elements[nElements]; DWORD nDWords; array DWORD data[nDWords]; }
template EffectFloats { DWORD nFloats; array FLOAT Floats[nFloats]; }
template EffectString { STRING Value; }
template EffectDWord { DWORD Value; }
template EffectParamFloats { <3014B9A0-62F5-478C-9B86-E4AC9F4E418B> STRING ParamName; DWORD nFloats;
  array FLOAT Floats[nFloats]; }
template EffectParamString { STRING ParamName; STRING Value; }
template EffectParamDWord { <E13963BC-AE51-4C5D-B00F-CFA3A9D97CE5> STRING ParamName; DWORD Value; }
template EffectInstance { <E331F7E4-0559-4CC2-8E99-1CEC1657928F> STRING EffectFilename; [...] }
)";

// h must hold the full header, as ReadFrom makes sure. It is four groups of four characters:
// magic, version, encoding and float size, so "xof 0303txt 0032" gives minorVersion 3,
// Encoding::Text and floatBits 32. On a mismatch error says which group it was, and header may be
// half filled.
bool ReadHeader(const unsigned char* h, FileHeader& header, std::string& error)
{
    if (std::memcmp(h, kMagic, 4) != 0) {
        error = "not an X file (no \"xof \" magic)";
        return false;
    }
    if (h[4] != '0' || h[5] != '3' || h[6] != '0' || (h[7] != '2' && h[7] != '3')) {
        error = "unsupported X file version";
        return false;
    }
    header.minorVersion = h[7] - '0';
    if (std::memcmp(h + 8, "txt ", 4) == 0)
        header.encoding = Encoding::Text;
    else if (std::memcmp(h + 8, "bin ", 4) == 0)
        header.encoding = Encoding::Binary;
    else if (std::memcmp(h + 8, "tzip", 4) == 0)
        header.encoding = Encoding::TextZip;
    else if (std::memcmp(h + 8, "bzip", 4) == 0)
        header.encoding = Encoding::BinaryZip;
    else {
        error = "unknown X file format";
        return false;
    }
    if (std::memcmp(h + 12, "0032", 4) == 0)
        header.floatBits = 32;
    else if (std::memcmp(h + 12, "0064", 4) == 0)
        header.floatBits = 64;
    else {
        error = "unknown float size in X file header";
        return false;
    }
    return true;
}

// Starts from a failure code, so only a parse that ends well and is then indexed yields S_OK. *out
// is reset first, dropping what an earlier read left there. After a failure it holds no objects,
// though header and templates may be filled.
HRESULT ReadFrom(std::unique_ptr<ByteSource> source, XFileData* out, std::string* errorOut)
{
    std::string error;
    HRESULT hr = D3DXERR_INVALIDDATA;
    *out = XFileData{};
    try {
        unsigned char head[kHeaderSize];
        if (source->Read(head, kHeaderSize) != kHeaderSize) {
            error = "file too short for an X file header";
        } else if (ReadHeader(head, out->header, error)) {
            bool zip = out->header.encoding == Encoding::TextZip || out->header.encoding == Encoding::BinaryZip;
            // The header was read from the raw source because it is not compressed itself; the
            // unzipping source takes over right behind it.
            if (zip)
                source = MakeMsZipSource(std::move(source));
            // Must come before the body, since objects in the file may use standard types without
            // defining them, and while the template list is still empty.
            AddStandardTemplates(out);
            Window window(source.get());
            bool text = out->header.encoding == Encoding::Text || out->header.encoding == Encoding::TextZip;
            bool ok =
                text ? ParseTextBody(window, *out, error) : ParseBinaryBody(window, out->header.floatBits, *out, error);
            if (ok) {
                out->IndexObjects();
                hr = S_OK;
            }
        }
    } catch (const std::bad_alloc&) {
        error = "out of memory";
        hr = E_OUTOFMEMORY;
    } catch (const std::length_error&) {
        // A standard container throws this when asked for more elements than it can ever hold, so
        // it is reported like a lack of memory.
        error = "out of memory";
        hr = E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        out->objects.clear();
        if (error.empty())
            error = "broken X file";
    }
    if (errorOut != nullptr)
        *errorOut = error;
    return hr;
}

}  // namespace

void AddStandardTemplates(XFileData* data)
{
    // Parsed once and kept. Running out of memory partway frees the partial set and
    // leaves the next call to try again, rather than keeping it for every later file.
    static const XFileData* standard = [] {
        // The unique_ptr owns the set until release; from then on it lives to the end of the
        // process. Concurrent first calls wait for one parse, as initialization of a function's
        // static guarantees.
        auto d = std::make_unique<XFileData>();
        auto source = MakeMemorySource(kStandardTemplates, sizeof(kStandardTemplates) - 1);
        Window window(source.get(), 1 << 16);
        std::string error;
        // This parse starts with no templates, so each one in the text must stand after those it
        // uses: Boolean before Boolean2d, Vector and MeshFace before Mesh. A wrong order would not
        // be reported here, since a template with an unknown member type is registered as
        // unreadable and the parse goes on.
        if (!ParseTextBody(window, *d, error))
            throw std::bad_alloc();  // the text is ours and well formed: only memory can fail it
        return d.release();
    }();
    // A member's templateIndex is a position in the template list and is copied unchanged. The
    // numbers hold only if the set goes in whole, in this order, into a list that is still empty.
    for (const Template& t : standard->templates)
        data->AddTemplate(t);
}

// error may be null, out may not. With a null argument or a file that does not open, *out stays as
// it was; once ReadFrom is reached it is replaced.
HRESULT ReadXFile(const char* path, XFileData* out, std::string* error)
{
    if (path == nullptr || out == nullptr)
        return D3DERR_INVALIDCALL;
    std::FILE* file = OpenResolvedFile(path, "rb");
    if (file == nullptr) {
        if (error != nullptr)
            *error = std::string("cannot open ") + path;
        return D3DERR_NOTFOUND;
    }
    struct stat st;
    std::uint64_t size = 0;
    // Something other than a regular file, such as a pipe, has no size known in advance, so the
    // largest signed 64-bit value, 2^63 - 1, is used as the limit.
    if (fstat(fileno(file), &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<std::uint64_t>(st.st_size);
    else
        size = ~std::uint64_t{0} >> 1;
    HRESULT hr = ReadFrom(MakeFileSource(file, size), out, error);
    // ReadFrom took the source by value and it is destroyed by now, so the file is closed after
    // its last user.
    std::fclose(file);
    return hr;
}

// Null data is accepted with size 0 and then fails in ReadFrom as too short for a header.
HRESULT ReadXFileFromMemory(const void* data, std::size_t size, XFileData* out, std::string* error)
{
    if ((data == nullptr && size != 0) || out == nullptr)
        return D3DERR_INVALIDCALL;
    return ReadFrom(MakeMemorySource(data, size), out, error);
}

}  // namespace xfile
