// tessaly-inspect FILE: describes a world file or an .x file as JSON on
// standard output; tessaly-inspect --scene FILE: the scene the viewer builds
// from it instead. Exit 0 on success; 1 with a one-line reason on standard
// error when the file cannot be read, is broken or of neither kind; 2 on a
// wrong command line.
#include "iwf/chunk_file_reader.h"
#include "app/command_line.h"
#include "app/file_kind.h"
#include "tools/inspect/inspect_iwf.h"
#include "tools/inspect/inspect_scene.h"
#include "tools/inspect/inspect_x.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

int Fail(const std::string& path, const std::string& reason)
{
    std::fprintf(stderr, "tessaly-inspect: %s: %s\n", path.c_str(), reason.c_str());
    return cli::kExitFailure;
}

}  // namespace

int main(int argc, char** argv)
{
    const cli::Program program = {"tessaly-inspect", "FILE",
                                  "Describes an IWF world or a DirectX .x file as JSON on standard output.", 1, 1};
    bool scene = false;
    const std::vector<cli::Option> options = {
        {"--scene", nullptr, "print the scene the viewer builds from FILE (lights, tables, meshes, models, objects)",
         [&scene](const char*, std::string&) {
             scene = true;
             return true;
         }},
    };
    std::vector<std::string> operands;
    int status = cli::Parse(program, options, argc, argv, operands);
    if (status >= 0)
        return status;
    const std::string& path = operands[0];
    std::string problem = cli::FileProblem(path);
    if (!problem.empty())
        return Fail(path, problem);
    if (scene)
        return InspectScene(path.c_str());
    // Worlds are known by their header, X files by theirs; what is neither says both reasons.
    if (ChunkFileReader::IsIwfFile(path.c_str()))
        return InspectIwfFile(path.c_str());
    if (cli::LooksLikeXFile(path.c_str()))
        return InspectXFile(path.c_str());
    return Fail(path, cli::WhyNeitherKind(path.c_str()));
}
