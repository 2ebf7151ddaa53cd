// The grammar shared by the text and binary encodings: templates, data objects,
// references. Written once over a lexer type, which supplies the tokens of one encoding:
//   bool Next(Token&)                          structural token
//   bool TryGuid(GUID&)                        a GUID right here, consumed, or nothing
//   bool Int(uint32_t&), Float(float&), String(std::string&)   one member value
//   bool Ints(vector<uint32_t>&, uint64_t n), Floats(vector<float>&, uint64_t n)
//   bool CountedInts(vector<uint32_t>&, uint64_t n)   n times: a count, then that many
//   void EndData()                             values left over after the members are dropped
//   bool SkipBlock()                           after '{': everything up to the matching '}'
//   bool Recover()                             forget a data error, unless the input itself broke
//   uint64_t RemainingBound(), Offset()
//   std::string error
// Internal to the reader.
#pragma once

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>

#include "platform/d3dx/xfile/xfile_data.h"

namespace xfile {

// Some things can arrive in two forms, and the parser tests for both: the words template and array
// as a Name or as their own kind, a number as Integer or as a Name that IsNumberText accepts.
enum class TokenKind {
    End,
    Name,
    String,
    Integer,
    Guid,
    OBrace,
    CBrace,
    OBracket,
    CBracket,
    Semicolon,
    Comma,
    Dot,
    Template,   // binary TEMPLATE token (text spells it as a name)
    Array,      // binary ARRAY token
    Primitive,  // binary type keyword
    List,       // binary list met outside member data (dropped by EndData)
    Other,
};

// kind decides which field the parser looks at. One Token is reused over many Next calls and its
// text is often moved out, so take what is needed before the next call.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;
    GUID guid{};
    std::uint32_t value = 0;
    PrimitiveType primitive = PrimitiveType::None;
};

// Text keywords of the template grammar, any letter case.
PrimitiveType PrimitiveFromKeyword(const std::string& word);

bool IsNumberText(const std::string& s);

// Types whose objects the loader can do without.
inline bool IsOptionalType(const std::string& type)
{
    // Consulted only after an object's members failed to match its template; a well-formed object
    // of these types is read in full. The leniency covers the members alone, and each child is
    // judged by its own type.
    static const char* const kOptional[] = {"SkinWeights",      "XSkinMeshHeader",   "VertexDuplicationIndices",
                                            "FVFData",          "DeclData",          "EffectInstance",
                                            "EffectParamDWord", "EffectParamFloats", "EffectParamString",
                                            "MeshFaceWraps",    "AnimationOptions"};
    for (const char* t : kOptional)
        if (EqualsIgnoreCase(type, t))
            return true;
    return false;
}

// Recursive descent over the lexer. A false return abandons the whole parse, and data_ may then
// still hold the objects finished before the failure. Lexer and data are held by reference and
// must outlive the parser.
template <class Lexer>
class Parser {
public:
    Parser(Lexer& lexer, XFileData& data) : lex_(lexer), data_(data) {}

    // Reads top-level items until the end of the input. Templates take effect from where they
    // stand: an object is matched against those registered by then, so a definition further down
    // does not help it.
    bool ParseFile()
    {
        Token t;
        for (;;) {
            if (!lex_.Next(t))
                return false;
            switch (t.kind) {
            case TokenKind::End: return true;
            case TokenKind::Semicolon:
            case TokenKind::Comma: continue;
            case TokenKind::Template:
                if (!ParseTemplate())
                    return false;
                continue;
            case TokenKind::Name:
                if (EqualsIgnoreCase(t.text, "template")) {
                    if (!ParseTemplate())
                        return false;
                    continue;
                }
                {
                    auto object = std::make_unique<XObject>();
                    object->type = std::move(t.text);
                    if (!ParseObject(*object, 0))
                        return false;
                    data_.objects.push_back(std::move(object));
                }
                continue;
            default: return Fail("unexpected token at top level");
            }
        }
    }

private:
    bool Fail(const char* what)
    {
        // The first message wins: what the lexer reported is more exact than what its callers add
        // on the way out. The header size is added because the header is consumed before the lexer
        // starts.
        if (lex_.error.empty())
            lex_.error = std::string(what) + " at byte " + std::to_string(lex_.Offset() + kHeaderSize);
        return false;
    }

    bool Expect(TokenKind kind, Token& t, const char* what)
    {
        if (!lex_.Next(t))
            return false;
        if (t.kind != kind)
            return Fail(what);
        return true;
    }

    // ---- templates ----

    bool ParseTemplate()
    {
        // The template keyword is already consumed. A syntax error ends the parse, while a
        // well-formed definition that can't be used, such as one with a member of unknown type,
        // only clears readable and is still read up to its '}'.
        Token t;
        if (!Expect(TokenKind::Name, t, "template name expected"))
            return false;
        Template tmpl;
        tmpl.name = std::move(t.text);
        if (!Expect(TokenKind::OBrace, t, "'{' expected after template name"))
            return false;
        GUID guid;
        if (lex_.TryGuid(guid))
            tmpl.guid = guid;
        bool readable = true;
        for (;;) {
            if (!lex_.Next(t))
                return false;
            if (t.kind == TokenKind::CBrace)
                break;
            if (t.kind == TokenKind::OBracket) {
                if (!ParseRestriction(tmpl))
                    return false;
                continue;
            }
            if (t.kind == TokenKind::Semicolon || t.kind == TokenKind::Comma)
                continue;
            if (t.kind == TokenKind::End)
                return Fail("end of file inside a template");
            // ReadMembers keeps one slot per member in a fixed array of this size.
            if (tmpl.members.size() >= kMaxTemplateMembers)
                return Fail("too many template members");
            TemplateMember member;
            if (!ParseMember(tmpl, t, member, readable))
                return false;
            tmpl.members.push_back(std::move(member));
        }
        // FinishTemplate can still clear readable when the nesting is too deep, so the choice
        // comes after it. The template's own name is registered only now, which keeps a template
        // from containing itself.
        FinishTemplate(tmpl, readable);
        if (readable)
            data_.AddTemplate(std::move(tmpl));
        else
            RegisterUnreadable(tmpl.name);
        return true;
    }

    // An unreadable template shadows any earlier one of that name: its objects are skipped.
    void RegisterUnreadable(const std::string& name)
    {
        Template placeholder;
        placeholder.name = name;
        // Depth -1 is the mark that ParseMemberType and ParseObject look for; a finished template
        // has a depth of at least 1.
        placeholder.depth = -1;
        data_.AddTemplate(std::move(placeholder));
    }

    // Takes everything up to ']'. Three dots, as separate tokens or as one name, make the template
    // open; a list of allowed types, as in AnimationSet, is read past and leaves open as it was.
    bool ParseRestriction(Template& tmpl)
    {
        Token t;
        int dots = 0;
        for (;;) {
            if (!lex_.Next(t))
                return false;
            if (t.kind == TokenKind::CBracket)
                break;
            if (t.kind == TokenKind::End)
                return Fail("end of file inside a template restriction");
            if (t.kind == TokenKind::Dot)
                ++dots;
            if (t.kind == TokenKind::Name && t.text == "...")
                dots = 3;
        }
        if (dots >= 3)
            tmpl.open = true;
        return true;
    }

    // On entry t is the member's first token, on success its closing ';'. For array DWORD
    // faceVertexIndices[nFaceVertexIndices]; the word array is skipped, DWORD sets primitive, and
    // the bracket yields one dimension with memberIndex 0, the position of nFaceVertexIndices in
    // MeshFace.
    bool ParseMember(const Template& tmpl, Token& t, TemplateMember& member, bool& readable)
    {
        bool isArray = t.kind == TokenKind::Array || (t.kind == TokenKind::Name && EqualsIgnoreCase(t.text, "array"));
        if (isArray && !lex_.Next(t))
            return false;
        if (!ParseMemberType(t, member, readable))
            return false;
        if (!lex_.Next(t))
            return false;
        if (t.kind == TokenKind::Name) {
            member.name = std::move(t.text);
            if (!lex_.Next(t))
                return false;
        }
        while (t.kind == TokenKind::OBracket) {
            if (member.dimensions.size() >= kMaxArrayDimensions)
                return Fail("too many array dimensions");
            ArrayDimension dim;
            if (!lex_.Next(t))
                return false;
            if (t.kind == TokenKind::Integer) {
                dim.constant = t.value;
            } else if (t.kind == TokenKind::Name && IsNumberText(t.text)) {
                dim.constant = static_cast<std::uint32_t>(std::strtoul(t.text.c_str(), nullptr, 10));
            } else if (t.kind == TokenKind::Name) {
                // A named size must be a single integer that stands earlier in the same template,
                // because ReadMembers remembers such values as it goes. Among equal names the last
                // one counts. Without a match the element count can't be known.
                for (std::size_t i = 0; i < tmpl.members.size(); ++i)
                    if (tmpl.members[i].name == t.text && IsIntegerType(tmpl.members[i].primitive) &&
                        tmpl.members[i].dimensions.empty())
                        dim.memberIndex = static_cast<int>(i);
                if (dim.memberIndex < 0)
                    readable = false;
            } else {
                return Fail("array dimension expected");
            }
            member.dimensions.push_back(dim);
            if (!Expect(TokenKind::CBracket, t, "']' expected"))
                return false;
            if (!lex_.Next(t))
                return false;
        }
        if (isArray && member.dimensions.empty())
            readable = false;
        if (t.kind != TokenKind::Semicolon)
            return Fail("';' expected after template member");
        return true;
    }

    // Sets primitive or, for a member that is itself a template, templateIndex with primitive left
    // at None. Being unreadable spreads from a member's template to this one, so a usable template
    // is built from usable ones.
    bool ParseMemberType(const Token& t, TemplateMember& member, bool& readable)
    {
        if (t.kind == TokenKind::Primitive) {
            member.primitive = t.primitive;
        } else if (t.kind == TokenKind::Name) {
            member.primitive = PrimitiveFromKeyword(t.text);
            if (member.primitive == PrimitiveType::None) {
                member.templateIndex = data_.FindTemplate(t.text);
                if (member.templateIndex < 0 || data_.templates[member.templateIndex].depth < 0)
                    readable = false;
            }
        } else {
            return Fail("member type expected");
        }
        if (member.primitive == PrimitiveType::Unsupported)
            readable = false;
        return true;
    }

    // Derives what ReadMember uses to pick a fast path. flatFloats or flatIntegers is the fixed
    // number of values in a template that holds one kind only: Vector gives 3 floats, Material 4 +
    // 1 + 3 + 3 = 11, while IndexedColor mixes an integer with floats and gets neither.
    void FinishTemplate(Template& tmpl, bool& readable)
    {
        if (!readable)
            return;
        int depth = 1;
        std::uint64_t floats = 0, ints = 0;
        bool allFloat = true, allInt = true;
        for (const TemplateMember& m : tmpl.members) {
            std::uint64_t count = 1;
            bool variable = false;
            for (const ArrayDimension& d : m.dimensions) {
                if (d.memberIndex >= 0) {
                    allFloat = allInt = false;
                    variable = true;
                    continue;
                }
                // count is at most 2^24 before this and constant is below 2^32, so the product
                // stays below 2^56. Clamping after each dimension keeps that true for the next
                // one.
                count *= d.constant;
                if (count > (1u << 24)) {
                    allFloat = allInt = false;
                    count = 1u << 24;
                }
            }
            // A member consumes input unless its size is a constant zero; only templates
            // that consume input may be repeated by a count from the file.
            bool consumes = variable || count != 0;
            if (variable)
                count = 0;
            if (m.primitive == PrimitiveType::None) {
                const Template& sub = data_.templates[m.templateIndex];
                if (consumes && sub.hasValues)
                    tmpl.hasValues = true;
                // Vector has depth 1 and Mesh, which holds it, depth 2. ReadMembers and ReadMember
                // call each other down to this depth, which is why it is limited below.
                depth = std::max(depth, sub.depth + 1);
                if (sub.flatFloats == 0)
                    allFloat = false;
                if (sub.flatIntegers == 0)
                    allInt = false;
                floats += count * sub.flatFloats;
                ints += count * sub.flatIntegers;
            } else {
                if (consumes)
                    tmpl.hasValues = true;
                if (!IsFloatType(m.primitive))
                    allFloat = false;
                if (!IsIntegerType(m.primitive))
                    allInt = false;
                if (IsFloatType(m.primitive))
                    floats += count;
                else
                    ints += count;
            }
        }
        tmpl.depth = depth;
        const std::vector<TemplateMember>& ms = tmpl.members;
        // True for a count followed by that many integers and nothing else. Such a template varies
        // in length and has no flat size, but CountedInts can still read a run of them in one
        // call.
        tmpl.countedIntegers = ms.size() == 2 && IsIntegerType(ms[0].primitive) && ms[0].dimensions.empty() &&
                               IsIntegerType(ms[1].primitive) && ms[1].dimensions.size() == 1 &&
                               ms[1].dimensions[0].memberIndex == 0;
        if (depth > kMaxTemplateDepth)
            readable = false;
        if (allFloat && floats > 0 && floats < (1u << 24))
            tmpl.flatFloats = static_cast<std::uint32_t>(floats);
        if (allInt && ints > 0 && ints < (1u << 24))
            tmpl.flatIntegers = static_cast<std::uint32_t>(ints);
    }

    // ---- data objects ----

    // The type name has been read; reads [name] { [guid] members children }.
    bool ParseObject(XObject& object, int depth)
    {
        // ParseObject and ParseChildren call each other for nested objects, so this bounds the
        // stack.
        if (depth >= kMaxObjectDepth)
            return Fail("objects nested too deeply");
        Token t;
        if (!lex_.Next(t))
            return false;
        if (t.kind == TokenKind::Name) {
            object.name = std::move(t.text);
            if (!lex_.Next(t))
                return false;
        }
        if (t.kind != TokenKind::OBrace)
            return Fail("'{' expected after object type");
        GUID guid;
        if (lex_.TryGuid(guid)) {
            object.guid = guid;
            object.hasGuid = true;
        }
        int ti = data_.FindTemplate(object.type);
        if (ti < 0 || data_.templates[ti].depth < 0) {
            // Unknown type: skipped whole, kept only as a named placeholder.
            return lex_.SkipBlock() || Fail("unterminated object");
        }
        object.templateIndex = ti;
        if (!ReadMembers(data_.templates[ti], object)) {
            // Data the loader can do without (skin weights, extra vertex data) that does not
            // match its template is dropped with its object; anything else fails the file.
            if (!IsOptionalType(object.type) || !lex_.Recover())
                return false;
            // Values read before the mismatch are thrown away, which leaves a placeholder like
            // that of an unknown type, with name and guid kept. Recover comes first because it
            // refuses when the input itself broke, and then even an optional type fails the file.
            object.templateIndex = -1;
            object.ints.clear();
            object.floats.clear();
            object.strings.clear();
            return lex_.SkipBlock() || Fail("unterminated object");
        }
        lex_.EndData();
        return ParseChildren(object, depth);
    }

    // Runs from the end of the members through the object's own '}'. Stray separators, numbers,
    // strings and lists are passed over; a template definition in here is an error.
    bool ParseChildren(XObject& object, int depth)
    {
        Token t;
        for (;;) {
            if (!lex_.Next(t))
                return false;
            switch (t.kind) {
            case TokenKind::CBrace: return true;
            case TokenKind::OBrace:
                if (!ParseReference(object))
                    return false;
                break;
            case TokenKind::Name:
                if (IsNumberText(t.text))
                    break;  // a value beyond what the template holds: exporters write extras
                {
                    XChild child;
                    child.object = std::make_unique<XObject>();
                    child.object->type = std::move(t.text);
                    if (!ParseObject(*child.object, depth + 1))
                        return false;
                    object.children.push_back(std::move(child));
                }
                break;
            case TokenKind::End: return Fail("end of file inside an object");
            case TokenKind::List: lex_.EndData(); break;
            case TokenKind::Semicolon:
            case TokenKind::Comma:
            case TokenKind::String:
            case TokenKind::Integer: break;
            default: return Fail("unexpected token inside an object");
            }
        }
    }

    // The '{' is already consumed. A name, a guid or both are recorded as they stand and nothing
    // is looked up here, so a reference may name an object that comes later. Empty braces are
    // accepted and add no child.
    bool ParseReference(XObject& object)
    {
        XChild child;
        Token t;
        if (!lex_.Next(t))
            return false;
        if (t.kind == TokenKind::Name) {
            child.referenceName = std::move(t.text);
            if (!lex_.Next(t))
                return false;
        }
        if (t.kind == TokenKind::Guid) {
            child.referenceGuid = t.guid;
            child.referenceHasGuid = true;
            if (!lex_.Next(t))
                return false;
        }
        if (t.kind != TokenKind::CBrace)
            return Fail("'}' expected after reference");
        if (!child.referenceName.empty() || child.referenceHasGuid)
            object.children.push_back(std::move(child));
        return true;
    }

    static bool HasValues(const Template& t) { return t.hasValues; }

    // Reads one instance of the template into the object's flat lists, in file order. SkinWeights
    // with nWeights 3 gives one string, the count and three indices in ints, and 3 weights
    // followed by the 16 numbers of matrixOffset in floats.
    bool ReadMembers(const Template& tmpl, XObject& object)
    {
        // Slots for the sizes of later members. Each nested template gets its own array, since
        // memberIndex counts within its own template, and a size refers to a member before the
        // current one, whose slot is already set.
        std::uint32_t values[kMaxTemplateMembers];
        for (std::size_t i = 0; i < tmpl.members.size(); ++i) {
            const TemplateMember& m = tmpl.members[i];
            std::uint64_t count = 1;
            for (const ArrayDimension& d : m.dimensions) {
                std::uint64_t n = d.memberIndex >= 0 ? values[d.memberIndex] : d.constant;
                count *= n;
                if (count > (std::uint64_t{1} << 40))
                    return Fail("array larger than the file");
            }
            values[i] = 0;
            if (!ReadMember(m, count, object, m.dimensions.empty() ? &values[i] : nullptr))
                return false;
        }
        return true;
    }

    // single is the slot to fill for a member without dimensions and null for an array. An integer
    // read through it also goes into object.ints, so counts stay in the list ahead of the values
    // they size.
    bool ReadMember(const TemplateMember& m, std::uint64_t count, XObject& object, std::uint32_t* single)
    {
        if (IsIntegerType(m.primitive)) {
            if (single != nullptr) {
                if (!lex_.Int(*single))
                    return Fail("integer expected");
                object.ints.push_back(*single);
                return true;
            }
            return lex_.Ints(object.ints, count) || Fail("integer expected");
        }
        if (IsFloatType(m.primitive))
            return lex_.Floats(object.floats, count) || Fail("number expected");
        if (m.primitive == PrimitiveType::String) {
            for (std::uint64_t k = 0; k < count; ++k) {
                std::string s;
                if (!lex_.String(s))
                    return Fail("string expected");
                object.strings.push_back(std::move(s));
            }
            return true;
        }
        const Template& sub = data_.templates[m.templateIndex];
        // A count can be as large as 2^40; for a template that takes no input, the loop below
        // would turn that often without getting nearer to the end of the data.
        if (!HasValues(sub))
            return true;
        // count is at most 2^40 and flatFloats below 2^24, so the product fits in 64 bits. The
        // 1000 vertices of a Mesh become a single read of 3000 floats.
        if (sub.flatFloats != 0)
            return lex_.Floats(object.floats, count * sub.flatFloats) || Fail("number expected");
        if (sub.flatIntegers != 0)
            return lex_.Ints(object.ints, count * sub.flatIntegers) || Fail("integer expected");
        // The reserve guesses four integers per element, a count and three indices for a triangle,
        // but no more than a quarter of the bytes left, so a huge count alone can't set the size
        // of the allocation.
        if (sub.countedIntegers) {
            // MeshFace and its kind: a count, then that many integers.
            object.ints.reserve(object.ints.size() + static_cast<std::size_t>(std::min<std::uint64_t>(
                                                         count * 4, lex_.RemainingBound() / 4)));
            return lex_.CountedInts(object.ints, count) || Fail("integer expected");
        }
        // Elements of varying shape are read one by one. An AnimationKey with two keys of three
        // values leaves keyType, 2, time, 3, time, 3 in ints and six numbers in floats.
        for (std::uint64_t k = 0; k < count; ++k) {
            if (!ReadMembers(sub, object))
                return false;
            // Each element consumes input, so a count beyond the file ends at its end.
        }
        return true;
    }

    Lexer& lex_;
    XFileData& data_;
};

}  // namespace xfile
