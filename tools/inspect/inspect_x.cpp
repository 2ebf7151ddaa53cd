// Until the .x reader describes files here, anything that is not a world is refused.
#include "tools/inspect/inspect_x.h"

#include <cstdio>

int InspectXFile(const char* path)
{
    std::fprintf(stderr, "tessaly-inspect: %s: not an IWF world or X file\n", path);
    return 1;
}
