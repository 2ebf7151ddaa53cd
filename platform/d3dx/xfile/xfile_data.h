// The generic result of reading an .x file: the templates in force and the tree of data
// objects, each holding its member values in member order, split by kind. What a value
// means is up to whoever knows the template (the mesh and animation builders).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/com.h"
#include "platform/d3dx/xfile/xfile_format.h"

namespace xfile {

enum class PrimitiveType : std::uint8_t {
    None,  // the member is another template
    Word,
    Dword,
    Float,
    Double,
    Char,
    Uchar,
    Sword,
    Sdword,
    String,
    Unsupported,  // CSTRING, UNICODE
};

inline bool IsIntegerType(PrimitiveType t)
{
    return t == PrimitiveType::Word || t == PrimitiveType::Dword || t == PrimitiveType::Char ||
           t == PrimitiveType::Uchar || t == PrimitiveType::Sword || t == PrimitiveType::Sdword;
}
inline bool IsFloatType(PrimitiveType t) { return t == PrimitiveType::Float || t == PrimitiveType::Double; }

// One array dimension: a constant or the value of an earlier member of the same template.
struct ArrayDimension {
    std::uint32_t constant = 0;
    int memberIndex = -1;  // >= 0: take the count from that member
};

struct TemplateMember {
    PrimitiveType primitive = PrimitiveType::None;
    int templateIndex = -1;  // for primitive None: the member's template (always an earlier one)
    std::string name;
    std::vector<ArrayDimension> dimensions;  // empty: not an array
};

struct Template {
    std::string name;
    GUID guid{};
    std::vector<TemplateMember> members;
    bool open = false;             // "[...]": any child object allowed (children are accepted in any case)
    int depth = 1;                 // nesting of member templates, bounded by kMaxTemplateDepth; -1: unreadable
    bool hasValues = false;        // some member consumes input
    bool countedIntegers = false;  // an integer count, then that many integers (MeshFace)
    // Fixed count of float values when every member is a float (Vector, Matrix4x4, ...),
    // which lets arrays of them be read in one run; 0 otherwise. Same for integers.
    std::uint32_t flatFloats = 0;
    std::uint32_t flatIntegers = 0;
};

struct XObject;

// A child of a data object: either an object of its own or a reference to one.
struct XChild {
    std::unique_ptr<XObject> object;
    std::string referenceName;
    GUID referenceGuid{};
    bool referenceHasGuid = false;

    bool IsReference() const { return object == nullptr; }
};

struct XObject {
    int templateIndex = -1;  // -1: no template known for the type; the data was skipped
    std::string type;        // as written
    std::string name;
    GUID guid{};
    bool hasGuid = false;
    std::vector<std::uint32_t> ints;
    std::vector<float> floats;
    std::vector<std::string> strings;
    std::vector<XChild> children;

    bool IsType(std::string_view typeName) const;
};

struct XFileData {
    FileHeader header;
    std::vector<Template> templates;
    std::vector<std::unique_ptr<XObject>> objects;  // top-level objects in file order

    int FindTemplate(std::string_view name) const;
    int AddTemplate(Template t);  // a later declaration of a name replaces the earlier one

    // Resolves a reference against the named and GUID-carrying objects of the file
    // (top-level objects first). Null when nothing matches.
    const XObject* Resolve(const XChild& reference) const;
    void IndexObjects();
    // Whether some reference in the file resolves to `object`.
    bool IsReferenced(const XObject* object) const { return referenced_.count(object) != 0; }

private:
    std::unordered_map<std::string, int> templateByName_;  // lower-case names
    std::unordered_map<std::string, const XObject*> objectByName_;
    std::unordered_map<std::string, const XObject*> objectByGuid_;  // 16 GUID bytes
    std::unordered_set<const XObject*> referenced_;
};

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace xfile
