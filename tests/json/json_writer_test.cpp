/*
 * Checks the JSON text that a JsonWriter builds up in its text member by comparing it whole with
 * literal strings. One test sends single strings through Quoted to pin the escaping, the other
 * drives one writer through nested containers and each kind of number.
 */
#include "tools/json/json_writer.h"

#include <gtest/gtest.h>

namespace {

std::string Quoted(std::string_view text)
{
    // A null key writes a bare value, so the text is the quoted string alone, with no name before
    // it.
    JsonWriter json;
    json.String(nullptr, text);
    return json.text;
}

// One rule for text from files, whichever tool prints it.
TEST(JsonWriter, TextIsUtf8AsItIsAndOtherBytesAsTheirLatin1Reading)
{
    struct Case {
        const char* what;
        std::string in;
        std::string out;
    } cases[] = {
        {"plain ASCII", "Data/AnimLandscape.x", R"("Data/AnimLandscape.x")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"control bytes and DEL", "a\nb\x01\x7f", R"("a\u000ab\u0001\u007f")"},
        {"well-formed two-byte UTF-8", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"well-formed four-byte UTF-8", "\xf0\x9f\x9b\xa9", "\"\xf0\x9f\x9b\xa9\""},
        {"lone Latin-1 byte", "caf\xe9", R"("caf\u00e9")"},
        {"sequence cut by the end", "x\xe2\x82", R"("x\u00e2\u0082")"},
        {"overlong form", "\xc0\xaf", R"("\u00c0\u00af")"},
        {"surrogate", "\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Quoted(c.in), c.out) << c.what;
}

// Doubles keep nine digits, floats the seven they hold.
TEST(JsonWriter, NestingPlacesCommasAndNumbersKeepTheirDigits)
{
    JsonWriter json;
    json.BeginObject();
    json.Integer("n", -3);
    json.BeginArray("a");
    json.Number(nullptr, 0.1f);
    json.Float(nullptr, 0.1f);
    // 1.0 / 0.0 is infinity, which JSON cannot express as a number; null stands in its place and
    // the array keeps its commas.
    json.Number(nullptr, 1.0 / 0.0);
    json.EndArray();
    json.OptionalString("name", nullptr);
    json.BeginObject("o");
    json.EndObject();
    json.Bool("b", true);
    json.EndObject();
    EXPECT_EQ(json.text, R"({"n": -3, "a": [0.100000001, 0.1, null], "name": null, "o": {}, "b": true})");
}

}  // namespace
