// tessaly-inspect FILE: describes a world file or an .x file as JSON on
// standard output. tessaly-inspect --scene FILE: the scene the viewer builds
// from it instead. Exit 0 on success; 1 with a one-line reason on standard
// error when the file is broken or of neither kind; 2 on a wrong command line.
#include "iwf/chunk_file_reader.h"
#include "tools/inspect/inspect_iwf.h"
#include "tools/inspect/inspect_scene.h"
#include "tools/inspect/inspect_x.h"

#include <cstdio>
#include <cstring>

static int Usage()
{
    std::fprintf(stderr, "usage: tessaly-inspect FILE\n       tessaly-inspect --scene FILE\n");
    return 2;
}

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--scene") == 0 && argv[2][0] != '\0')
        return InspectScene(argv[2]);
    if (argc != 2 || argv[1][0] == '\0' || std::strcmp(argv[1], "--help") == 0)
        return Usage();
    const char* path = argv[1];
    // Worlds are known by their header; whatever else goes to the .x side.
    if (ChunkFileReader::IsIwfFile(path))
        return InspectIwfFile(path);
    return InspectXFile(path);
}
