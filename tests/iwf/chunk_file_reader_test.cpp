// The framing walk of ChunkFileReader with handlers of the tests' own: file
// checks, dispatch rules, list ends, skipping, the primitives and the modes.
#include "iwf/chunk_file_reader.h"
#include "tests/iwf/iwf_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records every dispatched and unknown chunk; optionally descends into children.
class RecordingReader : public ChunkFileReader {
public:
    // Ids are kept as decimal text in dispatch order, so chunk 0x0090 appears as "144" and an
    // unknown 0x0070 as "?112".
    std::vector<std::string> seen;  // "id" or "?id" for unknown chunks
    // When false, an unknown chunk's children stay unread and the walk goes on with its next
    // sibling.
    bool descendUnknown = false;

    // Runs for chunk ids without a registered handler. The incoming context is passed on
    // unchanged, so children of an unknown chunk see the same owner as the chunk itself.
    void OnUnknownChunk(const OpenChunk* chunk, ChunkContext* context) override
    {
        // The base call comes first: if it throws, as it does on a reader that is not open,
        // nothing is added to the list.
        ChunkFileReader::OnUnknownChunk(chunk, context);
        seen.push_back("?" + std::to_string(chunk->header.chunkId));
        if (descendUnknown)
            ReadChunks(context);
    }
};

// Handed to Record as its user pointer. The reader gets just the address, so the object must stay
// alive until the walk is over.
struct Recorder {
    RecordingReader* reader;
    bool readChildren;
    bool readAllData;
};

// The cast trusts the registration: user must point to a Recorder.
void Record(void* user, const ChunkHeader* header, ChunkContext* context)
{
    auto* r = static_cast<Recorder*>(user);
    r->reader->seen.push_back(std::to_string(header->chunkId));
    // Compares addresses, not contents: the header passed to a handler must be the one inside the
    // chunk on top of the open stack.
    EXPECT_EQ(&r->reader->CurrentChunk()->header, header);
    // A chunk's own data lies ahead of its children, so it has to be consumed before ReadChunks
    // looks for a child's marker.
    if (r->readAllData)
        r->reader->Skip(header->dataLength);
    if (r->readChildren)
        r->reader->ReadChunks(context);
}

// Builds a world without chunks and then overwrites its first four bytes. The magic must have at
// least four characters, since exactly four are copied.
std::vector<uint8_t> Header(uint32_t version, const char* magic = "IIWF")
{
    IwfWriter w(version);
    std::vector<uint8_t> bytes = w.Finish();
    std::copy(magic, magic + 4, bytes.begin());
    return bytes;
}

}  // namespace

TEST(ChunkFileReaderTest, HeaderCheck)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    // 15 and 16 bytes sit on both sides of the shortest length that is accepted.
    std::vector<uint8_t> shortFile = Header(IWF_VERSION_MIN);
    shortFile.resize(15);
    std::vector<uint8_t> sixteen = Header(IWF_VERSION_MIN);
    sixteen.resize(16);
    // The version cases show that the high word must be 0x0200 while the low word is free:
    // 0x01FFFFFF and 0x02010000 lie one below and one above the accepted range.
    const Case cases[] = {
        {"lowest version", Header(0x02000000), true},
        {"highest version", Header(0x0200FFFF), true},
        {"older version", Header(0x01FFFFFF), false},
        {"newer version", Header(0x02010000), false},
        {"other high word", Header(0x03000000), false},
        {"not IIWF", Header(IWF_VERSION_MIN, "IIWG"), false},
        {"15 bytes", shortFile, false},
        {"16 bytes", sixteen, true},
        {"empty", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.bytes);
        // The static check and Open have to give the same verdict for a file, so both are asked
        // about the same bytes.
        EXPECT_EQ(ChunkFileReader::IsIwfFile(file.Path()), c.accepted);
        // A new reader for each case keeps the state of an earlier Open out of the checks that
        // follow.
        ChunkFileReader reader;
        if (c.accepted) {
            EXPECT_NO_THROW(reader.Open(file.Path()));
            EXPECT_TRUE(reader.IsReading());
            // Opening reads no chunk yet, so the stack of open chunks is still empty.
            EXPECT_EQ(reader.CurrentChunk(), nullptr);
            // With nothing after the header, the walk must take the end of the file as the end of
            // the list and not as an error.
            EXPECT_NO_THROW(reader.ReadChunks(nullptr));
        } else {
            // A try block rather than EXPECT_THROW, because the error code matters as well as the
            // type.
            try {
                reader.Open(file.Path());
                ADD_FAILURE() << "opened";
            } catch (IwfError e) {
                EXPECT_EQ(e, IWF_ERROR_INVALID_FILE);
            }
            EXPECT_FALSE(reader.IsReading());
        }
    }
    // A missing file and a null path are answered with false. An exception here would fail the
    // test.
    EXPECT_FALSE(ChunkFileReader::IsIwfFile("/nonexistent/world.iwf"));
    EXPECT_FALSE(ChunkFileReader::IsIwfFile(nullptr));
}

TEST(ChunkFileReaderTest, ClosedReaderRefusesToRead)
{
    ChunkFileReader reader;
    // Takes a callable of whatever type and runs it once. Returning normally counts as a failure,
    // as does another error code.
    const auto expectNotOpen = [](auto operation) {
        try {
            operation();
            ADD_FAILURE() << "no error";
        } catch (IwfError e) {
            EXPECT_EQ(e, IWF_ERROR_NOT_OPEN_FOR_READING);
        }
    };
    expectNotOpen([&] { reader.ReadChunks(nullptr); });
    expectNotOpen([&] { reader.NextChunk(true); });
    // With a null chunk the not-open error can come out only if the reader's state is checked
    // before the chunk is used.
    expectNotOpen([&] { reader.OnUnknownChunk(nullptr, nullptr); });
    expectNotOpen([&] { reader.ReadU8(); });

    TempFile file(Header(IWF_VERSION_MIN));
    reader.Open(file.Path());
    // After Close the reader must refuse in the same way as one that was never opened.
    reader.Close();
    expectNotOpen([&] { reader.ReadChunks(nullptr); });
}

TEST(ChunkFileReaderTest, DispatchRules)
{
    // Each case writes top-level chunks; the list is what the walk dispatches.
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table cannot capture anything and get
        // the writer as their argument.
        void (*write)(IwfWriter&);
        std::vector<std::string> seen;
    };
    const Case cases[] = {
        {"author id skips a mesh with its children",
         [](IwfWriter& w) {
             // 0x0020 has a handler below, yet the author id keeps it from being called. Had the
             // walk gone inside, the unregistered child 0x0030 would show up as "?48".
             w.BeginChunk(0x0020, "ABCDE");
             w.UnknownChunk(0x0030, {1});
             w.EndChunk();
             w.UnknownChunk(0x0090, {});
         },
         {"144"}},
        {"author id on an entity is dispatched",
         [](IwfWriter& w) {
             // The counterpart of the case above: 0x0080 carries the same author id and still
             // reaches its handler, as "128".
             w.UnknownChunk(0x0080, {1, 2}, "ABCDE");
         },
         {"128"}},
        {"unknown id is skipped and its sibling read",
         [](IwfWriter& w) {
             // The unknown parent holds a 0x0020 and is followed by another. A single "32" in the
             // result proves that the inner one was passed over.
             w.BeginChunk(0x0070);
             w.UnknownChunk(0x0020, {});
             w.EndChunk();
             w.UnknownChunk(0x0020, {});
         },
         {"?112", "32"}},
        {"handler reading nothing is followed by its sibling",
         [](IwfWriter& w) {
             w.UnknownChunk(0x0090, {1, 2, 3, 4, 5});
             w.UnknownChunk(0x0020, {6});
         },
         {"144", "32"}},
        {"children of a handler that does not descend are not dispatched",
         [](IwfWriter& w) {
             // The handler for 0x0090 skips the four data bytes and returns without descending.
             // The walk itself must then move past the child to the end of the chunk.
             w.BeginChunk(0x0090);
             w.U32(7);
             w.UnknownChunk(0x0020, {});
             w.EndChunk();
         },
         {"144"}},
        {"end of list inside a parent ends its children",
         [](IwfWriter& w) {
             // The first "32" is the child that ends the inner list. The 0x0090 behind it is
             // dropped, and the second "32" is the group's own sibling, so the end code closes one
             // level and not the whole walk.
             w.BeginChunk(0x0010);
             w.BeginChunk(0x0020);
             w.EndChunk(END_OF_LIST);
             w.UnknownChunk(0x0090, {});  // inside the group, after the end
             w.EndChunk();
             w.UnknownChunk(0x0020, {});
         },
         {"16", "32", "32"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IwfWriter w;
        c.write(w);
        TempFile file(w.Finish());
        RecordingReader reader;
        // The two flags are readChildren and readAllData, in that order.
        Recorder readsData{&reader, false, true};
        Recorder group{&reader, true, false};
        Recorder lazy{&reader, false, false};
        // Ids left out here, such as 0x0030 and 0x0070, go to OnUnknownChunk and get the question
        // mark.
        reader.RegisterHandler(0x0010, Record, &group);
        reader.RegisterHandler(0x0020, Record, &lazy);
        reader.RegisterHandler(0x0080, Record, &lazy);
        reader.RegisterHandler(0x0090, Record, &readsData);
        reader.Open(file.Path());
        reader.ReadChunks(nullptr);
        EXPECT_EQ(reader.seen, c.seen);
        // The open-chunk stack must be empty again whichever way the chunks were left.
        EXPECT_EQ(reader.CurrentChunk(), nullptr);
    }
}

TEST(ChunkFileReaderTest, ContextReachesChildrenAndStackUnwinds)
{
    IwfWriter w;
    w.BeginChunk(0x0010);
    w.BeginChunk(0x0010);
    w.UnknownChunk(0x0020, {});
    w.EndChunk();
    w.EndChunk();
    TempFile file(w.Finish());

    // Shared by both handlers: owners grows in dispatch order, while depths is filled by the leaf
    // alone.
    struct Probe {
        ChunkFileReader* reader;
        std::vector<size_t> depths;
        std::vector<uint16_t> owners;
    } probe;
    ChunkFileReader reader;
    probe.reader = &reader;
    reader.RegisterHandler(
        0x0010,
        [](void* user, const ChunkHeader*, ChunkContext* context) {
            auto* p = static_cast<Probe*>(user);
            // The outermost chunk gets the null context given to ReadChunks, which is stored as 0.
            p->owners.push_back(context ? context->ownerChunkId : 0);
            // The context lives on this handler's stack and is valid for the nested ReadChunks
            // call alone, so a child must not keep its address.
            ChunkContext mine{0x0010, p, 0};
            p->reader->ReadChunks(&mine);
        },
        &probe);
    reader.RegisterHandler(
        0x0020,
        [](void* user, const ChunkHeader*, ChunkContext* context) {
            auto* p = static_cast<Probe*>(user);
            // No null test is needed: the leaf is reached through a 0x0010 handler, which passes a
            // context.
            p->owners.push_back(context->ownerChunkId);
            size_t depth = 0;
            // Follows the parent links outwards. The leaf, the inner and the outer chunk give a
            // depth of 3.
            for (const OpenChunk* c = p->reader->CurrentChunk(); c != nullptr; c = c->parent)
                ++depth;
            p->depths.push_back(depth);
        },
        &probe);
    reader.Open(file.Path());
    reader.ReadChunks(nullptr);
    EXPECT_EQ(probe.owners, (std::vector<uint16_t>{0, 0x0010, 0x0010}));
    EXPECT_EQ(probe.depths, (std::vector<size_t>{3}));
    EXPECT_EQ(reader.CurrentChunk(), nullptr);
}

TEST(ChunkFileReaderTest, RegisteringAnIdAgainReplacesItsHandler)
{
    IwfWriter w;
    w.UnknownChunk(0x0020, {});
    TempFile file(w.Finish());
    RecordingReader reader;
    Recorder first{&reader, false, false};
    int calls = 0;
    reader.RegisterHandler(0x0020, Record, &first);
    // The function and its user pointer must be replaced together: the new function increments the
    // int behind user, so a stale pointer would leave calls at 0.
    EXPECT_TRUE(reader.RegisterHandler(
        0x0020, [](void* user, const ChunkHeader*, ChunkContext*) { ++*static_cast<int*>(user); }, &calls));
    reader.Open(file.Path());
    reader.ReadChunks(nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(reader.seen.empty());
}

TEST(ChunkFileReaderTest, FooterWithoutEndFollowedByJunkIsBadMarker)
{
    struct Case {
        const char* name;
        bool nested;
    };
    for (Case c : {Case{"top level", false}, Case{"inside a group", true}}) {
        SCOPED_TRACE(c.name);
        IwfWriter w;
        if (c.nested)
            w.BeginChunk(0x0010);
        w.BeginChunk(0x0020);
        // This end code promises another chunk, so the walk has to look for a marker in the bytes
        // that follow.
        w.EndChunk(IwfWriter::NOT_LAST);
        w.Raw("JUNK", 4);  // where the promised sibling should start
        if (c.nested)
            w.EndChunk(END_OF_LIST);
        TempFile file(w.Finish(false));
        RecordingReader reader;
        // Without this the unknown 0x0010 would be skipped whole and the junk inside it would not
        // be looked at.
        reader.descendUnknown = true;
        reader.Open(file.Path());
        try {
            reader.ReadChunks(nullptr);
            ADD_FAILURE() << "no error";
        } catch (IwfError e) {
            EXPECT_EQ(e, IWF_ERROR_BAD_MARKER);
        }
    }
}

TEST(ChunkFileReaderTest, AnyEndCodeOtherThanEndOfListContinues)
{
    IwfWriter w;
    w.BeginChunk(0x0020);
    // An arbitrary code. The walk must test for END_OF_LIST and treat other values as "more
    // follows", or 0x0030 would be lost.
    w.EndChunk(0x1234);
    w.UnknownChunk(0x0030, {});
    TempFile file(w.Finish());
    RecordingReader reader;
    reader.Open(file.Path());
    reader.ReadChunks(nullptr);
    EXPECT_EQ(reader.seen, (std::vector<std::string>{"?32", "?48"}));
}

TEST(ChunkFileReaderTest, StringsAndTaggedBlocks)
{
    IwfWriter w;
    w.BeginChunk(0x0020);
    // A length of zero gives a null pointer, not an empty string, as the check of out.empty shows.
    w.U8(0);             // empty string
    w.String8("Grass");  // byte length
    w.String16("Data\\a.png");
    // A tagged block is a one-byte tag, a two-byte length and then that many bytes.
    w.U8(9);  // tagged block with no bytes
    w.U16(0);
    w.U8(4);  // tagged block of 3 bytes
    w.U16(3);
    w.Raw("xyz", 3);
    w.EndChunk();
    TempFile file(w.Finish());

    struct Out {
        ChunkFileReader* reader;
        std::unique_ptr<char[]> empty, name, path;
        TaggedBlock none, three;
        bool nullRefused = false;
    } out;
    ChunkFileReader reader;
    out.reader = &reader;
    reader.RegisterHandler(
        0x0020,
        [](void* user, const ChunkHeader*, ChunkContext*) {
            auto* o = static_cast<Out*>(user);
            // The reads must follow the order of the writes above, because each one takes its
            // bytes from the current position. The first argument is the width of the length field
            // in bytes.
            o->reader->ReadString(1, o->empty);
            o->reader->ReadString(1, o->name);
            o->reader->ReadString(2, o->path);
            o->reader->ReadTaggedBlock(&o->none);
            o->reader->ReadTaggedBlock(&o->three);
            // Caught inside the handler so that the walk can finish and the values read before can
            // still be checked.
            try {
                o->reader->ReadTaggedBlock(nullptr);
            } catch (IwfError e) {
                o->nullRefused = e == IWF_ERROR_NULL_ARGUMENT;
            }
        },
        &out);
    reader.Open(file.Path());
    reader.ReadChunks(nullptr);
    EXPECT_EQ(out.empty, nullptr);
    EXPECT_STREQ(out.name.get(), "Grass");
    EXPECT_STREQ(out.path.get(), "Data\\a.png");
    EXPECT_EQ(out.none.tag, 9);
    EXPECT_EQ(out.none.length, 0);
    EXPECT_EQ(out.none.data, nullptr);
    EXPECT_EQ(out.three.tag, 4);
    // Asserted, since the next check reads three bytes from the buffer.
    ASSERT_EQ(out.three.length, 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out.three.data.get()), 3), "xyz");
    EXPECT_TRUE(out.nullRefused);
}

TEST(ChunkFileReaderTest, OpeningAgainStartsOver)
{
    IwfWriter w;
    w.UnknownChunk(0x0020, {});
    TempFile file(w.Finish());
    RecordingReader reader;
    reader.Open(file.Path());
    // Opens a chunk by hand and leaves it open. NextChunk dispatches nothing, which is why "?32"
    // is expected once at the end.
    ASSERT_TRUE(reader.NextChunk(true));
    EXPECT_NE(reader.CurrentChunk(), nullptr);
    // Opening without Close must drop the chunk left open and start again behind the file header.
    reader.Open(file.Path());
    EXPECT_EQ(reader.CurrentChunk(), nullptr);
    reader.ReadChunks(nullptr);
    EXPECT_EQ(reader.seen, (std::vector<std::string>{"?32"}));
}
