/*
 * Turns a loaded world into one JSON document and prints it. InspectIwfFile fills an IwfReader
 * from the file, IwfJson walks the reader's lists in a fixed order, and the helpers append to the
 * one JsonWriter they are handed, whose text becomes the result. Nesting is carried by that
 * writer, so a Begin call has to be matched by its End before the enclosing level goes on. The
 * totals are gathered during the walk over the meshes and therefore come last.
 */
#include "tools/inspect/inspect_iwf.h"

#include "iwf/iwf_entity_data.h"
#include "tools/json/json_writer.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

// Gives the entry of the first channel; further channels are not reported. The component bit, the
// channel count and the array must all agree that there is an entry, otherwise the result is -1.
// The stored 16 bits are read as signed, so 0xFFFF also comes out as -1, while 5 stays 5.
int ChannelEntry(const IwfSurface& s, uint32_t bit, const std::unique_ptr<uint16_t[]>& values)
{
    if (!(s.components & bit) || s.channelCount == 0 || !values)
        return -1;
    return int16_t(values[0]);
}

void WriteSurface(JsonWriter& json, const IwfSurface& s)
{
    json.BeginObject();
    json.Integer("components", s.components);
    json.Integer("renderFlags", s.renderFlags);
    json.Integer("vertexCount", s.vertexCount);
    json.Integer("indexCount", s.indexCount);
    json.Integer("vertexPrimitive", s.vertexPrimitive);
    json.Integer("indexFlags", s.indexFlags);
    json.Integer("textureIndex", ChannelEntry(s, SURFACE_TEXTURE_INDICES, s.textureIndices));
    json.Integer("materialIndex", ChannelEntry(s, SURFACE_MATERIAL_INDICES, s.materialIndices));
    json.Integer("vertexComponents", s.vertexComponents);
    json.Integer("texCoordSetCount", s.texCoordSetCount);
    json.Integer("triangles", SurfaceTriangleCount(s));
    json.Bool("hidden", (s.renderFlags & RENDER_HIDDEN) != 0);
    json.Bool("twoSided", (s.renderFlags & RENDER_TWO_SIDED) != 0);
    json.EndObject();
}

// Adds at most one member to the entity object the caller has open. When the data does not decode,
// nothing is added and the entity keeps its plain fields, so decoding has to succeed before the
// first Begin call. Lights are handled before the IsZarvoEntity test and so are decoded whatever
// it would say; sky boxes and model references must pass it.
void WriteEntityData(JsonWriter& json, const IwfEntity& e)
{
    if (e.typeId == ENTITY_LIGHT) {
        IwfLightData light;
        if (!DecodeLightData(e.data.get(), e.dataSize, light))
            return;
        static const char* const kinds[] = {"point", "spot", "directional", "ignored"};
        json.BeginObject("light");
        json.Integer("lightType", light.lightType);
        // The name table has four entries, so a type of 4 or more is reported by its number alone,
        // without "kind".
        if (light.lightType < 4)
            json.String("kind", kinds[light.lightType]);
        json.Numbers("diffuse", light.diffuse, 4);
        json.Numbers("specular", light.specular, 4);
        json.Numbers("ambient", light.ambient, 4);
        json.Number("range", light.range);
        json.Number("falloff", light.falloff);
        json.Numbers("attenuation", light.attenuation, 3);
        json.Number("theta", light.theta);
        json.Number("phi", light.phi);
        // Position and direction come from the entity's matrix, not from the light data: elements
        // 12 to 14 are the fourth row, the translation, and elements 8 to 10 the third row, the
        // local z axis.
        json.Numbers("position", e.matrix + 12, 3);
        json.Numbers("direction", e.matrix + 8, 3);
        json.EndObject();
        return;
    }
    if (!IsZarvoEntity(e))
        return;
    if (e.typeId == ENTITY_SKY_BOX) {
        IwfSkyBoxData sky;
        if (!DecodeSkyBoxData(e.data.get(), e.dataSize, sky))
            return;
        json.BeginArray("skyBox");
        for (const std::string& name : sky.names)
            json.String(nullptr, name);
        json.EndArray();
    } else if (e.typeId == ENTITY_MODEL_REFERENCE) {
        IwfModelReferenceData reference;
        if (!DecodeModelReferenceData(e.data.get(), e.dataSize, reference))
            return;
        json.BeginObject("modelReference");
        json.Integer("referenceKind", reference.referenceKind);
        json.String("file", reference.name);
        json.EndObject();
    }
}

}  // namespace

// Counts by formula and does not look at the indices, so degenerate triangles are included. A list
// of 36 indices gives 36 / 3 = 12, and leftover entries are dropped by the division; a strip or
// fan of 10 gives 10 - 2 = 8.
uint32_t SurfaceTriangleCount(const IwfSurface& s)
{
    uint32_t n = s.indexCount > 0 ? s.indexCount : s.vertexCount;
    // The low bits, two of indexFlags and one of vertexPrimitive, are not part of the primitive
    // type and must be masked off, or the cases below would not match.
    uint8_t primitive = s.indexCount > 0 ? s.indexFlags & ~3 : s.vertexPrimitive & ~1;
    switch (primitive) {
    case PRIMITIVE_TRIANGLE_LIST: return n / 3;
    case PRIMITIVE_TRIANGLE_STRIP:
    // Without the test for 3, a count of 0 or 1 would wrap around in unsigned arithmetic to a huge
    // number.
    case PRIMITIVE_TRIANGLE_FAN: return n >= 3 ? n - 2 : 0;
    default: return 0;
    }
}

std::string IwfJson(const IwfReader& reader)
{
    JsonWriter json;
    // Sums are 64 bits wide so that adding up many 32-bit counts does not wrap.
    uint64_t surfaces = 0, vertices = 0, indices = 0, triangles = 0;
    json.BeginObject();
    json.String("format", "iwf");
    // The high word is the format's version, major and minor byte; the low word a revision.
    json.String("version",
                std::to_string(reader.FileVersion() >> 24) + "." + std::to_string((reader.FileVersion() >> 16) & 0xFF));

    json.BeginArray("meshes");
    for (const auto& mesh : reader.meshes) {
        json.BeginObject();
        json.OptionalString("name", mesh->name.get());
        json.Integer("flags", mesh->flags);
        json.Numbers("matrix", mesh->matrix, 16);
        json.Numbers("boundsMin", mesh->boundsMin, 3);
        json.Numbers("boundsMax", mesh->boundsMax, 3);
        json.BeginArray("surfaces");
        for (const auto& s : mesh->surfaces) {
            WriteSurface(json, *s);
            ++surfaces;
            vertices += s->vertexCount;
            indices += s->indexCount;
            triangles += SurfaceTriangleCount(*s);
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();

    json.BeginArray("materials");
    for (const auto& m : reader.materials) {
        json.BeginObject();
        json.OptionalString("name", m->name.get());
        json.Numbers("diffuse", m->diffuse, 4);
        json.Numbers("ambient", m->ambient, 4);
        json.Numbers("specular", m->specular, 4);
        json.Numbers("emissive", m->emissive, 4);
        json.Number("power", m->power);
        json.EndObject();
    }
    json.EndArray();

    json.BeginArray("textures");
    for (const auto& t : reader.textures) {
        json.BeginObject();
        json.OptionalString("name", t->name.get());
        json.Integer("source", t->source);
        json.Integer("kind", t->kind);
        json.Integer("dataLength", t->dataLength);
        json.EndObject();
    }
    json.EndArray();

    json.BeginArray("entities");
    for (const auto& e : reader.entities) {
        json.BeginObject();
        json.Integer("typeId", e->typeId);
        json.OptionalString("name", e->name.get());
        // The id is passed with its length because it is a run of bytes, not a terminated string;
        // a length of zero gives null, not an empty string.
        if (e->authorIdLength > 0)
            json.String("authorId", std::string_view(reinterpret_cast<const char*>(e->authorId), e->authorIdLength));
        else
            json.Null("authorId");
        json.Integer("dataSize", e->dataSize);
        json.Numbers("matrix", e->matrix, 16);
        WriteEntityData(json, *e);
        json.EndObject();
    }
    json.EndArray();

    json.BeginObject("totals");
    json.Integer("meshes", reader.meshes.size());
    json.Integer("surfaces", surfaces);
    json.Integer("vertices", vertices);
    json.Integer("indices", indices);
    json.Integer("triangles", triangles);
    json.Integer("materials", reader.materials.size());
    json.Integer("textures", reader.textures.size());
    json.Integer("entities", reader.entities.size());
    json.EndObject();
    json.EndObject();
    json.text += '\n';
    return json.text;
}

int InspectIwfFile(const char* path)
{
    IwfReader reader;
    try {
        reader.Load(path);
    } catch (IwfError error) {
        std::fprintf(stderr, "tessaly-inspect: %s: broken world file (%s, 0x%08X)\n", path, IwfErrorName(error),
                     unsigned(error));
        return 1;
    }
    // The whole text is built before anything is printed, so a file that fails to load leaves
    // stdout empty.
    std::string text = IwfJson(reader);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Output is buffered, so a write error such as a full disk may not show until the flush; its
    // result decides the exit status.
    return std::fflush(stdout) == 0 ? 0 : 1;
}
