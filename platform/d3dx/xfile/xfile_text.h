// The two body parsers behind the reader (internal).
#pragma once

#include <string>

#include "platform/d3dx/xfile/xfile_data.h"
#include "platform/d3dx/xfile/xfile_stream.h"

namespace xfile {

bool ParseTextBody(Window& window, XFileData& data, std::string& error);
bool ParseBinaryBody(Window& window, int floatBits, XFileData& data, std::string& error);

}  // namespace xfile
