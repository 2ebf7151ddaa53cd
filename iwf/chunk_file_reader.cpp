/*
 * Walks the chunk tree of a world file and hands chunks to the handlers registered for their ids.
 * Open checks the file and sets up the read window; ReadChunks then loops over one list of
 * siblings, and a handler calls it again to go down to the children. The chunks vector is the
 * stack of open chunks, and its last entry sets how far the read primitives may go. NextChunk
 * works out positions from the chunk lengths, so a handler may leave data unread. Errors are
 * thrown as IwfError values; Close or a new Open then resets the stack.
 */
#include "iwf/chunk_file_reader.h"

#include "platform/files.h"
#include "platform/little_endian.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <new>

// Large enough that the many small field reads of a chunk rarely touch the file.
static constexpr size_t READ_WINDOW_SIZE = 256 * 1024;

const char* IwfErrorName(IwfError error)
{
    switch (error) {
    case IWF_ERROR_INVALID_FILE: return "IWF_ERROR_INVALID_FILE";
    case IWF_ERROR_NOT_OPEN_FOR_READING: return "IWF_ERROR_NOT_OPEN_FOR_READING";
    case IWF_ERROR_BAD_MARKER: return "IWF_ERROR_BAD_MARKER";
    case IWF_ERROR_BAD_CONTEXT: return "IWF_ERROR_BAD_CONTEXT";
    case IWF_ERROR_NULL_ARGUMENT: return "IWF_ERROR_NULL_ARGUMENT";
    case IWF_ERROR_OUT_OF_MEMORY: return "IWF_ERROR_OUT_OF_MEMORY";
    case IWF_ERROR_OPEN_FAILED: return "IWF_ERROR_OPEN_FAILED";
    case IWF_ERROR_NO_FILE: return "IWF_ERROR_NO_FILE";
    }
    return "unknown IWF error";
}

ChunkFileReader::~ChunkFileReader()
{
    // Overrides in derived classes are out of reach during destruction, so the qualified call
    // spells out which Close runs.
    handlers.clear();
    ChunkFileReader::Close();
}

bool ChunkFileReader::IsIwfFile(const char* path)
{
    std::FILE* f = OpenResolvedFile(path, "rb");
    if (f == nullptr)
        return false;
    uint8_t words[4][4];
    bool complete = true;
    // All sixteen bytes must be present although only the first two words are checked. Once one
    // read falls short, complete stays false and the remaining reads are skipped.
    for (auto& word : words)
        complete = complete && std::fread(word, 1, 4, f) == 4;
    std::fclose(f);
    if (!complete || std::memcmp(words[0], "IIWF", 4) != 0)
        return false;
    uint32_t version = LoadLE32(words[1]);
    return version >= IWF_VERSION_MIN && version <= IWF_VERSION_MAX;
}

void ChunkFileReader::Open(const char* path)
{
    // Closing first, and assigning the members only after the last step that can fail, means a
    // failed Open leaves the reader closed and not half set up.
    Close();
    if (!IsIwfFile(path))
        throw IWF_ERROR_INVALID_FILE;
    std::FILE* f = OpenResolvedFile(path, "rb");
    if (f == nullptr)
        throw IWF_ERROR_OPEN_FAILED;

    uint8_t header[8];
    off_t size = -1;
    if (std::fread(header, 1, sizeof header, f) == sizeof header && fseeko(f, 0, SEEK_END) == 0)
        size = ftello(f);
    if (size < 0) {
        std::fclose(f);
        throw IWF_ERROR_OPEN_FAILED;
    }
    try {
        // The window is no larger than the file needs: 10,000 bytes for a file of that size,
        // 262,144 for a file of several megabytes, and never under 64.
        buffer.resize(size_t(std::clamp<off_t>(size, 64, READ_WINDOW_SIZE)));
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        throw IWF_ERROR_OUT_OF_MEMORY;
    }
    file = f;
    version = LoadLE32(header + 4);
    fileSize = uint64_t(size);
    // Finding the size left the FILE at its end. Recording that here is what makes ReadRaw seek
    // before its first read.
    filePosition = fileSize;
    bufferStart = bufferFill = position = 0;
    reading = true;
}

// Handlers stay registered, so the reader can be opened again without registering them anew.
// Calling this on a closed reader is harmless because the file is tested for null.
void ChunkFileReader::Close()
{
    if (file != nullptr)
        std::fclose(file);
    file = nullptr;
    chunks.clear();
    reading = false;
    version = 0;
    fileSize = 0;
    bufferStart = bufferFill = position = filePosition = 0;
}

// Called for a standard chunk, or an entity, that has no handler. Doing nothing is enough to skip
// it with all its children, as NextChunk goes on from the chunk's end.
void ChunkFileReader::OnUnknownChunk(const OpenChunk*, ChunkContext*)
{
    if (!reading)
        throw IWF_ERROR_NOT_OPEN_FOR_READING;
}

bool ChunkFileReader::RegisterHandler(uint16_t chunkId, ChunkHandler handler, void* userData)
{
    // An id has at most one entry: registering it again replaces the handler and its user data in
    // place.
    for (HandlerEntry& entry : handlers) {
        if (entry.chunkId != chunkId)
            continue;
        entry.handler = handler;
        entry.userData = userData;
        return true;
    }
    try {
        handlers.insert(handlers.begin(), HandlerEntry{chunkId, handler, userData});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const OpenChunk* ChunkFileReader::CurrentChunk() const { return chunks.empty() ? nullptr : chunks.back().get(); }

void ChunkFileReader::ReadChunks(ChunkContext* context)
{
    if (!reading)
        throw IWF_ERROR_NOT_OPEN_FOR_READING;
    if (file == nullptr)
        throw IWF_ERROR_NO_FILE;
    try {
        if (!NextChunk(true))
            return;
        // A continue in this loop still evaluates NextChunk(false), so a skipped chunk is closed
        // and its sibling opened like any other.
        do {
            // The chunk is held by unique_ptr, so this pointer and the header given to the handler
            // stay valid when a nested ReadChunks makes the vector grow.
            const OpenChunk* chunk = chunks.back().get();
            const ChunkHeader& header = chunk->header;
            // Chunks of other authors are private extensions, except entities,
            // whose author id says whose entity type it is.
            if (header.chunkId != CHUNK_ENTITY_ID && header.authorIdLength != 0)
                continue;
            auto found = std::find_if(handlers.begin(), handlers.end(),
                                      [&](const HandlerEntry& e) { return e.chunkId == header.chunkId; });
            if (found != handlers.end())
                found->handler(found->userData, &header, context);
            else
                OnUnknownChunk(chunk, context);
        } while (NextChunk(false));
    } catch (const std::bad_alloc&) {
        throw IWF_ERROR_OUT_OF_MEMORY;
    }
}

// Opens the first child of the current chunk (descend) or closes the current chunk and opens its
// next sibling. With no chunk open, either call starts at the first top-level chunk. After false,
// the chunk whose list ended is on top of the stack again.
bool ChunkFileReader::NextChunk(bool descend)
{
    if (!reading)
        throw IWF_ERROR_NOT_OPEN_FOR_READING;

    uint64_t start;  // where the next header should be
    uint64_t limit;  // end of the area the chunk must lie in
    bool firstOfList = true;
    if (chunks.empty()) {
        start = IWF_FILE_HEADER_SIZE;
        limit = fileSize;
    } else if (descend) {
        const OpenChunk& current = *chunks.back();
        start = current.DataEnd();
        limit = current.ChildrenEnd();
        if (start >= limit)
            return false;  // no room for children: the footer follows the data
    } else {
        const OpenChunk& current = *chunks.back();
        ChunkFooter footer;
        // The footer's place comes from the lengths, not from where the handler stopped reading.
        // Start and limit must be taken before PopChunk, which destroys the chunk that current
        // refers to.
        ReadFooter(current.ChildrenEnd(), footer);
        start = current.ChildrenEnd() + CHUNK_FOOTER_SIZE;
        limit = current.parent != nullptr ? current.parent->ChildrenEnd() : fileSize;
        PopChunk();
        if (footer.endCode == END_OF_LIST)
            return false;
        firstOfList = false;
    }

    // Only a first child adds a level; a sibling takes the place of the chunk just popped, so it
    // needs no check.
    if (firstOfList && chunks.size() >= IWF_MAX_CHUNK_DEPTH)
        throw IWF_ERROR_BAD_CONTEXT;

    auto chunk = std::make_unique<OpenChunk>();
    if (!ReadHeader(start, limit, chunk->header)) {
        // No "HEAD" where a first chunk could start: the list is empty. After a
        // footer that promised another chunk, the framing is broken.
        if (!firstOfList)
            throw IWF_ERROR_BAD_MARKER;
        Seek(start);
        return false;
    }
    chunk->filePosition = start;
    chunk->parent = chunks.empty() ? nullptr : chunks.back().get();
    chunks.push_back(std::move(chunk));
    return true;
}

// False when there is no "HEAD" marker at position (fewer than four bytes
// left counts as none). A header that starts but does not fit is broken.
bool ChunkFileReader::ReadHeader(uint64_t start, uint64_t limit, ChunkHeader& header)
{
    if (start > limit || limit - start < 4)
        return false;
    Seek(start);
    if (ReadRaw(header.magic, 4) != 4 || std::memcmp(header.magic, "HEAD", 4) != 0)
        return false;

    uint8_t fixed[CHUNK_HEADER_FIXED_SIZE - 4];
    if (limit - start < CHUNK_HEADER_FIXED_SIZE || ReadRaw(fixed, sizeof fixed) != sizeof fixed)
        throw IWF_ERROR_BAD_MARKER;
    header.chunkId = LoadLE16(fixed);
    header.chunkLength = LoadLE32(fixed + 2);
    header.dataLength = LoadLE32(fixed + 6);
    header.authorIdLength = fixed[10];
    uint64_t headerSize = CHUNK_HEADER_FIXED_SIZE + header.authorIdLength;
    // The sum is 64-bit, so 32-bit lengths from the file cannot wrap it. A header at 24 with a
    // 5-byte author id and chunkLength 100 ends at 24 + 20 + 100 + 6 = 150, footer included.
    uint64_t chunkEnd = start + headerSize + header.chunkLength + CHUNK_FOOTER_SIZE;
    if (header.dataLength > header.chunkLength || chunkEnd > limit)
        throw IWF_ERROR_BAD_MARKER;
    if (ReadRaw(header.authorId, header.authorIdLength) != header.authorIdLength)
        throw IWF_ERROR_BAD_MARKER;
    return true;
}

void ChunkFileReader::ReadFooter(uint64_t at, ChunkFooter& footer)
{
    uint8_t bytes[CHUNK_FOOTER_SIZE];
    Seek(at);
    if (ReadRaw(bytes, sizeof bytes) != sizeof bytes || std::memcmp(bytes, "FOOT", 4) != 0)
        throw IWF_ERROR_BAD_MARKER;
    std::memcpy(footer.magic, bytes, 4);
    footer.endCode = LoadLE16(bytes + 4);
}

void ChunkFileReader::PopChunk() { chunks.pop_back(); }

uint64_t ChunkFileReader::ReadLimit() const { return chunks.empty() ? fileSize : chunks.back()->DataEnd(); }

uint64_t ChunkFileReader::BytesLeft() const
{
    uint64_t limit = ReadLimit();
    // Once children have been read, position lies beyond the chunk's own data; without this test
    // the unsigned subtraction would wrap to a huge count.
    return position < limit ? limit - position : 0;
}

void ChunkFileReader::RequireFits(uint64_t count, uint64_t itemSize) const
{
    uint64_t left = BytesLeft();
    uint64_t size = std::max<uint64_t>(itemSize, 1);
    // Dividing avoids the overflow that count * size could have. With 100 bytes left and items of
    // 7 bytes, 14 pass and 15 throw.
    if (count > left / size)
        throw IWF_ERROR_BAD_MARKER;
}

void ChunkFileReader::Seek(uint64_t to) { position = to; }

// Up to n bytes from the logical position; fewer only at the end of the file.
uint64_t ChunkFileReader::ReadRaw(void* destination, uint64_t n)
{
    auto* out = static_cast<uint8_t*>(destination);
    uint64_t done = 0;
    while (done < n) {
        // A read may straddle the window. With the window covering 24 to 262168, four bytes at
        // 262166 take two from here, then the loop refills at 262168 and copies the other two.
        if (position >= bufferStart && position < bufferStart + bufferFill) {
            uint64_t offset = position - bufferStart;
            uint64_t take = std::min(n - done, bufferFill - offset);
            std::memcpy(out + done, buffer.data() + offset, take);
            done += take;
            position += take;
            continue;
        }
        if (position >= fileSize)
            break;
        // Sequential refills find the FILE already in place and need no seek.
        if (filePosition != position) {
            if (fseeko(file, off_t(position), SEEK_SET) != 0)
                break;
            filePosition = position;
        }
        // Large reads go straight to their destination.
        if (n - done >= buffer.size()) {
            size_t got = std::fread(out + done, 1, n - done, file);
            filePosition += got;
            done += got;
            position += got;
            break;
        }
        size_t got = std::fread(buffer.data(), 1, buffer.size(), file);
        filePosition += got;
        bufferStart = position;
        bufferFill = got;
        if (got == 0)
            break;
    }
    return done;
}

void ChunkFileReader::ReadBytes(void* destination, uint64_t n)
{
    if (!reading)
        throw IWF_ERROR_NOT_OPEN_FOR_READING;
    // The limit is tested before anything is copied, so a read past the chunk's data leaves
    // destination and position untouched.
    if (n > BytesLeft() || ReadRaw(destination, n) != n)
        throw IWF_ERROR_BAD_MARKER;
}

void ChunkFileReader::Skip(uint64_t n)
{
    if (!reading)
        throw IWF_ERROR_NOT_OPEN_FOR_READING;
    if (n > BytesLeft())
        throw IWF_ERROR_BAD_MARKER;
    position += n;
}

uint8_t ChunkFileReader::ReadU8()
{
    uint8_t value;
    ReadBytes(&value, 1);
    return value;
}

uint16_t ChunkFileReader::ReadU16()
{
    uint8_t bytes[2];
    ReadBytes(bytes, 2);
    return LoadLE16(bytes);
}

uint32_t ChunkFileReader::ReadU32()
{
    uint8_t bytes[4];
    ReadBytes(bytes, 4);
    return LoadLE32(bytes);
}

float ChunkFileReader::ReadF32()
{
    uint8_t bytes[4];
    ReadBytes(bytes, 4);
    return LoadLEFloat(bytes);
}

void ChunkFileReader::ReadFloats(float* destination, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        destination[i] = ReadF32();
}

void ChunkFileReader::ReadString(int prefixSize, std::unique_ptr<char[]>& destination)
{
    if (prefixSize < 1 || prefixSize > 8)
        throw IWF_ERROR_NULL_ARGUMENT;
    uint8_t prefix[8] = {};
    ReadBytes(prefix, uint64_t(prefixSize));
    uint64_t length = 0;
    // The prefix is little-endian, so the last byte is the highest: 05 01 gives 0x0105, or 261.
    for (int i = prefixSize - 1; i >= 0; --i)
        length = length << 8 | prefix[i];
    // An empty string leaves destination as it was. The sign test also catches 8-byte prefixes
    // with the top bit set, which keeps length + 1 from overflowing.
    if (int64_t(length) <= 0)
        return;
    RequireFits(length, 1);
    std::unique_ptr<char[]> text(new (std::nothrow) char[length + 1]);
    if (!text)
        throw IWF_ERROR_OUT_OF_MEMORY;
    ReadBytes(text.get(), length);
    text[length] = '\0';
    destination = std::move(text);
}

void ChunkFileReader::ReadTaggedBlock(TaggedBlock* block)
{
    if (block == nullptr)
        throw IWF_ERROR_NULL_ARGUMENT;
    block->tag = ReadU8();
    uint16_t length = ReadU16();
    // The block is emptied before the steps that can throw, so its length never describes bytes it
    // does not hold.
    block->length = 0;
    block->data.reset();
    if (length == 0)
        return;
    RequireFits(length, 1);
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[length]);
    if (!data)
        throw IWF_ERROR_OUT_OF_MEMORY;
    ReadBytes(data.get(), length);
    block->data = std::move(data);
    block->length = length;
}
