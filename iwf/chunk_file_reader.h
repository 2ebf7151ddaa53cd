// The framing of IWF/BWF world files and the reader that walks it.
//
// A world file is little-endian: a 24-byte file header, then a tree of chunks.
//
//   file header (24 bytes, offset 0)
//     0  4   magic      "IIWF"
//     4  4   version    uint32, 0x02000000 .. 0x0200FFFF
//     8  16  reserved   four uint32 words, never interpreted
//   the first top-level chunk starts at offset 24.
//
//   chunk, H = header start, S = 15 + authorIdLength
//     H              ChunkHeader (15 + n bytes)
//       0  4  magic           "HEAD"
//       4  2  chunkId         uint16
//       6  4  chunkLength     uint32, bytes from the end of the header to the footer
//      10  4  dataLength      uint32, bytes of the chunk's own data (<= chunkLength)
//      14  1  authorIdLength  byte
//      15  n  authorId        no terminator; empty for the standard chunks
//     H+S            own data (dataLength bytes)
//     H+S+dataLength child chunks, each complete, up to H+S+chunkLength
//     H+S+chunkLength ChunkFooter (6 bytes)
//       0  4  magic    "FOOT"
//       4  2  endCode  uint16, END_OF_LIST on the last chunk of a list
//
// A chunk can be skipped whole from its lengths, which is how the reader steps
// over everything a handler did not read. Strings in chunk data are a length
// prefix (1 or 2 bytes) and that many bytes without terminator.
//
// Outside input: the reader never trusts a length. A chunk must lie inside its
// parent's child area (or the file), a handler can read only its own chunk's
// data, and every count is checked against the bytes left before anything is
// allocated for it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

// The codes the reader raises (thrown as IwfError values).
enum IwfError : uint32_t {
    IWF_ERROR_INVALID_FILE = 0x89671B58,
    IWF_ERROR_NOT_OPEN_FOR_READING = 0x89671B59,
    IWF_ERROR_BAD_MARKER = 0x89671B5B,
    IWF_ERROR_BAD_CONTEXT = 0x89671B5D,
    IWF_ERROR_NULL_ARGUMENT = 0x89671B5F,
    IWF_ERROR_OUT_OF_MEMORY = 0x89671B60,
    IWF_ERROR_OPEN_FAILED = 0x89671B61,
    IWF_ERROR_NO_FILE = 0x89671B62,
};

// "IWF_ERROR_BAD_MARKER" and so on; "unknown IWF error" for other values.
const char* IwfErrorName(IwfError error);

constexpr uint32_t IWF_FILE_HEADER_SIZE = 24;
constexpr uint32_t IWF_VERSION_MIN = 0x02000000;
constexpr uint32_t IWF_VERSION_MAX = 0x0200FFFF;
constexpr uint32_t CHUNK_HEADER_FIXED_SIZE = 15;  // without the author id
constexpr uint32_t CHUNK_FOOTER_SIZE = 6;
constexpr uint32_t CHUNK_AUTHOR_ID_MAX = 255;
constexpr uint16_t END_OF_LIST = 0xF001;
constexpr uint16_t CHUNK_ENTITY_ID = 0x0080;  // dispatched whatever its author id

// How deep chunks may nest. Each level is a nested ReadChunks call, so a
// hostile file could otherwise exhaust the stack; real worlds use a handful.
constexpr size_t IWF_MAX_CHUNK_DEPTH = 256;

struct ChunkHeader {
    char magic[4] = {};
    uint16_t chunkId = 0;
    uint32_t chunkLength = 0;
    uint32_t dataLength = 0;
    uint8_t authorIdLength = 0;
    uint8_t authorId[CHUNK_AUTHOR_ID_MAX] = {};
};

struct ChunkFooter {
    char magic[4] = {};
    uint16_t endCode = 0;
};

struct OpenChunk {
    ChunkHeader header;
    uint64_t filePosition = 0;  // where the header starts
    OpenChunk* parent = nullptr;

    uint64_t HeaderSize() const { return CHUNK_HEADER_FIXED_SIZE + header.authorIdLength; }
    uint64_t DataStart() const { return filePosition + HeaderSize(); }
    uint64_t DataEnd() const { return DataStart() + header.dataLength; }
    uint64_t ChildrenEnd() const { return DataStart() + header.chunkLength; }
};

// Built by a handler that has its children read, so that they know their parent.
struct ChunkContext {
    uint16_t ownerChunkId = 0;
    void* owner = nullptr;
    uint32_t reserved = 0;
};

// A byte tag and up to 65535 bytes.
struct TaggedBlock {
    uint8_t tag = 0;
    uint16_t length = 0;
    std::unique_ptr<uint8_t[]> data;  // null when length is 0
};

using ChunkHandler = void (*)(void* userData, const ChunkHeader* header, ChunkContext* context);

class ChunkFileReader {
public:
    ChunkFileReader() = default;
    virtual ~ChunkFileReader();
    ChunkFileReader(const ChunkFileReader&) = delete;
    ChunkFileReader& operator=(const ChunkFileReader&) = delete;

    static bool IsIwfFile(const char* path);

    virtual void Open(const char* path);
    virtual void OnUnknownChunk(const OpenChunk* chunk, ChunkContext* context);
    virtual void Close();

    bool RegisterHandler(uint16_t chunkId, ChunkHandler handler, void* userData);
    void ReadChunks(ChunkContext* context);
    bool NextChunk(bool descend);
    const OpenChunk* CurrentChunk() const;

    // Primitives for handlers; each reads within the current chunk's own data.
    void ReadBytes(void* destination, uint64_t n);
    void Skip(uint64_t n);
    void ReadString(int prefixSize, std::unique_ptr<char[]>& destination);
    void ReadTaggedBlock(TaggedBlock* block);

    // Little-endian helpers over ReadBytes.
    uint8_t ReadU8();
    uint16_t ReadU16();
    uint32_t ReadU32();
    float ReadF32();
    void ReadFloats(float* destination, size_t count);

    // Bytes of the current chunk's own data not yet read (of the file at top level).
    uint64_t BytesLeft() const;
    // Raises IWF_ERROR_BAD_MARKER unless count items of at least itemSize bytes
    // each (at least 1) fit in the bytes left; called before allocating for them.
    void RequireFits(uint64_t count, uint64_t itemSize) const;

    bool IsReading() const { return reading; }
    uint32_t FileVersion() const { return version; }
    uint64_t FileSize() const { return fileSize; }

private:
    struct HandlerEntry {
        uint16_t chunkId;
        ChunkHandler handler;
        void* userData;
    };

    uint64_t ReadLimit() const;
    void Seek(uint64_t position);
    uint64_t ReadRaw(void* destination, uint64_t n);
    bool ReadHeader(uint64_t position, uint64_t limit, ChunkHeader& header);
    void ReadFooter(uint64_t position, ChunkFooter& footer);
    void PopChunk();

    std::FILE* file = nullptr;
    bool reading = false;
    uint32_t version = 0;
    uint64_t fileSize = 0;
    std::vector<std::unique_ptr<OpenChunk>> chunks;
    std::vector<HandlerEntry> handlers;

    // Reads go through one window of the file: the handlers read many small fields.
    std::vector<uint8_t> buffer;
    uint64_t bufferStart = 0;   // file offset of buffer[0]
    uint64_t bufferFill = 0;    // valid bytes in buffer
    uint64_t position = 0;      // logical file position
    uint64_t filePosition = 0;  // where the FILE's own position is
};
