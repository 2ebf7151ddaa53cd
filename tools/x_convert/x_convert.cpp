/*
 * Turns a parsed tree back into a file: Converter first emits the file's own template
 * declarations, then walks the objects depth first and feeds their values to one XWriter. The tree
 * keeps an object's integers, floats and strings in separate queues, so the walk follows the
 * template's members to decide which queue the next value comes from. Failures travel up as false
 * with a reason, and the caller's result is filled only once the whole tree has been written.
 */
#include "tools/x_convert/x_convert.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "platform/d3dx/xfile/xfile_reader.h"

namespace xconvert {
namespace {

using xfile::PrimitiveType;
using xfile::Template;
using xfile::TemplateMember;
using xfile::XChild;
using xfile::XFileData;
using xfile::XObject;

std::string GuidText(const GUID& g)
{
    // The text takes 8+4+4+4+12 digits and 4 hyphens, 36 characters, plus the terminator: 37 of
    // the 40 bytes.
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(g.Data1),
                  g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                  g.Data4[7]);
    return buf;
}

const char* PrimitiveName(PrimitiveType t)
{
    switch (t) {
    case PrimitiveType::Word: return "WORD";
    case PrimitiveType::Dword: return "DWORD";
    case PrimitiveType::Float: return "FLOAT";
    case PrimitiveType::Double: return "DOUBLE";
    case PrimitiveType::Char: return "CHAR";
    case PrimitiveType::Uchar: return "UCHAR";
    case PrimitiveType::Sword: return "SWORD";
    case PrimitiveType::Sdword: return "SDWORD";
    case PrimitiveType::String: return "STRING";
    // Null tells WriteTemplates that the member's type is another template, whose name it then
    // looks up.
    default: return nullptr;
    }
}

// Bytes the text reader takes as part of a name.
bool IsTextName(const std::string& s)
{
    if (s.empty())
        return false;
    // Unsigned, so that bytes from 0x80 up compare above the space and pass; as negative chars
    // they would be refused.
    for (unsigned char c : s)
        if (c <= ' ' || c == '{' || c == '}' || c == '[' || c == ']' || c == ';' || c == ',' || c == '"' || c == '<')
            return false;
    return true;
}

class Converter {
public:
    Converter(const XFileData& file, xwriter::XFormat format, int floatBits)
        : file_(file)
        , w_(format, floatBits)
        , text_(format == xwriter::XFormat::Text || format == xwriter::XFormat::TextZip)
    {
        // Has to come before the first value, because the writer formats text floats as they
        // arrive.
        w_.ExactFloats();
    }

    bool Run(ConvertResult* out)
    {
        if (!WriteTemplates())
            return false;
        for (const auto& object : file_.objects)
            if (!WriteObject(*object))
                return false;
        // Reached only when every object was written, so a failed run leaves `out` as it was.
        out->bytes = w_.Finish();
        out->droppedObjects = dropped_;
        out->nonFiniteFloats = nonFinite_;
        return true;
    }

    std::string error;

private:
    // The value queues of one object, read in member order as the parser filled them.
    struct Cursor {
        // One position per queue. Nested templates take from the same object's queues, so the
        // cursor is passed on by reference and never restarted within an object.
        const XObject& object;
        std::size_t ints = 0, floats = 0, strings = 0;
    };

    bool Fail(const std::string& what)
    {
        // Keeps the first reason.
        if (error.empty())
            error = what;
        return false;
    }

    bool CheckName(const std::string& name, const char* what)
    {
        // Binary names carry their length, so any bytes will do there. An empty name passes in
        // text too, since objects may be unnamed and references may consist of a GUID alone.
        if (!text_ || name.empty() || IsTextName(name))
            return true;
        return Fail(std::string(what) + " \"" + name + "\" cannot be written as text");
    }

    // The templates the file declared itself: those after the standard set.
    bool WriteTemplates()
    {
        // Building the standard set afresh gives the index of the first template beyond it without
        // a fixed number here; this relies on the reader having put the same set first.
        XFileData standard;
        xfile::AddStandardTemplates(&standard);
        for (std::size_t i = standard.templates.size(); i < file_.templates.size(); ++i) {
            const Template& t = file_.templates[i];
            if (t.depth < 0)
                continue;  // unreadable: its objects were skipped as well
            if (!CheckName(t.name, "template"))
                return false;
            std::vector<std::string> members;
            for (const TemplateMember& m : t.members) {
                const char* primitive = PrimitiveName(m.primitive);
                // Spells the member the way a template declares it, for example "array FLOAT
                // matrix[16]". The writer's binary branch splits this string into words again, so
                // the spaces and brackets matter there too.
                std::string member = m.dimensions.empty() ? "" : "array ";
                member += primitive != nullptr ? primitive : file_.templates[m.templateIndex].name;
                if (!m.name.empty())
                    member += " " + m.name;
                // A dimension is either an earlier member's name or a constant, told apart by the
                // sign of memberIndex; several dimensions give several bracket pairs.
                for (const xfile::ArrayDimension& d : m.dimensions)
                    member +=
                        "[" + (d.memberIndex >= 0 ? t.members[d.memberIndex].name : std::to_string(d.constant)) + "]";
                members.push_back(member);
            }
            w_.Template(t.name, GuidText(t.guid), members, t.open ? "..." : "");
        }
        return true;
    }

    bool WriteObject(const XObject& object)
    {
        if (object.templateIndex < 0) {
            // Counts nested objects as well, since children come through here too. It is not a
            // failure: the siblings are still written.
            ++dropped_;  // its data was skipped when it was read
            return true;
        }
        if (!CheckName(object.type, "type") || !CheckName(object.name, "name"))
            return false;
        w_.Begin(object.type, object.name, object.hasGuid ? GuidText(object.guid) : "");
        // A fresh cursor per object: a child has value queues of its own and does not continue its
        // parent's.
        Cursor cursor{object};
        // The object's own values come before its children and references, which then keep the
        // order they have in the tree.
        if (!WriteMembers(file_.templates[object.templateIndex], cursor))
            return false;
        for (const XChild& child : object.children) {
            if (child.object) {
                if (!WriteObject(*child.object))
                    return false;
                continue;
            }
            if (!CheckName(child.referenceName, "reference"))
                return false;
            w_.Reference(child.referenceName, child.referenceHasGuid ? GuidText(child.referenceGuid) : "");
        }
        w_.End();
        return true;
    }

    bool TakeInts(Cursor& c, std::uint64_t n, const std::uint32_t*& p)
    {
        // Subtracting from the size keeps the test free of overflow: the position never passes the
        // size, while adding a huge n to it could wrap.
        if (c.object.ints.size() - c.ints < n)
            return Fail("values missing in " + c.object.type);
        p = c.object.ints.data() + c.ints;
        c.ints += static_cast<std::size_t>(n);
        return true;
    }

    bool TakeFloats(Cursor& c, std::uint64_t n, const float*& p)
    {
        if (c.object.floats.size() - c.floats < n)
            return Fail("values missing in " + c.object.type);
        p = c.object.floats.data() + c.floats;
        c.floats += static_cast<std::size_t>(n);
        // Counted in every encoding, although only text replaces such values.
        for (std::uint64_t k = 0; k < n; ++k)
            if (!std::isfinite(p[k]))
                ++nonFinite_;
        return true;
    }

    // Mirrors the parser's member walk: counts come from earlier members of the same
    // template, nested templates repeat their own members.
    bool WriteMembers(const Template& t, Cursor& c)
    {
        // Holds the values of this template's plain integer members by index, so that later array
        // dimensions can look them up. It is local to the call, so each element of a nested array
        // has its own counts.
        std::vector<std::uint32_t> values(t.members.size(), 0);
        for (std::size_t i = 0; i < t.members.size(); ++i) {
            const TemplateMember& m = t.members[i];
            // Starts at 1, which makes a member without dimensions a single value. Dimensions
            // multiply: a constant 2 and a count member holding 3 give 6 values. The 64-bit type
            // holds the product of two full 32-bit sizes.
            std::uint64_t count = 1;
            for (const xfile::ArrayDimension& d : m.dimensions)
                count *= d.memberIndex >= 0 ? values[d.memberIndex] : d.constant;
            bool single = m.dimensions.empty();
            if (xfile::IsIntegerType(m.primitive)) {
                const std::uint32_t* p = nullptr;
                if (!TakeInts(c, count, p))
                    return false;
                if (single) {
                    // Must be stored before the next member is handled, since that member may use
                    // it as its array size.
                    values[i] = p[0];
                    w_.Dword(p[0]);
                } else {
                    w_.DwordArray(p, static_cast<std::size_t>(count));
                }
            } else if (xfile::IsFloatType(m.primitive)) {
                const float* p = nullptr;
                if (!TakeFloats(c, count, p))
                    return false;
                if (single)
                    w_.Float(p[0]);
                else
                    w_.FloatArray(p, static_cast<std::size_t>(count));
            } else if (m.primitive == PrimitiveType::String) {
                for (std::uint64_t k = 0; k < count; ++k)
                    if (!WriteString(c))
                        return false;
            } else if (!WriteNested(file_.templates[m.templateIndex], count, single, c)) {
                return false;
            }
        }
        return true;
    }

    bool WriteString(Cursor& c)
    {
        if (c.strings >= c.object.strings.size())
            return Fail("values missing in " + c.object.type);
        const std::string& s = c.object.strings[c.strings++];
        // Checked here because the writer escapes backslashes but not quotes, so a quote would end
        // the string early.
        if (text_ && s.find('"') != std::string::npos)
            return Fail("a string with a double quote cannot be written as text");
        w_.String(s);
        return true;
    }

    bool WriteNested(const Template& sub, std::uint64_t count, bool single, Cursor& c)
    {
        // Such a template takes nothing from the queues, so not even a separator is written.
        if (!sub.hasValues)
            return true;
        // The nested template is a fixed run of floats and can be taken in one piece: 4 elements
        // of 3 floats are 12 values.
        if (sub.flatFloats != 0) {
            const float* p = nullptr;
            if (!TakeFloats(c, count * sub.flatFloats, p))
                return false;
            if (single) {
                w_.FloatArray(p, sub.flatFloats);
                // FloatArray has ended its list with one semicolon; this adds the one that ends
                // the struct.
                w_.EndStruct();
            } else {
                w_.FloatStructArray(p, static_cast<std::size_t>(count), sub.flatFloats);
            }
            return true;
        }
        // A single element goes through the general loop below instead, because FaceArray writes
        // the separators of an array.
        if (sub.countedIntegers && !single)
            return WriteFaces(count, c);
        for (std::uint64_t k = 0; k < count; ++k) {
            if (!WriteMembers(sub, c))
                return false;
            w_.EndStruct();
        }
        return true;
    }

    // MeshFace arrays: a count and that many indices per element.
    bool WriteFaces(std::uint64_t count, Cursor& c)
    {
        std::vector<std::uint32_t> sizes, indices;
        for (std::uint64_t k = 0; k < count; ++k) {
            const std::uint32_t* n = nullptr;
            const std::uint32_t* p = nullptr;
            // The order matters: the second call reads *n, which is set only if the first one
            // succeeded.
            if (!TakeInts(c, 1, n) || !TakeInts(c, *n, p))
                return false;
            sizes.push_back(*n);
            // The indices of all faces lie end to end; FaceArray finds where each face begins from
            // the sizes alone.
            indices.insert(indices.end(), p, p + *n);
        }
        w_.FaceArray(sizes.data(), sizes.size(), indices.data());
        return true;
    }

    // Only a reference, so the tree has to outlive the converter.
    const XFileData& file_;
    xwriter::XWriter w_;
    bool text_;
    int dropped_ = 0;
    int nonFinite_ = 0;
};

}  // namespace

bool ConvertXFile(const XFileData& file, xwriter::XFormat format, int floatBits, ConvertResult* out, std::string* error)
{
    Converter converter(file, format, floatBits);
    if (converter.Run(out))
        return true;
    // A caller that does not want the reason may pass null.
    if (error != nullptr)
        *error = converter.error;
    return false;
}

}  // namespace xconvert
