/*
 * Builds JSON text by appending to one string. Each value method calls Key first, which adds the
 * comma and the quoted key; Open and Close keep a stack with one flag per open container, from
 * which Key knows whether a comma is due. Strings and keys both pass through AppendQuoted, so they
 * share the same escaping. Begin and End calls have to be balanced by the caller.
 */
#include "tools/json/json_writer.h"

#include <cmath>
#include <cstdio>

namespace {

// Length of the well-formed UTF-8 sequence starting at `at`, or 0.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t at)
{
    const unsigned char lead = static_cast<unsigned char>(s[at]);
    std::size_t length = 0;
    // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII characters.
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length == 0 || at + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(s[at + k]) & 0xC0) != 0x80)
            return 0;
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    const unsigned char second = static_cast<unsigned char>(s[at + 1]);
    if (lead == 0xE0 && second < 0xA0)
        return 0;
    if (lead == 0xED && second >= 0xA0)
        return 0;
    if (lead == 0xF0 && second < 0x90)
        return 0;
    if (lead == 0xF4 && second >= 0x90)
        return 0;
    return length;
}

void AppendEscape(std::string& out, unsigned char c)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
    out += buffer;
}

void AppendQuoted(std::string& out, std::string_view value)
{
    out += '"';
    std::size_t i = 0;
    while (i < value.size()) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscape(out, c);
            ++i;
        } else if (c < 0x80) {
            out += char(c);
            ++i;
        } else if (const std::size_t length = Utf8SequenceLength(value, i); length != 0) {
            out.append(value.substr(i, length));
            i += length;
        } else {
            AppendEscape(out, c);
            ++i;
        }
    }
    out += '"';
}

void AppendNumber(std::string& out, double value, const char* format)
{
    // JSON has no notation for NaN or infinity.
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, format, value);
    out += buffer;
}

}  // namespace

void JsonWriter::Number(const char* key, double value)
{
    Key(key);
    AppendNumber(text, value, "%.9g");
}

void JsonWriter::Float(const char* key, float value)
{
    Key(key);
    AppendNumber(text, value, "%.7g");
}

void JsonWriter::Integer(const char* key, long long value)
{
    Key(key);
    text += std::to_string(value);
}

void JsonWriter::Bool(const char* key, bool value)
{
    Key(key);
    text += value ? "true" : "false";
}

void JsonWriter::Null(const char* key)
{
    Key(key);
    text += "null";
}

void JsonWriter::String(const char* key, std::string_view value)
{
    Key(key);
    Quote(value);
}

void JsonWriter::OptionalString(const char* key, const char* value)
{
    if (value != nullptr)
        String(key, value);
    else
        Null(key);
}

// Widens each float to double and prints up to nine digits, so 0.1f appears as 0.100000001, where
// Floats gives 0.1.
void JsonWriter::Numbers(const char* key, const float* values, std::size_t count)
{
    BeginArray(key);
    for (std::size_t i = 0; i < count; ++i)
        Number(nullptr, values[i]);
    EndArray();
}

void JsonWriter::Floats(const char* key, const float* values, std::size_t count)
{
    BeginArray(key);
    for (std::size_t i = 0; i < count; ++i)
        Float(nullptr, values[i]);
    EndArray();
}

void JsonWriter::Key(const char* key)
{
    // Outside any container there is no flag and so no comma.
    if (!first_.empty()) {
        if (!first_.back())
            text += ", ";
        first_.back() = false;
    }
    // Array elements pass a null key and get only the comma.
    if (key != nullptr) {
        Quote(key);
        text += ": ";
    }
}

void JsonWriter::Open(const char* key, char bracket)
{
    Key(key);
    text += bracket;
    // Pushed after Key, which has to update the flag of the enclosing container and not that of
    // the new one.
    first_.push_back(true);
}

void JsonWriter::Close(char bracket)
{
    // Needs a matching Open, since pop_back on an empty vector is undefined.
    first_.pop_back();
    text += bracket;
}

void JsonWriter::Quote(std::string_view value) { AppendQuoted(text, value); }
