// Writes a read .x file (the reader's generic tree) in another encoding through x_writer:
// the file's own templates, then every object with its values in member order, its
// references and its children. What the reader could not read (objects of unknown or
// unreadable templates, values beyond a template) is not in the tree and is left out.
#pragma once

#include <string>

#include "platform/d3dx/xfile/xfile_data.h"
#include "tools/x_writer/x_writer.h"

namespace xconvert {

struct ConvertResult {
    std::string bytes;        // the whole new file
    int droppedObjects = 0;   // objects of types the reader skipped
    int nonFiniteFloats = 0;  // NaN and infinities, written as 0 in text
};

// False with a reason when the tree holds what the chosen encoding cannot carry (a
// string with a double quote, or a name that is not a text name, in text).
bool ConvertXFile(const xfile::XFileData& file, xwriter::XFormat format, int floatBits, ConvertResult* out,
                  std::string* error);

}  // namespace xconvert
