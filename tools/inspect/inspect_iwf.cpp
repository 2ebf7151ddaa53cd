#include "tools/inspect/inspect_iwf.h"

#include "iwf/iwf_entity_data.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace {

// A small JSON emitter: values are appended in order, commas come from the
// nesting state, so the callers read like the document they produce.
class Json {
public:
    std::string text;

    void BeginObject(const char* key = nullptr) { Open(key, '{'); }
    void EndObject() { Close('}'); }
    void BeginArray(const char* key = nullptr) { Open(key, '['); }
    void EndArray() { Close(']'); }

    void Number(const char* key, double value)
    {
        Key(key);
        if (!std::isfinite(value)) {
            text += "null";
            return;
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.9g", value);
        text += buffer;
    }
    void Integer(const char* key, long long value)
    {
        Key(key);
        text += std::to_string(value);
    }
    void Bool(const char* key, bool value)
    {
        Key(key);
        text += value ? "true" : "false";
    }
    void Null(const char* key)
    {
        Key(key);
        text += "null";
    }
    void String(const char* key, std::string_view value)
    {
        Key(key);
        Quote(value);
    }
    void Name(const char* key, const std::unique_ptr<char[]>& value)
    {
        if (value)
            String(key, value.get());
        else
            Null(key);
    }
    void Floats(const char* key, const float* values, size_t count)
    {
        BeginArray(key);
        for (size_t i = 0; i < count; ++i)
            Number(nullptr, values[i]);
        EndArray();
    }

private:
    void Key(const char* key)
    {
        if (!first.empty()) {
            if (!first.back())
                text += ", ";
            first.back() = false;
        }
        if (key != nullptr) {
            Quote(key);
            text += ": ";
        }
    }
    void Open(const char* key, char bracket)
    {
        Key(key);
        text += bracket;
        first.push_back(true);
    }
    void Close(char bracket)
    {
        first.pop_back();
        text += bracket;
    }

    // Bytes as read: ASCII stays, everything else is escaped as the code point of
    // the byte, so the output is valid JSON whatever the file holds.
    void Quote(std::string_view value)
    {
        text += '"';
        for (unsigned char c : value) {
            if (c == '"' || c == '\\') {
                text += '\\';
                text += char(c);
            } else if (c < 0x20 || c >= 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                text += buffer;
            } else {
                text += char(c);
            }
        }
        text += '"';
    }

    std::vector<bool> first;  // per open object or array: nothing written in it yet
};

int ChannelEntry(const IwfSurface& s, uint32_t bit, const std::unique_ptr<uint16_t[]>& values)
{
    if (!(s.components & bit) || s.channelCount == 0 || !values)
        return -1;
    return int16_t(values[0]);
}

void WriteSurface(Json& json, const IwfSurface& s)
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

void WriteEntityData(Json& json, const IwfEntity& e)
{
    if (e.typeId == ENTITY_LIGHT) {
        IwfLightData light;
        if (!DecodeLightData(e.data.get(), e.dataSize, light))
            return;
        static const char* const kinds[] = {"point", "spot", "directional", "ignored"};
        json.BeginObject("light");
        json.Integer("lightType", light.lightType);
        if (light.lightType < 4)
            json.String("kind", kinds[light.lightType]);
        json.Floats("diffuse", light.diffuse, 4);
        json.Floats("specular", light.specular, 4);
        json.Floats("ambient", light.ambient, 4);
        json.Number("range", light.range);
        json.Number("falloff", light.falloff);
        json.Floats("attenuation", light.attenuation, 3);
        json.Number("theta", light.theta);
        json.Number("phi", light.phi);
        json.Floats("position", e.matrix + 12, 3);
        json.Floats("direction", e.matrix + 8, 3);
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

uint32_t SurfaceTriangleCount(const IwfSurface& s)
{
    uint32_t n = s.indexCount > 0 ? s.indexCount : s.vertexCount;
    uint8_t primitive = s.indexCount > 0 ? s.indexFlags & ~3 : s.vertexPrimitive & ~1;
    switch (primitive) {
    case PRIMITIVE_TRIANGLE_LIST: return n / 3;
    case PRIMITIVE_TRIANGLE_STRIP:
    case PRIMITIVE_TRIANGLE_FAN: return n >= 3 ? n - 2 : 0;
    default: return 0;
    }
}

std::string IwfJson(const IwfReader& reader)
{
    Json json;
    uint64_t surfaces = 0, vertices = 0, indices = 0, triangles = 0;
    json.BeginObject();
    json.String("format", "iwf");
    // The high word is the format's version, major and minor byte; the low word a revision.
    json.String("version",
                std::to_string(reader.FileVersion() >> 24) + "." + std::to_string((reader.FileVersion() >> 16) & 0xFF));

    json.BeginArray("meshes");
    for (const auto& mesh : reader.meshes) {
        json.BeginObject();
        json.Name("name", mesh->name);
        json.Integer("flags", mesh->flags);
        json.Floats("matrix", mesh->matrix, 16);
        json.Floats("boundsMin", mesh->boundsMin, 3);
        json.Floats("boundsMax", mesh->boundsMax, 3);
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
        json.Name("name", m->name);
        json.Floats("diffuse", m->diffuse, 4);
        json.Floats("ambient", m->ambient, 4);
        json.Floats("specular", m->specular, 4);
        json.Floats("emissive", m->emissive, 4);
        json.Number("power", m->power);
        json.EndObject();
    }
    json.EndArray();

    json.BeginArray("textures");
    for (const auto& t : reader.textures) {
        json.BeginObject();
        json.Name("name", t->name);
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
        json.Name("name", e->name);
        if (e->authorIdLength > 0)
            json.String("authorId", std::string_view(reinterpret_cast<const char*>(e->authorId), e->authorIdLength));
        else
            json.Null("authorId");
        json.Integer("dataSize", e->dataSize);
        json.Floats("matrix", e->matrix, 16);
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
    std::string text = IwfJson(reader);
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
