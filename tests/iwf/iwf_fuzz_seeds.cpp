// Writes the seed corpus of fuzz_iwf into the folder given: the sample world
// and small worlds that reach each handler and each framing path.
#include "tools/iwf_writer/iwf_sample_world.h"

#include <cstdio>
#include <filesystem>
#include <string>

// Returns the writer's own verdict, so main can report a failed write.
static bool Save(IwfWriter& writer, const std::filesystem::path& folder, const char* name)
{
    return writer.Save((folder / name).string());
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    // The results are combined with &=, which still runs each Save after an earlier one has
    // failed.
    bool ok = true;

    IwfWriter sample;
    WriteSampleWorld(sample);
    ok &= Save(sample, folder, "sample.iwf");

    IwfWriter empty;
    ok &= Save(empty, folder, "header-only.iwf");

    IwfWriter quad;
    IwfMeshDesc mesh;
    mesh.name = "Quad";
    mesh.surfaces.push_back(QuadSurface(0, 0, 0, 0));
    quad.Mesh(mesh);
    ok &= Save(quad, folder, "quad.iwf");

    IwfWriter underMesh;
    // The same description is changed and used again: vertices now stand directly under the mesh
    // and indices come first. The plain quad must already be written by then.
    mesh.verticesUnderMesh = true;
    mesh.indicesFirst = true;
    underMesh.Mesh(mesh);
    ok &= Save(underMesh, folder, "vertices-under-mesh.iwf");

    IwfWriter nested;
    // Materials sit two groups deep and textures one, so the reader has to return to the outer
    // group and go on.
    nested.BeginGroup();
    nested.BeginGroup();
    nested.Materials({IwfMaterialDesc{"M", {1, 1, 1, 1}, {}, {}, {}, 4}});
    nested.EndGroup();
    nested.Textures({IwfTextureDesc{TEXTURE_SOURCE_FILE, "a.png", 0, {}, {}}});
    nested.EndGroup();
    ok &= Save(nested, folder, "nested-groups.iwf");

    // A failed write ends with 1, wrong usage with 2.
    if (!ok) {
        std::fprintf(stderr, "cannot write the seeds into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
