#include "platform/d3dx/xfile/xfile_data.h"

#include <cctype>

namespace xfile {
namespace {

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void IndexTree(const XObject& object, std::unordered_map<std::string, const XObject*>& byName,
               std::vector<const XObject*>& withGuid)
{
    if (!object.name.empty())
        byName.emplace(object.name, &object);
    if (object.hasGuid)
        withGuid.push_back(&object);
    for (const XChild& child : object.children)
        if (child.object)
            IndexTree(*child.object, byName, withGuid);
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
    templateByName_[Lower(t.name)] = index;
    templates.push_back(std::move(t));
    return index;
}

void XFileData::IndexObjects()
{
    objectByName_.clear();
    objectsWithGuid_.clear();
    // Top-level objects first: emplace keeps the first entry for a name.
    for (const auto& object : objects) {
        if (!object->name.empty())
            objectByName_.emplace(object->name, object.get());
    }
    for (const auto& object : objects)
        IndexTree(*object, objectByName_, objectsWithGuid_);
}

const XObject* XFileData::Resolve(const XChild& reference) const
{
    if (reference.referenceHasGuid) {
        for (const XObject* object : objectsWithGuid_)
            if (object->guid == reference.referenceGuid)
                return object;
    }
    if (reference.referenceName.empty())
        return nullptr;
    auto it = objectByName_.find(reference.referenceName);
    return it == objectByName_.end() ? nullptr : it->second;
}

}  // namespace xfile
