/*
 * Files templates under lower-cased names and ties the references in an object tree to the objects
 * they mean. IndexObjects walks the finished tree, fills the name and GUID tables, then runs
 * Resolve over each reference to build the set behind IsReferenced. It has to run before either is
 * asked, and again after the tree changes, because the tables hold raw pointers.
 */
#include "platform/d3dx/xfile/xfile_data.h"

#include <cctype>
#include <cstring>

namespace xfile {
namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F pass through
    // unsigned char first.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string GuidKey(const GUID& guid)
{
    // The fields fill 4 + 2 + 2 + 8 = 16 bytes, and the string's explicit length keeps zero bytes
    // inside a GUID significant.
    std::string key(16, '\0');
    std::memcpy(key.data(), &guid.Data1, 4);
    std::memcpy(key.data() + 4, &guid.Data2, 2);
    std::memcpy(key.data() + 6, &guid.Data3, 2);
    std::memcpy(key.data() + 8, guid.Data4, 8);
    return key;
}

// Names and GUIDs in file order; the first object of a name or a GUID wins.
void IndexTree(const XObject& object, std::unordered_map<std::string, const XObject*>& byName,
               std::unordered_map<std::string, const XObject*>& byGuid)
{
    if (!object.name.empty())
        byName.emplace(object.name, &object);
    if (object.hasGuid)
        byGuid.emplace(GuidKey(object.guid), &object);
    for (const XChild& child : object.children)
        if (child.object)
            IndexTree(*child.object, byName, byGuid);
}

void CollectReferences(const XObject& object, std::vector<const XChild*>& references)
{
    for (const XChild& child : object.children) {
        if (child.object)
            CollectReferences(*child.object, references);
        else
            references.push_back(&child);
    }
}

}  // namespace

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool XObject::IsType(std::string_view typeName) const { return EqualsIgnoreCase(type, typeName); }

int XFileData::FindTemplate(std::string_view name) const
{
    auto it = templateByName_.find(Lower(name));
    return it == templateByName_.end() ? -1 : it->second;
}

int XFileData::AddTemplate(Template t)
{
    int index = static_cast<int>(templates.size());
    // A redeclared name only redirects the lookup: with Mesh at 0 and mesh added at 3,
    // FindTemplate gives 3 while index 0 still reaches the old entry. The key is built before t is
    // moved from.
    templateByName_[Lower(t.name)] = index;
    templates.push_back(std::move(t));
    return index;
}

void XFileData::IndexObjects()
{
    objectByName_.clear();
    objectByGuid_.clear();
    // Top-level objects first: emplace keeps the first entry for a name.
    for (const auto& object : objects) {
        if (!object->name.empty())
            objectByName_.emplace(object->name, object.get());
    }
    for (const auto& object : objects)
        IndexTree(*object, objectByName_, objectByGuid_);
    referenced_.clear();
    std::vector<const XChild*> references;
    for (const auto& object : objects)
        CollectReferences(*object, references);
    // Resolve reads both tables, so this waits until they are full; unmatched references add
    // nothing.
    for (const XChild* reference : references)
        if (const XObject* target = Resolve(*reference))
            referenced_.insert(target);
}

const XObject* XFileData::Resolve(const XChild& reference) const
{
    // A matching GUID decides; otherwise the name is tried, with case significant, unlike template
    // names.
    if (reference.referenceHasGuid) {
        auto found = objectByGuid_.find(GuidKey(reference.referenceGuid));
        if (found != objectByGuid_.end())
            return found->second;
    }
    if (reference.referenceName.empty())
        return nullptr;
    auto it = objectByName_.find(reference.referenceName);
    return it == objectByName_.end() ? nullptr : it->second;
}

}  // namespace xfile
