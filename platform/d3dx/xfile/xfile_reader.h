// Reads an .x file of any encoding into the generic tree of xfile_data.h.
#pragma once

#include <cstddef>
#include <string>

#include "platform/com.h"
#include "platform/d3dx/xfile/xfile_data.h"

namespace xfile {

// D3DERR_NOTFOUND when the file cannot be opened, D3DXERR_INVALIDDATA for a broken file,
// E_OUTOFMEMORY when memory runs out. `error` (optional) gets a one-line reason.
HRESULT ReadXFile(const char* path, XFileData* out, std::string* error);
HRESULT ReadXFileFromMemory(const void* data, std::size_t size, XFileData* out, std::string* error);

// The standard templates, as documented; every file starts with these in force.
void AddStandardTemplates(XFileData* data);

}  // namespace xfile
