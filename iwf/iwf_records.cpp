/*
 * Locates one texture coordinate set of a vertex inside the float block its surface shares.
 */
#include "iwf/iwf_records.h"

const float* IwfSurface::TexCoords(uint32_t vertex, uint32_t set) const
{
    if (vertex >= vertexCount || !vertices || !texCoordData || !texCoordSizes)
        return nullptr;
    if (set >= vertices[vertex].texCoordSetCount || set >= texCoordSetCount || texCoordSizes[set] == 0)
        return nullptr;
    // With sizes 2, 3, 2, set 2 starts 5 floats into the vertex's stride.
    uint32_t offset = 0;
    for (uint32_t i = 0; i < set; ++i)
        offset += texCoordSizes[i];
    return texCoordData.get() + uint64_t(vertex) * texCoordStride + offset;
}
