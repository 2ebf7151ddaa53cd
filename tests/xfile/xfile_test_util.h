// Shared helpers of the .x tests: reading fixtures from memory.
#pragma once

#include <string>

#include "platform/d3dx/xfile/xfile_reader.h"

// Turns a text body into a complete .x input, parses it from memory and finds objects in the
// result by type.
inline std::string TextFile(const std::string& body) { return "xof 0303txt 0032\n" + body; }

inline HRESULT ReadString(const std::string& bytes, xfile::XFileData& data, std::string* error = nullptr)
{
    // The explicit length lets input with an embedded zero byte through whole.
    return xfile::ReadXFileFromMemory(bytes.data(), bytes.size(), &data, error);
}

// Returns the first top-level match, still owned by data, or null.
inline const xfile::XObject* FindObject(const xfile::XFileData& data, const std::string& type)
{
    for (const auto& o : data.objects)
        if (o->IsType(type))
            return o.get();
    return nullptr;
}

inline const xfile::XObject* FindChild(const xfile::XObject& parent, const std::string& type)
{
    // An entry's object can be null, so it is tested first; grandchildren are not searched.
    for (const auto& c : parent.children)
        if (c.object && c.object->IsType(type))
            return c.object.get();
    return nullptr;
}
