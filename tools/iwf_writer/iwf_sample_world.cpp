/*
 * Builds descriptions of a small world in memory and writes them through an IwfWriter in one fixed
 * order. QuadSurface supplies a plain textured quad, and SampleMesh changes four copies of it so
 * that they take different paths through the writer's surface, vertex and index code. The surfaces
 * name materials and textures by position in the lists WriteSampleWorld writes first, so
 * reordering those lists changes what the mesh refers to. The caller keeps the writer and has to
 * finish it.
 */
#include "tools/iwf_writer/iwf_sample_world.h"

IwfSurfaceDesc QuadSurface(float x, float y, uint16_t texture, uint16_t material)
{
    IwfSurfaceDesc s;
    s.SetTexture(texture);
    s.SetMaterial(material);
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const auto& c : corners) {
        IwfVertexDesc v;
        v.position[0] = x + c[0];
        v.position[1] = y + c[1];
        v.normal[2] = -1;
        s.vertices.push_back(v);
        s.texCoords.push_back(c[0]);
        // The second coordinate runs against y: corner (0, 0) gets (0, 1) and corner (0, 1) gets
        // (0, 0).
        s.texCoords.push_back(1 - c[1]);
    }
    s.indices = {0, 1, 2, 0, 2, 3};
    return s;
}

static IwfMeshDesc SampleMesh()
{
    IwfMeshDesc mesh;
    mesh.name = "Ground";
    mesh.flags = MESH_MATRIX | MESH_BOUNDS | MESH_VALUE | MESH_DATA;
    mesh.matrix[12] = 5;
    mesh.boundsMin[0] = -1;
    mesh.boundsMax[0] = 2;
    mesh.boundsMax[1] = 1;
    mesh.meshValue = 77;
    mesh.dataBlock = {1, 2, 3};

    // Every optional surface field, and the channel arrays at two entries.
    IwfSurfaceDesc full = QuadSurface(0, 0, 0, 1);
    full.components = 0x1FF;
    full.vectorA[1] = 1;
    full.byteA = 9;
    full.renderFlags = RENDER_TWO_SIDED;
    full.blockTag = 3;
    full.blockA = {7, 7};
    // Has to match the arrays below, because WriteSurfaceEntry pads a shorter array with zeros and
    // ignores entries past this count.
    full.channelCount = 2;
    full.textureIndices = {0, 1};
    full.materialIndices = {1, 0};
    full.channelC = {5, 6};
    full.channelD = {8, 9};
    full.dataBlock = {4};
    mesh.surfaces.push_back(full);

    // Two coordinate sets, the second empty, every vertex field, 32-bit indices.
    IwfSurfaceDesc layered = QuadSurface(1, 0, 1, 0);
    layered.vertexComponents = 0xFF;
    // The sizes add up to two floats per vertex, so the eight floats from QuadSurface still fit
    // its four vertices.
    layered.texCoordSizes = {2, 0};
    layered.vertices[0].extraA[0] = 0xAA;
    layered.vertices[0].extraD[3] = 0xDD;
    layered.indexFlags = PRIMITIVE_TRIANGLE_LIST | INDEX_32BIT;
    mesh.surfaces.push_back(layered);

    // An unindexed strip with indices skipped, hidden.
    IwfSurfaceDesc strip = QuadSurface(0, 1, 0, 0);
    strip.components |= SURFACE_RENDER_FLAGS;
    strip.renderFlags = RENDER_HIDDEN;
    strip.vertexPrimitive = PRIMITIVE_TRIANGLE_STRIP;
    // The six indices from QuadSurface stay in the description, and WriteIndexChunk still writes
    // them, as 24 bytes.
    strip.indexStorage = 0;
    strip.indexFlags = PRIMITIVE_TRIANGLE_STRIP | INDEX_32BIT;
    mesh.surfaces.push_back(strip);

    // A fan without texture or material.
    IwfSurfaceDesc fan = QuadSurface(1, 1, 0, 0);
    // With no bits set, the surface entry shrinks to the components word alone.
    fan.components = 0;
    fan.textureIndices.clear();
    fan.materialIndices.clear();
    fan.channelCount = 0;
    fan.indexFlags = PRIMITIVE_TRIANGLE_FAN | INDEX_16BIT;
    fan.indices = {0, 1, 2, 3};
    mesh.surfaces.push_back(fan);
    return mesh;
}

void WriteSampleWorld(IwfWriter& w)
{
    IwfMaterialDesc white{"White", {1, 1, 1, 1}, {0.2f, 0.2f, 0.2f, 1}, {}, {1, 1, 1, 1}, 16};
    IwfMaterialDesc red{"", {1, 0, 0, 1}, {}, {0, 0, 0, 1}, {}, 0};
    w.Materials({white, red});

    IwfTextureDesc grass{TEXTURE_SOURCE_FILE, "Textures\\Grass.png", 0, {}, {}};
    IwfTextureDesc rock{TEXTURE_SOURCE_FILE, "Rock.JPG", 1, {1, 2, 3, 4}, {}};
    IwfTextureDesc embedded{2, "", 0, {}, {}};
    w.Textures({grass, rock, embedded});

    w.BeginGroup();
    w.Mesh(SampleMesh());
    float lightMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0, 10, 0, 1};
    IwfLightData sun;
    sun.lightType = 2;
    sun.diffuse[0] = sun.diffuse[1] = sun.diffuse[2] = sun.diffuse[3] = 1;
    sun.range = 1000;
    sun.attenuation[0] = 1;
    w.Entity(LightEntity(sun, lightMatrix, "Sun"));
    // Closing the group marks the sun, its last child, with END_OF_LIST, while the mesh keeps
    // NOT_LAST.
    w.EndGroup();

    const std::string faces[SKY_BOX_FACE_COUNT] = {"Sky_F.png", "Sky_B.png", "Sky_L.png",
                                                   "Sky_R.png", "Sky_U.png", "Sky_D.png"};
    w.Entity(SkyBoxEntity(faces));
    float place[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 4, 1};
    w.Entity(ModelReferenceEntity("AnimLandscape.x", place));

    // Chunks the viewer does not know: one unknown id, one private to an author.
    w.UnknownChunk(0x0070, {1, 2, 3, 4});
    w.BeginChunk(CHUNK_MESH, "OTHER");
    // Has to come before the child, since beginning a child ends this chunk's own data at four
    // bytes.
    w.U32(12345);
    w.UnknownChunk(0x0030, {9, 9});
    w.EndChunk();
}
