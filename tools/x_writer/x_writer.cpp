/*
 * Builds an .x file in memory, as text or binary tokens, from calls that open objects, add values
 * and close them. Text goes straight into body_, while binary numbers wait in a queue until Flush
 * turns the run into one list token, so a call that writes any other token has to flush first.
 * Finish adds the header and compresses the body for the zip formats. The free functions at the
 * end issue whole meshes, materials and animations in template member order, with EndStruct and
 * Raw adding separators that only text needs.
 */
#include "tools/x_writer/x_writer.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zlib.h>

namespace xwriter {
namespace {

// Binary token ids (see platform/d3dx/xfile/xfile_format.h for the layout).
enum : std::uint16_t {
    T_NAME = 1,
    T_STRING = 2,
    // Used only for array sizes inside templates; the numbers of objects go out as T_INTEGER_LIST.
    T_INTEGER = 3,
    T_GUID = 5,
    T_INTEGER_LIST = 6,
    T_FLOAT_LIST = 7,
    T_OBRACE = 10,
    T_CBRACE = 11,
    T_OBRACKET = 14,
    T_CBRACKET = 15,
    T_DOT = 18,
    T_COMMA = 19,
    T_SEMICOLON = 20,
    T_TEMPLATE = 31,
    T_WORD = 40,
    T_DWORD = 41,
    T_FLOAT = 42,
    T_DOUBLE = 43,
    T_CHAR = 44,
    T_UCHAR = 45,
    T_SWORD = 46,
    T_SDWORD = 47,
    // The type STRING in a template member; a string value in an object starts with T_STRING
    // instead.
    T_LPSTR = 49,
    T_ARRAY = 52,
};

// Answers 0, which is no token id here, for a word that is not a built-in type, so the caller can
// use the result as a condition. The comparison is case-sensitive, and BYTE is a second spelling
// of UCHAR.
std::uint16_t TypeToken(const std::string& word)
{
    static const struct {
        const char* word;
        std::uint16_t token;
    } kTypes[] = {{"WORD", T_WORD},     {"DWORD", T_DWORD}, {"FLOAT", T_FLOAT}, {"DOUBLE", T_DOUBLE},
                  {"CHAR", T_CHAR},     {"UCHAR", T_UCHAR}, {"BYTE", T_UCHAR},  {"SWORD", T_SWORD},
                  {"SDWORD", T_SDWORD}, {"STRING", T_LPSTR}};
    for (const auto& t : kTypes)
        if (word == t.word)
            return t.token;
    return 0;
}

// Splits at spaces and brackets, drops the spaces and keeps each bracket as a word of its own:
// "array FLOAT matrix[16]" gives array, FLOAT, matrix, [, 16, ]. It never yields an empty word, so
// the caller may look at word[0].
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == ' ' || c == '[' || c == ']') {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
            if (c != ' ')
                out.push_back(std::string(1, c));
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

// Produces MSZIP blocks: each holds up to 32768 bytes of input as a complete raw deflate stream
// behind a six-byte head. A body of 40000 bytes gives blocks of 32768 and 7232 bytes; an empty
// body gives none.
std::string Compress(const std::string& body)
{
    std::string out;
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    // Negative window bits ask zlib for raw deflate without its own header and checksum; 15 is the
    // full 32 KB window.
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // Well above what deflate can make of 32768 bytes even when they do not compress, so a single
    // call with Z_FINISH completes a block.
    std::vector<unsigned char> buffer(70000);
    const std::size_t kBlock = 32768;
    for (std::size_t at = 0; at < body.size(); at += kBlock) {
        std::size_t n = std::min(kBlock, body.size() - at);
        // Each block has to end its own stream, so the state is reset instead of carried on. The
        // reset also forgets the history, which is why the dictionary is set after it.
        deflateReset(&z);
        if (at != 0) {
            // The previous 32768 input bytes serve as history, so matches may reach back into the
            // block before. A decoder has to keep that output to resolve them.
            std::size_t dict = std::min<std::size_t>(at, 32768);
            deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(body.data() + at - dict), static_cast<uInt>(dict));
        }
        // The cast is needed where zlib declares next_in without const; deflate does not write to
        // its input.
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data() + at));
        z.avail_in = static_cast<uInt>(n);
        z.next_out = buffer.data();
        z.avail_out = static_cast<uInt>(buffer.size());
        deflate(&z, Z_FINISH);
        std::size_t c = buffer.size() - z.avail_out;
        // Two little-endian 16-bit sizes: the uncompressed size, then the compressed size
        // including the two signature bytes C and K. A full block of 32768 is 0x8000 and is stored
        // as 00 80.
        unsigned char head[6] = {static_cast<unsigned char>(n & 0xFF),
                                 static_cast<unsigned char>(n >> 8),
                                 static_cast<unsigned char>((c + 2) & 0xFF),
                                 static_cast<unsigned char>((c + 2) >> 8),
                                 'C',
                                 'K'};
        out.append(reinterpret_cast<char*>(head), 6);
        out.append(reinterpret_cast<char*>(buffer.data()), c);
    }
    deflateEnd(&z);
    return out;
}

}  // namespace

// Any width other than 64 becomes 32, so the rest of the class has just two cases to handle.
XWriter::XWriter(XFormat format, int floatBits) : format_(format), floatBits_(floatBits == 64 ? 64 : 32) {}

// Copies the value's bytes as they lie in memory, so the little-endian layout of the format
// depends on a little-endian host. The other number writes below do the same.
void XWriter::Token(std::uint16_t id) { body_.append(reinterpret_cast<const char*>(&id), 2); }
void XWriter::Dword32(std::uint32_t v) { body_.append(reinterpret_cast<const char*>(&v), 4); }

// The length goes in front and nothing follows the bytes, neither a terminator nor padding.
// Pending numbers are not flushed here; that is up to the caller.
void XWriter::NameToken(const std::string& s)
{
    Token(T_NAME);
    Dword32(static_cast<std::uint32_t>(s.size()));
    body_ += s;
}

void XWriter::GuidToken(const std::string& guid)
{
    // All fields start at 0, so whatever sscanf cannot match stays 0 in the output.
    unsigned long d1 = 0;
    unsigned d2 = 0, d3 = 0, b[8] = {};
    std::sscanf(guid.c_str(), "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3],
                &b[4], &b[5], &b[6], &b[7]);
    Token(T_GUID);
    // The first three fields are stored as numbers, the last eight bytes in the order of the text.
    // The unsigned long is narrowed to 4 bytes because its size differs between platforms, giving
    // 16 bytes after the token.
    Dword32(static_cast<std::uint32_t>(d1));
    std::uint16_t w2 = static_cast<std::uint16_t>(d2), w3 = static_cast<std::uint16_t>(d3);
    body_.append(reinterpret_cast<const char*>(&w2), 2);
    body_.append(reinterpret_cast<const char*>(&w3), 2);
    for (unsigned v : b)
        body_.push_back(static_cast<char>(v));
}

// At most one of the two queues holds values, because each numeric call flushes the other kind
// before it adds its own. That keeps the order of the calls: Dword(3) followed by nine floats
// becomes an integer list of 1 and then a float list of 9.
void XWriter::Flush()
{
    if (!pendingInts_.empty()) {
        Token(T_INTEGER_LIST);
        Dword32(static_cast<std::uint32_t>(pendingInts_.size()));
        body_.append(reinterpret_cast<const char*>(pendingInts_.data()), pendingInts_.size() * 4);
        pendingInts_.clear();
    }
    if (!pendingFloats_.empty()) {
        Token(T_FLOAT_LIST);
        Dword32(static_cast<std::uint32_t>(pendingFloats_.size()));
        for (double d : pendingFloats_) {
            // The queue keeps doubles, so a value passed to Float as a double keeps its full
            // precision in the 64-bit form.
            if (floatBits_ == 64) {
                body_.append(reinterpret_cast<const char*>(&d), 8);
            } else {
                float f = static_cast<float>(d);
                body_.append(reinterpret_cast<const char*>(&f), 4);
            }
        }
        pendingFloats_.clear();
    }
}

// One space per open object. A negative depth would turn into a huge count, so each End needs its
// Begin.
void XWriter::Indent() { body_.append(static_cast<std::size_t>(depth_) * 1, ' '); }

// The shortest text of `f` that reads back as `f`; the reader goes through a double, so
// where that rounds twice to another float, the exact value of the float is written.
// Values the text cannot carry (NaN, infinities) are written as 0.
static std::string ExactFloatText(float f)
{
    if (!std::isfinite(f))
        return "0";
    char buf[64];
    // Given a float, to_chars finds the shortest digits that identify it among floats, not among
    // doubles; hence the check that follows.
    auto [end, ec] = std::to_chars(buf, buf + sizeof(buf), f);
    std::string s(buf, end);
    if (static_cast<float>(std::strtod(s.c_str(), nullptr)) == f)
        return s;
    // 17 significant digits identify any double, so reading them gives the same double again, and
    // that converts back to f.
    std::snprintf(buf, sizeof(buf), "%.17g", static_cast<double>(f));
    return buf;
}

void XWriter::TextFloat(double v)
{
    if (exactFloats_) {
        body_ += ExactFloatText(static_cast<float>(v));
        return;
    }
    char buf[32];
    // Six decimals are a fixed precision, not a relative one: 1/3 becomes 0.333333 and 0.0000001
    // becomes 0.000000.
    std::snprintf(buf, sizeof(buf), "%.6f", v);
    body_ += buf;
}

void XWriter::Template(const std::string& name, const std::string& guid, const std::vector<std::string>& members,
                       const std::string& restriction)
{
    if (Text()) {
        body_ += "template " + name + " {\n <" + guid + ">\n";
        // In text the member strings are written as they were passed, which is why they use the
        // spelling of the format itself.
        for (const std::string& m : members)
            body_ += " " + m + ";\n";
        if (!restriction.empty())
            body_ += " [" + restriction + "]\n";
        body_ += "}\n\n";
        return;
    }
    // Numbers still waiting belong before the template and would otherwise land inside or behind
    // it.
    Flush();
    Token(T_TEMPLATE);
    NameToken(name);
    Token(T_OBRACE);
    GuidToken(guid);
    for (const std::string& m : members) {
        for (const std::string& word : Words(m)) {
            // The order of these tests decides: keywords and built-in types first, then numbers,
            // and what is left is a name, either of a member or of another template.
            if (word == "array")
                Token(T_ARRAY);
            else if (word == "[")
                Token(T_OBRACKET);
            else if (word == "]")
                Token(T_CBRACKET);
            else if (std::uint16_t t = TypeToken(word))
                Token(t);
            else if (word[0] >= '0' && word[0] <= '9') {
                Token(T_INTEGER);
                Dword32(static_cast<std::uint32_t>(std::stoul(word)));
            } else
                NameToken(word);
        }
        Token(T_SEMICOLON);
    }
    if (!restriction.empty()) {
        Token(T_OBRACKET);
        // An open template is marked by three separate dot tokens; a restricted one names the
        // template it allows.
        if (restriction == "...") {
            Token(T_DOT);
            Token(T_DOT);
            Token(T_DOT);
        } else {
            NameToken(restriction);
        }
        Token(T_CBRACKET);
    }
    Token(T_CBRACE);
}

// Templates come before those that use them: Vector and MeshFace before Mesh, FloatKeys before
// TimedFloatKeys before AnimationKey. Keep that order when adding one, and keep member order in
// step with the Write functions below, which issue bare values without names.
void XWriter::StandardTemplates()
{
    Template("Vector", "3D82AB5E-62DA-11CF-AB39-0020AF71E433", {"FLOAT x", "FLOAT y", "FLOAT z"});
    Template("Coords2d", "F6F23F44-7686-11CF-8F52-0040333594A3", {"FLOAT u", "FLOAT v"});
    Template("Matrix4x4", "F6F23F45-7686-11CF-8F52-0040333594A3", {"array FLOAT matrix[16]"});
    Template("ColorRGBA", "35FF44E0-6C7C-11CF-8F52-0040333594A3",
             {"FLOAT red", "FLOAT green", "FLOAT blue", "FLOAT alpha"});
    Template("ColorRGB", "D3E16E81-7835-11CF-8F52-0040333594A3", {"FLOAT red", "FLOAT green", "FLOAT blue"});
    Template("IndexedColor", "1630B820-7842-11CF-8F52-0040333594A3", {"DWORD index", "ColorRGBA indexColor"});
    Template("TextureFilename", "A42790E1-7810-11CF-8F52-0040333594A3", {"STRING filename"});
    Template("Material", "3D82AB4D-62DA-11CF-AB39-0020AF71E433",
             {"ColorRGBA faceColor", "FLOAT power", "ColorRGB specularColor", "ColorRGB emissiveColor"}, "...");
    Template("MeshFace", "3D82AB5F-62DA-11CF-AB39-0020AF71E433",
             {"DWORD nFaceVertexIndices", "array DWORD faceVertexIndices[nFaceVertexIndices]"});
    Template("MeshTextureCoords", "F6F23F40-7686-11CF-8F52-0040333594A3",
             {"DWORD nTextureCoords", "array Coords2d textureCoords[nTextureCoords]"});
    Template("MeshMaterialList", "F6F23F42-7686-11CF-8F52-0040333594A3",
             {"DWORD nMaterials", "DWORD nFaceIndexes", "array DWORD faceIndexes[nFaceIndexes]"}, "Material");
    Template("MeshNormals", "F6F23F43-7686-11CF-8F52-0040333594A3",
             {"DWORD nNormals", "array Vector normals[nNormals]", "DWORD nFaceNormals",
              "array MeshFace faceNormals[nFaceNormals]"});
    Template("MeshVertexColors", "1630B821-7842-11CF-8F52-0040333594A3",
             {"DWORD nVertexColors", "array IndexedColor vertexColors[nVertexColors]"});
    Template("Mesh", "3D82AB44-62DA-11CF-AB39-0020AF71E433",
             {"DWORD nVertices", "array Vector vertices[nVertices]", "DWORD nFaces", "array MeshFace faces[nFaces]"},
             "...");
    Template("FrameTransformMatrix", "F6F23F41-7686-11CF-8F52-0040333594A3", {"Matrix4x4 frameMatrix"});
    // No members of its own: a frame consists of its children, which the open restriction admits.
    Template("Frame", "3D82AB46-62DA-11CF-AB39-0020AF71E433", {}, "...");
    Template("FloatKeys", "10DD46A9-775B-11CF-8F52-0040333594A3", {"DWORD nValues", "array FLOAT values[nValues]"});
    Template("TimedFloatKeys", "F406B180-7B3B-11CF-8F52-0040333594A3", {"DWORD time", "FloatKeys tfkeys"});
    Template("AnimationKey", "10DD46A8-775B-11CF-8F52-0040333594A3",
             {"DWORD keyType", "DWORD nKeys", "array TimedFloatKeys keys[nKeys]"});
    Template("AnimationOptions", "E2BF56C0-840F-11CF-8F52-0040333594A3", {"DWORD openclosed", "DWORD positionquality"});
    Template("Animation", "3D82AB4F-62DA-11CF-AB39-0020AF71E433", {}, "...");
    Template("AnimationSet", "3D82AB50-62DA-11CF-AB39-0020AF71E433", {}, "Animation");
    Template("AnimTicksPerSecond", "9E415A43-7BA6-4A73-8743-B73D47E88476", {"DWORD AnimTicksPerSecond"});
}

void XWriter::Begin(const std::string& type, const std::string& name, const std::string& guid)
{
    if (Text()) {
        Indent();
        body_ += type;
        if (!name.empty())
            body_ += " " + name;
        body_ += " {\n";
        if (!guid.empty()) {
            Indent();
            body_ += " <" + guid + ">\n";
        }
    } else {
        Flush();
        NameToken(type);
        if (!name.empty())
            NameToken(name);
        // The GUID belongs inside the braces, ahead of the values, in both encodings.
        Token(T_OBRACE);
        if (!guid.empty())
            GuidToken(guid);
    }
    // Raised after the heading is written, so the type name stands at the outer level and the
    // contents one space further in.
    ++depth_;
}

void XWriter::End()
{
    // Lowered before indenting, which puts the closing brace in the same column as the type name.
    --depth_;
    if (Text()) {
        Indent();
        body_ += "}\n";
    } else {
        Flush();
        Token(T_CBRACE);
    }
}

// A reference has no type in front of its brace, which sets it apart from an object. It opens and
// closes in one call, so the depth does not change.
void XWriter::Reference(const std::string& name, const std::string& guid)
{
    if (Text()) {
        Indent();
        body_ += "{ " + name;
        if (!guid.empty())
            body_ += " <" + guid + ">";
        body_ += " }\n";
        return;
    }
    Flush();
    Token(T_OBRACE);
    if (!name.empty())
        NameToken(name);
    if (!guid.empty())
        GuidToken(guid);
    Token(T_CBRACE);
}

void XWriter::Dword(std::uint32_t v)
{
    if (Text()) {
        Indent();
        body_ += std::to_string(v) + ";\n";
        return;
    }
    // A waiting float run has to go out first. Integers already queued stay, so consecutive calls
    // share one list.
    if (!pendingFloats_.empty())
        Flush();
    pendingInts_.push_back(v);
}

void XWriter::Float(double v)
{
    if (Text()) {
        Indent();
        TextFloat(v);
        body_ += ";\n";
        return;
    }
    if (!pendingInts_.empty())
        Flush();
    pendingFloats_.push_back(v);
}

void XWriter::String(const std::string& s)
{
    if (Text()) {
        Indent();
        body_ += "\"";
        for (char c : s) {
            // The backslash is the only character escaped: one in the string becomes two in the
            // file. Quotes are copied unchanged, so the caller has to keep them out.
            if (c == '\\')
                body_ += "\\\\";
            else
                body_.push_back(c);
        }
        body_ += "\";\n";
        return;
    }
    // Strings are not queued, so numbers issued earlier must reach the body first.
    Flush();
    Token(T_STRING);
    Dword32(static_cast<std::uint32_t>(s.size()));
    body_ += s;
    Token(T_SEMICOLON);
}

// Adds the semicolon that ends a nested struct, on top of the one that ended its last member. Call
// it right after that member: the line break is taken back, so "1;" becomes "1;;" on the same
// line. Binary has no such separator.
void XWriter::EndStruct()
{
    if (!Text())
        return;
    while (!body_.empty() && body_.back() == '\n')
        body_.pop_back();
    body_ += ";\n";
}

void XWriter::DwordArray(const std::uint32_t* v, std::size_t count)
{
    if (!Text()) {
        if (!pendingFloats_.empty())
            Flush();
        pendingInts_.insert(pendingInts_.end(), v, v + count);
        return;
    }
    Indent();
    // Commas stand between the values and one semicolon ends the list: 0,1,2; for three values. An
    // empty array still writes its semicolon.
    for (std::size_t i = 0; i < count; ++i) {
        body_ += std::to_string(v[i]);
        body_ += i + 1 < count ? "," : "";
    }
    body_ += ";\n";
}

void XWriter::FloatArray(const float* v, std::size_t count)
{
    if (!Text()) {
        // Mirrors DwordArray: here waiting integers, such as the array's own count, go out before
        // the floats.
        if (!pendingInts_.empty())
            Flush();
        pendingFloats_.insert(pendingFloats_.end(), v, v + count);
        return;
    }
    Indent();
    for (std::size_t i = 0; i < count; ++i) {
        TextFloat(v[i]);
        body_ += i + 1 < count ? "," : "";
    }
    body_ += ";\n";
}

void XWriter::FloatStructArray(const float* v, std::size_t count, std::size_t group)
{
    if (!Text()) {
        // Binary keeps no trace of the grouping; 4 elements of 3 become 12 floats in a row.
        FloatArray(v, count * group);
        return;
    }
    // Each member ends with a semicolon, elements are parted by commas and the last one gets one
    // more semicolon: 0;1;0;, and then 1;0;0;; for two vectors.
    for (std::size_t i = 0; i < count; ++i) {
        Indent();
        for (std::size_t k = 0; k < group; ++k) {
            TextFloat(v[i * group + k]);
            body_ += ";";
        }
        body_ += i + 1 < count ? ",\n" : ";\n";
    }
    // The loop wrote nothing, but text still needs the semicolon that ends the array.
    if (count == 0) {
        Indent();
        body_ += ";\n";
    }
}

void XWriter::FaceArray(const std::uint32_t* counts, std::size_t faceCount, const std::uint32_t* indices)
{
    if (!Text()) {
        if (!pendingFloats_.empty())
            Flush();
        // Each face goes out as its size followed by its indices. For sizes 3 and 4 that makes 3,
        // three indices, 4, four indices: nine integers in the same run.
        for (std::size_t f = 0; f < faceCount; ++f) {
            pendingInts_.push_back(counts[f]);
            pendingInts_.insert(pendingInts_.end(), indices, indices + counts[f]);
            indices += counts[f];
        }
        return;
    }
    for (std::size_t f = 0; f < faceCount; ++f) {
        Indent();
        body_ += std::to_string(counts[f]) + ";";
        for (std::uint32_t k = 0; k < counts[f]; ++k) {
            body_ += std::to_string(indices[k]);
            body_ += k + 1 < counts[f] ? "," : ";";
        }
        // The indices lie end to end without offsets, so the pointer moves on by this face's size.
        // With sizes 3 and 4 the second face starts at index 3.
        indices += counts[f];
        body_ += f + 1 < faceCount ? ",\n" : ";\n";
    }
    if (faceCount == 0) {
        Indent();
        body_ += ";\n";
    }
}

// Lets callers add separators that the other calls do not write. Binary ignores them, so nothing
// that carries data may go through here.
void XWriter::Raw(const std::string& text)
{
    if (Text())
        body_ += text;
}

std::string XWriter::Finish()
{
    // Numbers still waiting would be missing from the file otherwise. The body is kept, so calling
    // Finish again without further writes gives the same bytes.
    Flush();
    const char* kind = "txt ";
    switch (format_) {
    case XFormat::Text: kind = "txt "; break;
    case XFormat::Binary: kind = "bin "; break;
    case XFormat::TextZip: kind = "tzip"; break;
    case XFormat::BinaryZip: kind = "bzip"; break;
    }
    std::string out = std::string("xof 0303") + kind + (floatBits_ == 64 ? "0064" : "0032");
    if (format_ == XFormat::TextZip || format_ == XFormat::BinaryZip) {
        // The uncompressed size of the file, counting the 16 header bytes but not this 4-byte
        // field: a body of 100 bytes gives 116.
        std::uint32_t total = static_cast<std::uint32_t>(body_.size() + 16);
        out.append(reinterpret_cast<const char*>(&total), 4);
        out += Compress(body_);
    } else {
        out += body_;
    }
    return out;
}

bool XWriter::WriteFile(const std::string& path)
{
    std::string data = Finish();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result counts too, because buffered data may fail only at that point.
    return std::fclose(f) == 0 && ok;
}

// ---- high level ----

void WriteFrameTransform(XWriter& w, const float matrix[16])
{
    w.Begin("FrameTransformMatrix");
    w.FloatArray(matrix, 16);
    // The template's one member is itself a struct, Matrix4x4, so its end follows the end of the
    // 16-value array.
    w.EndStruct();
    w.End();
}

void WriteMaterial(XWriter& w, const XMaterialDesc& m)
{
    w.Begin("Material", m.name);
    for (float c : m.diffuse)
        w.Float(c);
    // Closes the nested colour. The power that follows is a plain number of the material itself
    // and gets no such end.
    w.EndStruct();
    w.Float(m.power);
    for (float c : m.specular)
        w.Float(c);
    w.EndStruct();
    for (float c : m.emissive)
        w.Float(c);
    w.EndStruct();
    if (!m.texture.empty()) {
        w.Begin("TextureFilename");
        w.String(m.texture);
        w.End();
    }
    w.End();
}

void WriteMesh(XWriter& w, const XMeshDesc& mesh)
{
    // Three floats make a vertex; a remainder that does not fill one is left out of the count and
    // of the array.
    std::size_t vertices = mesh.positions.size() / 3;
    std::size_t faces = mesh.faceSizes.size();
    w.Begin("Mesh", mesh.name);
    w.Dword(static_cast<std::uint32_t>(vertices));
    w.FloatStructArray(mesh.positions.data(), vertices, 3);
    w.Dword(static_cast<std::uint32_t>(faces));
    w.FaceArray(mesh.faceSizes.data(), faces, mesh.faceIndices.data());
    if (!mesh.normals.empty()) {
        w.Begin("MeshNormals");
        w.Dword(static_cast<std::uint32_t>(mesh.normals.size() / 3));
        w.FloatStructArray(mesh.normals.data(), mesh.normals.size() / 3, 3);
        w.Dword(static_cast<std::uint32_t>(faces));
        // Normals have faces of the same sizes as the mesh. Without indices of their own they
        // share those of the positions, so there has to be a normal for each vertex the faces use.
        w.FaceArray(mesh.faceSizes.data(), faces,
                    mesh.normalFaceIndices.empty() ? mesh.faceIndices.data() : mesh.normalFaceIndices.data());
        w.End();
    }
    if (!mesh.uvs.empty()) {
        w.Begin("MeshTextureCoords");
        w.Dword(static_cast<std::uint32_t>(mesh.uvs.size() / 2));
        w.FloatStructArray(mesh.uvs.data(), mesh.uvs.size() / 2, 2);
        w.End();
    }
    if (!mesh.colors.empty()) {
        std::size_t n = mesh.colors.size() / 4;
        w.Begin("MeshVertexColors");
        w.Dword(static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            w.Dword(static_cast<std::uint32_t>(i));
            for (int k = 0; k < 4; ++k)
                w.Float(mesh.colors[i * 4 + k]);
            // This ends the colour inside the entry; the Raw call then separates the entries or
            // ends the array.
            w.EndStruct();
            w.Raw(i + 1 < n ? "," : ";");
        }
        w.End();
    }
    // The face list decides whether there is a material list at all: with no entries, the
    // materials are not written either.
    if (!mesh.faceMaterials.empty()) {
        // Face entries index the inline materials first and then the references, the order in
        // which they are written below. With 2 materials and 1 reference, index 2 is the
        // reference.
        std::size_t count = mesh.materials.size() + mesh.materialReferences.size();
        w.Begin("MeshMaterialList");
        w.Dword(static_cast<std::uint32_t>(count));
        w.Dword(static_cast<std::uint32_t>(mesh.faceMaterials.size()));
        w.DwordArray(mesh.faceMaterials.data(), mesh.faceMaterials.size());
        for (const XMaterialDesc& m : mesh.materials)
            WriteMaterial(w, m);
        for (const std::string& r : mesh.materialReferences)
            w.Reference(r);
        w.End();
    }
    w.End();
}

static void WriteKeys(XWriter& w, std::uint32_t type, const std::vector<XAnimationDesc::Key>& keys)
{
    // An empty track leaves out the whole object instead of writing one with 0 keys.
    if (keys.empty())
        return;
    w.Begin("AnimationKey");
    w.Dword(type);
    w.Dword(static_cast<std::uint32_t>(keys.size()));
    for (std::size_t i = 0; i < keys.size(); ++i) {
        w.Dword(keys[i].time);
        // Each key states its own number of values, so keys of different lengths are possible. A
        // position at time 0 becomes 0; then 3; then 0,0,0;; in text, with the second semicolon
        // from EndStruct.
        w.Dword(static_cast<std::uint32_t>(keys[i].values.size()));
        w.FloatArray(keys[i].values.data(), keys[i].values.size());
        w.EndStruct();
        w.Raw(i + 1 < keys.size() ? "," : ";");
    }
    w.End();
}

void WriteAnimationSet(XWriter& w, const XAnimationSetDesc& set)
{
    w.Begin("AnimationSet", set.name);
    for (const XAnimationDesc& a : set.animations) {
        w.Begin("Animation");
        w.Reference(a.frame);
        // The number is the keyType that tells a reader how to take the values.
        WriteKeys(w, 0, a.rotation);
        WriteKeys(w, 1, a.scale);
        WriteKeys(w, 2, a.position);
        WriteKeys(w, 4, a.matrix);
        if (a.options) {
            w.Begin("AnimationOptions");
            // In template order: openclosed is 1 and positionquality is 0.
            w.Dword(1);
            w.Dword(0);
            w.End();
        }
        w.End();
    }
    w.End();
}

void WriteTicksPerSecond(XWriter& w, std::uint32_t ticks)
{
    w.Begin("AnimTicksPerSecond");
    w.Dword(ticks);
    w.End();
}

void WriteMovingTriangle(XWriter& w, const std::string& frame, const std::string& mesh, const std::string& set,
                         std::uint32_t ticks, const float to[3])
{
    // Without a set name the result is a still triangle, and neither the tick rate nor an
    // animation is written.
    if (!set.empty())
        WriteTicksPerSecond(w, 10);
    w.Begin("Frame", frame);
    XMeshDesc triangle;
    triangle.name = mesh;
    // Nine floats, so WriteMesh counts three vertices, which the single face uses in order.
    triangle.positions = {0, 0, 0, 0, 1, 0, 1, 0, 0};
    triangle.faceSizes = {3};
    triangle.faceIndices = {0, 1, 2};
    WriteMesh(w, triangle);
    w.End();
    if (set.empty())
        return;
    XAnimationSetDesc animation;
    animation.name = set;
    XAnimationDesc move;
    move.frame = frame;
    // Two keys: the origin at time 0 and `to` at time `ticks`. At the 10 ticks per second written
    // above, a value of 20 makes the move last two seconds. The animation finds its target by the
    // frame name used earlier.
    move.position = {{0, {0, 0, 0}}, {ticks, {to[0], to[1], to[2]}}};
    animation.animations = {move};
    WriteAnimationSet(w, animation);
}

}  // namespace xwriter
