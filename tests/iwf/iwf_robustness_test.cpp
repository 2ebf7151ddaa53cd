// Outside input: truncated, inflated and malformed worlds must end in a clean
// IwfError, with records that stay consistent, no allocation the file cannot
// justify and no read outside the file (the sanitizer build checks the last).
#include "iwf/iwf_reader.h"
#include "tests/iwf/iwf_test_support.h"
#include "tools/iwf_writer/iwf_sample_world.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

// The largest single allocation since the last reset, to show that counts
// from a file never size a buffer beyond what the file holds.
static size_t largestAllocation = 0;

// Replaces the global allocator for the whole test program, so buffers taken with plain new by the
// reader, by standard containers or by the tests themselves all raise the same high-water mark.
void* operator new(size_t size)
{
    // Requests are recorded before malloc runs, so an oversized request counts even when it fails.
    if (size > largestAllocation)
        largestAllocation = size;
    // malloc may return null for zero bytes, which would look like exhausted memory here, so an
    // empty request asks for one byte.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

// The array and nothrow forms end up in the operator above, so no buffer escapes the measurement
// by the way it was requested.
void* operator new[](size_t size) { return operator new(size); }

void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    // This form is noexcept, so a bad_alloc leaving it would terminate the program; it has to
    // become a null return.
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }

// free matches the malloc in operator new above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

// What a file of this size may make the reader (and the test's own file
// handling) allocate at once: a few times its size, never its counts.
size_t AllocationBound(size_t fileSize) { return 4 * fileSize + 4096; }

// Walks the records the way a consumer would: counts must match arrays.
void ExpectConsistent(const IwfReader& reader)
{
    // A zero count must go with a null pointer and a nonzero count with a buffer. This also has to
    // hold after a failed load, because the tests call it on whatever records the reader kept.
    for (const auto& mesh : reader.meshes) {
        EXPECT_EQ(mesh->surfaceCount, mesh->surfaces.size());
        EXPECT_EQ(mesh->dataBlockLength == 0, mesh->dataBlock == nullptr);
        for (const auto& s : mesh->surfaces) {
            EXPECT_EQ(s->vertexCount == 0, s->vertices == nullptr);
            EXPECT_EQ(s->indexCount == 0, s->indices == nullptr);
            EXPECT_EQ(s->channelCount == 0, s->textureIndices == nullptr);
            EXPECT_EQ(s->blockA.length == 0, s->blockA.data == nullptr);
            EXPECT_EQ(s->texCoordSetCount == 0, s->texCoordSizes == nullptr);
        }
    }
    for (const auto& e : reader.entities)
        EXPECT_EQ(e->dataSize == 0, e->data == nullptr);
    for (const auto& t : reader.textures)
        EXPECT_EQ(t->dataLength == 0, t->data == nullptr);
}

// A file with one mesh of one quad; offsets of its chunks come from the writer.
struct QuadWorld {
    IwfWriter writer;
    QuadWorld()
    {
        IwfMeshDesc mesh;
        mesh.name = "Quad";
        mesh.surfaces.push_back(QuadSurface(0, 0, 0, 0));
        writer.Mesh(mesh);
        writer.Materials({IwfMaterialDesc{"M", {1, 1, 1, 1}, {}, {}, {}, 1}});
        // The file is finished here so that corruptions patch complete bytes; the tests then load
        // Bytes() without calling Finish again.
        writer.Finish();
    }
    const IwfWrittenChunk& Chunk(uint16_t id) const
    {
        // Returns the first chunk with this id, which is enough because the world holds a single
        // mesh with a single surface.
        for (const IwfWrittenChunk& c : writer.Chunks())
            if (c.chunkId == id)
                return c;
        throw std::runtime_error("no such chunk");
    }
};

}  // namespace

TEST(IwfRobustnessTest, EveryTruncationFailsCleanly)
{
    IwfWriter w;
    WriteSampleWorld(w);
    const std::vector<uint8_t> whole = w.Finish();
    // Each shorter length gets its own reader, so records from one cut cannot hide a problem in
    // the next. The complete file is not part of the loop.
    for (size_t size = 0; size < whole.size(); ++size) {
        std::vector<uint8_t> cut(whole.begin(), whole.begin() + size);
        IwfReader reader;
        std::optional<IwfError> error = LoadBytes(reader, cut);
        // Three ranges are expected: under 16 bytes the file is invalid, from there up to three
        // bytes past the header it loads as an empty world, and from four bytes past the header
        // the cut shows up as a bad marker.
        if (size < 16) {
            EXPECT_EQ(error, IWF_ERROR_INVALID_FILE) << size;
        } else if (size < IWF_FILE_HEADER_SIZE + 4) {
            EXPECT_FALSE(error) << size;  // a header and no room for a chunk marker
        } else {
            EXPECT_EQ(error, IWF_ERROR_BAD_MARKER) << size;
        }
        ExpectConsistent(reader);
    }
}

TEST(IwfRobustnessTest, MalformedFilesGiveTheirError)
{
    struct Case {
        const char* name;
        // Patches the finished file in place, usually one field, so that the rest of the world
        // stays valid and the error can be traced to that field.
        std::function<void(QuadWorld&)> corrupt;
        IwfError expected;
    };
    // Sizes and counts that do not fit the bytes expect BAD_MARKER. A vertex chunk that disagrees
    // with its mesh, claiming 2 or 4 000 000 000 surfaces where the mesh has 1, expects
    // BAD_CONTEXT.
    const Case cases[] = {
        {"chunk length past the file",
         [](QuadWorld& q) { q.writer.PatchU32(q.Chunk(CHUNK_MATERIALS).header + 6, 0xFFFFFFF0); },
         IWF_ERROR_BAD_MARKER},
        {"child longer than its parent",
         [](QuadWorld& q) {
             const IwfWrittenChunk& v = q.Chunk(CHUNK_VERTICES);
             // The field at header + 6 is the chunk's length; 200 bytes more than the real
             // distance to the footer carries it past the enclosing chunk.
             q.writer.PatchU32(v.header + 6, uint32_t(v.footer - v.dataStart + 200));
         },
         IWF_ERROR_BAD_MARKER},
        {"data longer than the chunk",
         [](QuadWorld& q) {
             const IwfWrittenChunk& m = q.Chunk(CHUNK_MATERIALS);
             // The field at header + 10 is the data size, separate from the chunk length. One byte
             // more than the space before the footer is the smallest overrun.
             q.writer.PatchU32(m.header + 10, uint32_t(m.footer - m.dataStart + 1));
         },
         IWF_ERROR_BAD_MARKER},
        {"footer not marked FOOT", [](QuadWorld& q) { q.writer.PatchU8(q.Chunk(CHUNK_INDICES).footer, 'X'); },
         IWF_ERROR_BAD_MARKER},
        {"surface count of 4 000 000 000",
         [](QuadWorld& q) { q.writer.PatchU32(q.Chunk(CHUNK_SURFACES).dataStart, 4000000000u); }, IWF_ERROR_BAD_MARKER},
        {"material count of 4 000 000 000",
         [](QuadWorld& q) { q.writer.PatchU32(q.Chunk(CHUNK_MATERIALS).dataStart, 4000000000u); },
         IWF_ERROR_BAD_MARKER},
        {"vertex count beyond the chunk",
         [](QuadWorld& q) { q.writer.PatchU16(q.Chunk(CHUNK_VERTICES).dataStart + 10, 0xFFFF); }, IWF_ERROR_BAD_MARKER},
        {"vertices without bytes and a count beyond the chunk",
         [](QuadWorld& q) {
             size_t entry = q.Chunk(CHUNK_VERTICES).dataStart + 9;
             q.writer.PatchU16(entry + 1, 0xFFFF);
             // With no bytes per vertex, 65535 vertices need 65535 * 0 = 0 bytes, so a check of
             // the product alone would let the count through.
             q.writer.PatchU32(entry + 3, 0);
         },
         IWF_ERROR_BAD_MARKER},
        {"index count beyond the chunk",
         [](QuadWorld& q) { q.writer.PatchU16(q.Chunk(CHUNK_INDICES).dataStart + 8, 0xFFFF); }, IWF_ERROR_BAD_MARKER},
        {"mesh name longer than the mesh data",
         [](QuadWorld& q) { q.writer.PatchU8(q.Chunk(CHUNK_MESH).dataStart, 200); }, IWF_ERROR_BAD_MARKER},
        {"mesh data too short for its fields",
         [](QuadWorld& q) { q.writer.PatchU32(q.Chunk(CHUNK_MESH).header + 10, 6); }, IWF_ERROR_BAD_MARKER},
        {"vertex chunk with more surfaces than the mesh",
         [](QuadWorld& q) { q.writer.PatchU32(q.Chunk(CHUNK_VERTICES).dataStart + 5, 2); }, IWF_ERROR_BAD_CONTEXT},
        {"vertex chunk with 4 000 000 000 surfaces",
         [](QuadWorld& q) { q.writer.PatchU32(q.Chunk(CHUNK_VERTICES).dataStart + 5, 4000000000u); },
         IWF_ERROR_BAD_CONTEXT},
        {"a header cut by its parent's end",
         [](QuadWorld& q) {
             const IwfWrittenChunk& s = q.Chunk(CHUNK_SURFACES);
             // The chunk now ends 8 bytes after its own data, where its first child begins. A
             // header has fields up to offset 14, so the child's header is cut in the middle.
             q.writer.PatchU32(s.header + 6, uint32_t(s.dataEnd - s.dataStart + 8));
         },
         IWF_ERROR_BAD_MARKER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new world for each case keeps the corruptions from adding up.
        QuadWorld world;
        c.corrupt(world);
        IwfReader reader;
        // Reset after the world is built, so the writer's own buffers do not count against the
        // reader.
        largestAllocation = 0;
        EXPECT_EQ(LoadBytes(reader, world.writer.Bytes()), c.expected);
        // The read window is at most the file's size; nothing else comes near.
        EXPECT_LE(largestAllocation, AllocationBound(world.writer.Bytes().size()));
        ExpectConsistent(reader);
    }
}

TEST(IwfRobustnessTest, SurfaceCountInATinyFile)
{
    IwfWriter w;
    w.BeginChunk(CHUNK_MESH);
    // Thirteen zero bytes stand as the mesh data; the first is the name's length, so the name is
    // empty.
    w.Raw(std::vector<uint8_t>(13, 0).data(), 13);
    w.BeginChunk(CHUNK_SURFACES);
    w.U32(4000000000u);
    w.Raw(std::vector<uint8_t>(140, 0).data(), 140);
    w.EndChunk();
    w.EndChunk();
    // Keeps the test meaningful: at 230 bytes the bound is 4 * 230 + 4096 = 5016 bytes, far below
    // what four billion surfaces would need.
    ASSERT_LE(w.Finish().size(), 230u);
    IwfReader reader;
    largestAllocation = 0;
    EXPECT_EQ(LoadBytes(reader, w.Bytes()), IWF_ERROR_BAD_MARKER);
    EXPECT_LE(largestAllocation, AllocationBound(w.Bytes().size()));
    ASSERT_EQ(reader.meshes.size(), 1u);
    // The refused count must not be stored, or it would disagree with the empty surface array.
    EXPECT_EQ(reader.meshes[0]->surfaceCount, 0u);
}

TEST(IwfRobustnessTest, SecondSurfacesChunkIsRefused)
{
    IwfWriter w;
    w.BeginChunk(CHUNK_MESH);
    w.Raw(std::vector<uint8_t>(13, 0).data(), 13);
    // Both chunks are well formed and sit in the same mesh, so the repetition is the only thing to
    // refuse.
    for (int i = 0; i < 2; ++i) {
        w.BeginChunk(CHUNK_SURFACES);
        w.U32(1);
        w.U32(0);
        w.EndChunk();
    }
    w.EndChunk();
    IwfReader reader;
    EXPECT_EQ(LoadBytes(reader, w.Finish()), IWF_ERROR_BAD_CONTEXT);
    ASSERT_EQ(reader.meshes.size(), 1u);
    // The first chunk's surface survives, and the second neither adds to it nor replaces it.
    EXPECT_EQ(reader.meshes[0]->surfaceCount, 1u);
}

TEST(IwfRobustnessTest, TextureDataLengthLimit)
{
    struct Case {
        const char* name;
        uint32_t claimed;
        size_t present;
        std::optional<IwfError> expected;
    };
    // The limit is 65535 inclusive and comes before the check against the chunk: 0xFFFFFFFF with 4
    // bytes present gives INVALID_FILE, while 1000 with 10 present is within the limit and gives
    // BAD_MARKER.
    const Case cases[] = {
        {"65535 bytes", 65535, 65535, std::nullopt},
        {"65536 bytes", 65536, 65536, IWF_ERROR_INVALID_FILE},
        {"4 GiB claimed in a small file", 0xFFFFFFFF, 4, IWF_ERROR_INVALID_FILE},
        {"more than the chunk holds", 1000, 10, IWF_ERROR_BAD_MARKER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IwfWriter w;
        w.Textures({IwfTextureDesc{TEXTURE_SOURCE_FILE, "t.png", 0, std::vector<uint8_t>(c.present, 1), c.claimed}});
        IwfReader reader;
        largestAllocation = 0;
        EXPECT_EQ(LoadBytes(reader, w.Finish()), c.expected);
        EXPECT_LE(largestAllocation, AllocationBound(w.Bytes().size()));
        ExpectConsistent(reader);
    }
}

TEST(IwfRobustnessTest, NestingDepthIsBounded)
{
    struct Case {
        size_t depth;
        std::optional<IwfError> expected;
    };
    // The maximum depth itself is still accepted and one level more is refused; 20000 levels must
    // end in the same error.
    for (Case c : {Case{IWF_MAX_CHUNK_DEPTH, std::nullopt}, Case{IWF_MAX_CHUNK_DEPTH + 1, IWF_ERROR_BAD_CONTEXT},
                   Case{20000, IWF_ERROR_BAD_CONTEXT}}) {
        SCOPED_TRACE(c.depth);
        IwfWriter w;
        // All groups are opened before the first is closed, so they nest instead of standing side
        // by side.
        for (size_t i = 0; i < c.depth; ++i)
            w.BeginGroup();
        for (size_t i = 0; i < c.depth; ++i)
            w.EndGroup();
        IwfReader reader;
        EXPECT_EQ(LoadBytes(reader, w.Finish()), c.expected);
    }
}

TEST(IwfRobustnessTest, LoadAfterAFailureStartsClean)
{
    QuadWorld broken;
    broken.writer.PatchU8(broken.Chunk(CHUNK_INDICES).footer, 'X');
    QuadWorld good;
    IwfReader reader;
    EXPECT_EQ(LoadBytes(reader, broken.writer.Bytes()), IWF_ERROR_BAD_MARKER);
    // The mesh was recorded before its index chunk failed, so the reader still holds it at this
    // point.
    EXPECT_EQ(reader.meshes.size(), 1u);
    reader.ReleaseRecords();
    EXPECT_FALSE(LoadBytes(reader, good.writer.Bytes()));
    // One mesh, not two, shows that the record from the failed load is gone.
    EXPECT_EQ(reader.meshes.size(), 1u);
    EXPECT_EQ(reader.materials.size(), 1u);
    // The failed load stopped inside nested chunks; none of them may still count as open.
    EXPECT_EQ(reader.CurrentChunk(), nullptr);
}
