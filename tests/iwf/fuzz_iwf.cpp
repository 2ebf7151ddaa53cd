// libFuzzer target: any bytes as a world file. The reader works on files, so
// each input is written to one scratch file of this process first.
#include "iwf/iwf_entity_data.h"
#include "iwf/iwf_reader.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static std::string scratchPath;

static void RemoveScratch() { std::remove(scratchPath.c_str()); }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    scratchPath = std::string(folder) + "/tessaly-fuzz-iwf-" + std::to_string(getpid()) + ".iwf";
    std::atexit(RemoveScratch);
    return 0;
}

// Touches every record field the viewer would read, so that a record that
// points past its own buffers shows up under the sanitizers.
static unsigned Walk(const IwfReader& reader)
{
    unsigned sum = 0;
    for (const auto& mesh : reader.meshes) {
        sum += mesh->name ? mesh->name[0] : 0;
        for (uint32_t i = 0; i < mesh->dataBlockLength; ++i)
            sum += mesh->dataBlock[i];
        for (const auto& s : mesh->surfaces) {
            for (unsigned c = 0; c < s->channelCount; ++c)
                sum += s->textureIndices[c] + s->materialIndices[c] + s->channelC[c] + s->channelD[c];
            for (unsigned b = 0; b < s->blockA.length; ++b)
                sum += s->blockA.data[b];
            for (unsigned b = 0; b < s->dataBlockLength; ++b)
                sum += s->dataBlock[b];
            for (unsigned t = 0; t < s->texCoordSetCount; ++t)
                sum += s->texCoordSizes[t];
            for (uint32_t v = 0; v < s->vertexCount; ++v) {
                sum += unsigned(s->vertices[v].position[0] != 0) + s->vertices[v].extraD[3];
                for (uint32_t t = 0; t < s->vertices[v].texCoordSetCount; ++t)
                    if (const float* uv = s->TexCoords(v, t))
                        sum += unsigned(uv[s->texCoordSizes[t] - 1] != 0);
            }
            for (uint32_t i = 0; i < s->indexCount; ++i)
                sum += s->indices[i];
        }
    }
    for (const auto& e : reader.entities) {
        for (uint32_t i = 0; i < e->dataSize; ++i)
            sum += e->data[i];
        IwfLightData light;
        IwfSkyBoxData sky;
        IwfModelReferenceData reference;
        sum += DecodeLightData(e->data.get(), e->dataSize, light);
        sum += DecodeSkyBoxData(e->data.get(), e->dataSize, sky);
        sum += DecodeModelReferenceData(e->data.get(), e->dataSize, reference);
    }
    for (const auto& t : reader.textures)
        for (uint32_t i = 0; i < t->dataLength; ++i)
            sum += t->data[i];
    for (const auto& m : reader.materials)
        sum += m->name ? m->name[0] : 0;
    return sum;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(scratchPath.c_str(), "wb");
    if (f == nullptr)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    IwfReader reader;
    try {
        reader.Load(scratchPath.c_str());
    } catch (IwfError) {
        // A clean failure; the partial records must still be sound.
    }
    volatile unsigned sink = Walk(reader);
    (void)sink;
    return 0;
}
