// tessaly-inspect on worlds: the JSON fields scripts rely on, its validity
// whatever bytes the names hold, and the exit codes of the real program.
#include "tests/iwf/iwf_test_support.h"
#include "tools/inspect/inspect_iwf.h"
#include "tools/iwf_writer/iwf_sample_world.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdio>
#include <string>

namespace {

// A strict JSON syntax check (RFC 8259 grammar, no extensions).
class JsonChecker {
public:
    // Holds a reference, so the text must outlive the checker. A temporary string works when Valid
    // is called in the same expression.
    explicit JsonChecker(const std::string& t) : text(t) {}
    // Accepts exactly one value with optional space around it. The position is not reset, so a
    // checker is good for one call.
    bool Valid()
    {
        Space();
        if (!Value())
            return false;
        Space();
        return at == text.size();
    }

private:
    // Picks the rule by the first character. Whatever fits no other rule goes to Number, which
    // turns "nan" away for lack of a digit.
    bool Value()
    {
        Space();
        if (at >= text.size())
            return false;
        char c = text[at];
        if (c == '{')
            return Composite('}', true);
        if (c == '[')
            return Composite(']', false);
        if (c == '"')
            return String();
        // A longer word such as "nullx" matches here, but the "x" left over is then refused by the
        // caller.
        for (const char* word : {"true", "false", "null"})
            if (text.compare(at, std::strlen(word), word) == 0) {
                at += std::strlen(word);
                return true;
            }
        return Number();
    }
    // Starts on the opening bracket; keyed demands a string and a colon before each value. It
    // recurses through Value, so nesting depth costs stack.
    bool Composite(char close, bool keyed)
    {
        ++at;
        Space();
        // The empty container is settled before the loop. Inside it a value is required after each
        // comma, so {"a": 1,} fails on the brace.
        if (Peek(close))
            return ++at, true;
        for (;;) {
            Space();
            // Short-circuiting keeps the order: key, space, colon, then a step past the colon. The
            // increment yields a non-zero position and so counts as true.
            if (keyed && !(String() && (Space(), Peek(':')) && ++at))
                return false;
            if (!Value())
                return false;
            Space();
            if (Peek(close))
                return ++at, true;
            if (!Peek(','))
                return false;
            ++at;
        }
    }
    // On success the position is just past the closing quote.
    bool String()
    {
        if (!Peek('"'))
            return false;
        for (++at; at < text.size(); ++at) {
            // Unsigned, so that bytes from 0x80 up compare as large numbers and not as negative
            // ones.
            unsigned char c = text[at];
            if (c == '"')
                return ++at, true;
            // Raw bytes outside ASCII are refused too, which is narrower than JSON itself: names
            // must come out escaped.
            if (c < 0x20 || c >= 0x80)
                return false;
            if (c != '\\')
                continue;
            // A backslash at the very end gives 0. strchr would find that in the terminator of its
            // list, hence the extra test for 0 below.
            char e = at + 1 < text.size() ? text[++at] : 0;
            if (e == 'u') {
                // Stops on the fourth hex digit; the loop's own increment then moves past it.
                for (int i = 0; i < 4; ++i)
                    if (++at >= text.size() || !std::isxdigit((unsigned char)text[at]))
                        return false;
            } else if (!std::strchr("\"\\/bfnrt", e) || e == 0) {
                return false;
            }
        }
        return false;
    }
    bool Number()
    {
        size_t start = at;
        if (Peek('-'))
            ++at;
        if (!Digits())
            return false;
        // Refuses a leading zero, allowing for a minus sign: "01" has length 2 > 1 and "-01" has 3
        // > 2, while "-0" has 2 and passes. It must run before the fraction is read, or "0.5"
        // would fail as well.
        if (text[start + (text[start] == '-')] == '0' && at - start > 1u + (text[start] == '-'))
            return false;
        // Steps over the point and then needs a digit, so "1." is refused.
        if (Peek('.') && (++at, !Digits()))
            return false;
        if (Peek('e') || Peek('E')) {
            ++at;
            if (Peek('+') || Peek('-'))
                ++at;
            if (!Digits())
                return false;
        }
        return true;
    }
    // Moves over a run of digits and fails if there is none.
    bool Digits()
    {
        size_t start = at;
        while (at < text.size() && std::isdigit((unsigned char)text[at]))
            ++at;
        return at > start;
    }
    // False at the end of the text, which spares the callers a bounds check.
    bool Peek(char c) const { return at < text.size() && text[at] == c; }
    void Space()
    {
        // strchr also matches its own terminator, so a zero byte is excluded explicitly; otherwise
        // it would pass as space.
        while (at < text.size() && std::strchr(" \t\r\n", text[at]) && text[at] != 0)
            ++at;
    }

    const std::string& text;
    size_t at = 0;
};

// Finishes the writer, loads the bytes and prints the records. The load is checked with EXPECT
// because ASSERT cannot be used in a function that returns a value.
std::string JsonOf(IwfWriter& w)
{
    IwfReader reader;
    std::optional<IwfError> error = LoadBytes(reader, w.Finish());
    EXPECT_FALSE(error);
    return IwfJson(reader);
}

struct ProgramRun {
    // The exit code, or -1 when the program could not be started or did not exit normally.
    int status;
    std::string out;
};

// The arguments reach the shell as they are, and stderr is merged into the output so that error
// messages can be compared too.
ProgramRun RunInspect(const std::string& arguments)
{
    std::string command = std::string(TESSALY_INSPECT_PATH) + " " + arguments + " 2>&1";
    ProgramRun run{-1, {}};
    std::FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t got;
    // Reads until the program closes its end. Closing the pipe earlier could cut the program off
    // while it is still writing.
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.out.append(buffer, got);
    int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace

TEST(InspectIwfTest, SampleWorldFields)
{
    IwfWriter w;
    WriteSampleWorld(w);
    std::string json = JsonOf(w);
    EXPECT_TRUE(JsonChecker(json).Valid()) << json;
    // Each fragment is searched for separately, so their order is not tested. In the totals, two
    // surfaces with 6 indices, an unindexed strip of 4 vertices and a fan of 4 indices give 2 + 2
    // + 2 + 2 = 8 triangles.
    const char* fragments[] = {
        "{\"format\": \"iwf\", \"version\": \"2.0\", \"meshes\": [{\"name\": \"Ground\", \"flags\": 15, ",
        "\"surfaces\": [{\"components\": 511, \"renderFlags\": 8, \"vertexCount\": 4, \"indexCount\": 6, "
        "\"vertexPrimitive\": 8, \"indexFlags\": 9, \"textureIndex\": 0, \"materialIndex\": 1, ",
        // The fan has no channels: no texture, no material.
        "\"indexFlags\": 17, \"textureIndex\": -1, \"materialIndex\": -1, ",
        "\"materials\": [{\"name\": \"White\", \"diffuse\": [1, 1, 1, 1], ",
        "\"power\": 16}, {\"name\": null, \"diffuse\": [1, 0, 0, 1], ",
        "\"textures\": [{\"name\": \"Textures\\\\Grass.png\", \"source\": 1, ",
        "{\"name\": null, \"source\": 2, ",
        "\"entities\": [{\"typeId\": 16, \"name\": \"Sun\", \"authorId\": null, \"dataSize\": 80, ",
        "\"kind\": \"directional\"",
        "\"position\": [0, 10, 0], \"direction\": [0, -1, 0]",
        "{\"typeId\": 514, \"name\": \"Sky box\", \"authorId\": \"ZARVO\", ",
        "\"skyBox\": [\"Sky_F.png\", \"Sky_B.png\", \"Sky_L.png\", \"Sky_R.png\", \"Sky_U.png\", \"Sky_D.png\"]",
        "\"modelReference\": {\"referenceKind\": 1, \"file\": \"AnimLandscape.x\"}",
        "\"totals\": {\"meshes\": 1, \"surfaces\": 4, \"vertices\": 16, \"indices\": 16, \"triangles\": 8, "
        "\"materials\": 2, \"textures\": 3, \"entities\": 3}}\n",
    };
    for (const char* fragment : fragments)
        EXPECT_NE(json.find(fragment), std::string::npos) << fragment << "\nin\n" << json;
}

TEST(InspectIwfTest, AnyBytesInNamesGiveValidJson)
{
    IwfWriter w;
    IwfMaterialDesc odd;
    // The explicit length covers nine bytes: a quote, a backslash, a newline, a control byte and
    // two bytes above 0x7F among them.
    odd.name = std::string("q\"b\\s\n\x01\xE9\xFF", 9);
    // A large value puts the formatting of numbers under the syntax check as well.
    odd.power = 1e30f;
    w.Materials({odd});
    IwfEntityDesc e;
    e.authorId = "A\"B";
    e.name = "\x7F";
    w.Entity(e);
    std::string json = JsonOf(w);
    EXPECT_TRUE(JsonChecker(json).Valid()) << json;
    EXPECT_NE(json.find(R"("q\"b\\s\u000a\u0001\u00e9\u00ff")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"("authorId": "A\"B")"), std::string::npos) << json;
}

TEST(InspectIwfTest, TriangleCounts)
{
    struct Case {
        uint16_t indexCount;
        uint8_t indexFlags;
        uint16_t vertexCount;
        uint8_t vertexPrimitive;
        uint32_t triangles;
    };
    // Without indices the vertices count: a strip of 5 gives 5 - 2 = 3, a list of 7 gives 7 / 3 =
    // 2. With indices their flags decide, whatever the vertices say: 6 under 0x09 make 2 list
    // triangles, 5 under 0x11 make 3 in a fan, and 0x01 names no primitive and gives 0.
    const Case cases[] = {
        {0, 0, 5, PRIMITIVE_TRIANGLE_STRIP, 3},    {0, 0, 5, PRIMITIVE_TRIANGLE_FAN | 1, 3},
        {0, 0, 7, PRIMITIVE_TRIANGLE_LIST, 2},     {0, 0, 2, PRIMITIVE_TRIANGLE_FAN, 0},
        {6, 0x09, 4, PRIMITIVE_TRIANGLE_STRIP, 2}, {5, 0x11, 9, PRIMITIVE_TRIANGLE_LIST, 3},
        {3, 0x01, 3, PRIMITIVE_TRIANGLE_LIST, 0},
    };
    for (const Case& c : cases) {
        IwfSurface s;
        s.indexCount = c.indexCount;
        s.indexFlags = c.indexFlags;
        s.vertexCount = c.vertexCount;
        s.vertexPrimitive = c.vertexPrimitive;
        // The cast prints the primitive as a number; a uint8_t would be streamed as a character.
        EXPECT_EQ(SurfaceTriangleCount(s), c.triangles) << c.indexCount << " " << int(c.vertexPrimitive);
    }
}

TEST(InspectIwfTest, ProgramExitCodes)
{
    IwfWriter good;
    WriteSampleWorld(good);
    TempFile world(good.Finish());
    ProgramRun ok = RunInspect(world.Path());
    EXPECT_EQ(ok.status, 0);
    EXPECT_TRUE(JsonChecker(ok.out).Valid()) << ok.out;

    // The file header survives the cut, so the program takes this as a world and reports where
    // reading broke.
    std::vector<uint8_t> cut(good.Bytes().begin(), good.Bytes().begin() + 100);
    TempFile broken(cut);
    ProgramRun bad = RunInspect(broken.Path());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, std::string("tessaly-inspect: ") + broken.Path() +
                           ": broken world file (IWF_ERROR_BAD_MARKER, 0x89671B5B)\n");

    TempFile text(std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    ProgramRun other = RunInspect(text.Path());
    EXPECT_EQ(other.status, 1);
    // A file that is no world at all gets a message of exactly one line.
    EXPECT_EQ(std::count(other.out.begin(), other.out.end(), '\n'), 1) << other.out;

    // Missing arguments have their own exit code, distinct from the 1 for a file that cannot be
    // shown.
    EXPECT_EQ(RunInspect("").status, 2);
}

// The checker above must itself refuse what is not JSON.
TEST(InspectIwfTest, JsonCheckerRefusesInvalidText)
{
    for (const char* good : {"{}", "[]", "{\"a\": [1, -2.5e3, null, true, \"\\u00e9\"]}", "0"})
        EXPECT_TRUE(JsonChecker(good).Valid()) << good;
    // One broken rule per text: a trailing comma, a missing comma, a raw control byte, a leading
    // zero, a missing colon, an unknown word, an open brace and raw bytes outside ASCII.
    for (const char* bad : {"{\"a\": 1,}", "[1 2]", "\"\x01\"", "01", "{\"a\" 1}", "[nan]", "{", "\"\xC3\xA9\""})
        EXPECT_FALSE(JsonChecker(bad).Valid()) << bad;
}
