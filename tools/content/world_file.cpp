/*
 * Turns a demo::World into an IWF file by copying each part into the writer's descriptors and
 * saving once at the end. Textures and materials go out in the world's order, and surfaces carry
 * their numbers over unchanged, so reordering either list would break those references. Meshes
 * follow, with group brackets derived from a flag on each mesh, then entities. A surface too large
 * for 16-bit counts ends the work with false before anything is saved; otherwise the result is
 * that of the save.
 */
#include "tools/content/world_file.h"

#include "tools/iwf_writer/iwf_writer.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// A chunk this viewer does not know: readers skip it whole.
constexpr uint16_t kNotesChunk = 0x0E00;

IwfSurfaceDesc SurfaceSpec(const demo::Surface& surface)
{
    IwfSurfaceDesc spec;
    spec.components = SURFACE_RENDER_FLAGS;
    spec.renderFlags = surface.renderFlags;
    // A negative number means the surface has no texture; the test also keeps -1 from being cast
    // to 65535. The material below follows the same rule.
    if (surface.texture >= 0)
        spec.SetTexture(static_cast<uint16_t>(surface.texture));
    if (surface.material >= 0)
        spec.SetMaterial(static_cast<uint16_t>(surface.material));
    spec.vertexPrimitive = surface.primitive;
    spec.vertexComponents = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_TEXCOORDS;
    for (const demo::Vertex& v : surface.vertices) {
        IwfVertexDesc vertex;
        vertex.position[0] = v.position.x;
        vertex.position[1] = v.position.y;
        vertex.position[2] = v.position.z;
        vertex.normal[0] = v.normal.x;
        vertex.normal[1] = v.normal.y;
        vertex.normal[2] = v.normal.z;
        spec.vertices.push_back(vertex);
        // Texture coordinates travel in a flat list beside the vertices, two floats for each, so
        // both lists must grow in the same pass.
        spec.texCoords.push_back(v.u);
        spec.texCoords.push_back(v.v);
    }
    spec.indexFlags = static_cast<uint8_t>(surface.primitive | INDEX_16BIT);
    // Without indices the list stays empty, although the flags above still name the primitive and
    // index size.
    if (surface.indexed)
        spec.indices.assign(surface.indices.begin(), surface.indices.end());
    return spec;
}

bool FitsTheFormat(const demo::Surface& surface)
{
    // The largest count accepted is 65535 for vertices and for indices alike; 65536 of either is
    // refused.
    const size_t limit = std::numeric_limits<uint16_t>::max();
    return surface.vertices.size() <= limit && surface.indices.size() <= limit;
}

void CopyFloats(float* target, const std::array<float, 4>& source) { std::copy(source.begin(), source.end(), target); }

}  // namespace

bool WriteWorldFile(const demo::World& world, const std::string& path)
{
    IwfWriter writer;

    std::vector<IwfTextureDesc> textures;
    for (const demo::Texture& texture : world.textures) {
        IwfTextureDesc spec;
        spec.source = texture.source;
        spec.name = texture.name;
        textures.push_back(spec);
    }
    writer.Textures(textures);

    std::vector<IwfMaterialDesc> materials;
    for (const demo::Material& material : world.materials) {
        IwfMaterialDesc spec;
        spec.name = material.name;
        CopyFloats(spec.diffuse, material.diffuse);
        CopyFloats(spec.ambient, material.ambient);
        CopyFloats(spec.emissive, material.emissive);
        CopyFloats(spec.specular, material.specular);
        spec.power = material.power;
        materials.push_back(spec);
    }
    writer.Materials(materials);

    const std::string notes = "Generated demo world";
    writer.UnknownChunk(kNotesChunk, std::vector<uint8_t>(notes.begin(), notes.end()));

    // Neighbouring meshes with the flag set share one group. Flags 0, 1, 1, 0 open a group before
    // the second mesh and close it before the fourth.
    bool inGroup = false;
    for (const demo::Mesh& mesh : world.meshes) {
        if (mesh.grouped != inGroup) {
            if (mesh.grouped)
                writer.BeginGroup();
            else
                writer.EndGroup();
            inGroup = mesh.grouped;
        }
        IwfMeshDesc spec;
        spec.name = mesh.name;
        for (const demo::Surface& surface : mesh.surfaces) {
            if (!FitsTheFormat(surface))
                return false;
            spec.surfaces.push_back(SurfaceSpec(surface));
        }
        writer.Mesh(spec);
    }
    // A group still open after the last mesh has no later change of flag to close it.
    if (inGroup)
        writer.EndGroup();

    for (const demo::Entity& entity : world.entities) {
        IwfEntityDesc spec;
        spec.typeId = entity.typeId;
        spec.authorId = entity.authorId;
        spec.name = entity.name;
        std::copy(entity.matrix.begin(), entity.matrix.end(), spec.matrix);
        spec.data = entity.data;
        writer.Entity(spec);
    }
    return writer.Save(path);
}
