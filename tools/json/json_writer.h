// The one JSON writer of the tools: values are appended in order and commas come
// from the nesting state, so callers read like the document they produce.
//
// Text from files is written by one rule whatever its origin: well-formed UTF-8
// passes as it is, every other byte is written as \u00XX (its Latin-1 reading),
// so any name a world or model carries comes out as valid JSON and prints the
// same from every tool.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class JsonWriter {
public:
    std::string text;

    void BeginObject(const char* key = nullptr) { Open(key, '{'); }
    void EndObject() { Close('}'); }
    void BeginArray(const char* key = nullptr) { Open(key, '['); }
    void EndArray() { Close(']'); }

    // Doubles with all the digits they hold; NaN and infinities as null.
    void Number(const char* key, double value);
    // Floats with the seven digits a float holds.
    void Float(const char* key, float value);
    void Integer(const char* key, long long value);
    void Bool(const char* key, bool value);
    void Null(const char* key);
    void String(const char* key, std::string_view value);
    // A string, or null when there is none.
    void OptionalString(const char* key, const char* value);
    void Numbers(const char* key, const float* values, std::size_t count);
    void Floats(const char* key, const float* values, std::size_t count);

private:
    void Key(const char* key);
    void Open(const char* key, char bracket);
    void Close(char bracket);
    void Quote(std::string_view value);

    std::vector<bool> first_;  // per open object or array: nothing written in it yet
};
