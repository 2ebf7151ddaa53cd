/*
 * Decodes the raw data bytes of an entity into typed structures. Each decoder checks its pointer,
 * then reads the fields in file order through a DataCursor, which remembers the first failure. The
 * caller picks the decoder by the entity's type.
 */
#include "iwf/iwf_entity_data.h"

#include "platform/little_endian.h"

#include <cstring>

namespace {

// Bounds-checked little-endian reads over one entity's data.
struct DataCursor {
    const uint8_t* data;
    uint32_t size;
    uint32_t at = 0;
    bool ok = true;

    // A failure is sticky: later reads fail too and leave out unchanged, so the numeric readers
    // give 0 from their zeroed bytes. As at never passes size, size - at cannot wrap.
    bool Take(void* out, uint32_t n)
    {
        if (!ok || n > size - at) {
            ok = false;
            return false;
        }
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
    uint32_t U32()
    {
        uint8_t b[4] = {};
        Take(b, 4);
        return LoadLE32(b);
    }
    uint16_t U16()
    {
        uint8_t b[2] = {};
        Take(b, 2);
        return LoadLE16(b);
    }
    void Floats(float* out, int n)
    {
        for (int i = 0; i < n; ++i) {
            uint8_t b[4] = {};
            Take(b, 4);
            out[i] = LoadLEFloat(b);
        }
    }
    // The limit is exclusive: with 256, a name of 255 bytes passes and one of 256 fails.
    bool Name(std::string& out, size_t limit)
    {
        uint16_t length = U16();
        if (!ok || length >= limit || length > size - at) {
            ok = false;
            return false;
        }
        out.assign(reinterpret_cast<const char*>(data + at), length);
        at += length;
        return true;
    }
};

}  // namespace

bool IsZarvoEntity(const IwfEntity& entity)
{
    // The length is compared first, so a longer id that merely starts with these five bytes does
    // not match.
    return entity.authorIdLength == 5 && std::memcmp(entity.authorId, ENTITY_AUTHOR_ZARVO, 5) == 0;
}

bool DecodeLightData(const uint8_t* data, uint32_t size, IwfLightData& light)
{
    // The fields below add up to exactly 80 bytes; further bytes are accepted and ignored.
    if (data == nullptr || size < LIGHT_DATA_SIZE)
        return false;
    DataCursor in{data, size};
    light.lightType = in.U32();
    in.Floats(light.diffuse, 4);
    in.Floats(light.specular, 4);
    in.Floats(light.ambient, 4);
    in.Floats(&light.range, 1);
    in.Floats(&light.falloff, 1);
    in.Floats(light.attenuation, 3);
    in.Floats(&light.theta, 1);
    in.Floats(&light.phi, 1);
    return in.ok;
}

bool DecodeSkyBoxData(const uint8_t* data, uint32_t size, IwfSkyBoxData& skyBox)
{
    if (data == nullptr)
        return false;
    DataCursor in{data, size};
    skyBox.reserved = in.U32();
    for (std::string& name : skyBox.names)
        if (!in.Name(name, SKY_BOX_NAME_LIMIT))
            return false;
    return in.ok;
}

bool DecodeModelReferenceData(const uint8_t* data, uint32_t size, IwfModelReferenceData& reference)
{
    if (data == nullptr)
        return false;
    DataCursor in{data, size};
    reference.referenceKind = in.U32();
    reference.reserved = in.U32();
    if (!in.Name(reference.name, MODEL_REFERENCE_NAME_LIMIT))
        return false;
    // The three words after the name are not used; files that end early still load.
    for (uint32_t& word : reference.trailing)
        word = in.ok && size - in.at >= 4 ? in.U32() : 0;
    return true;
}
