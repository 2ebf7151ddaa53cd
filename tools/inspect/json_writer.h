// The one JSON writer of tessaly-inspect: values are appended in order, commas come
// from the nesting state, so the callers read like the document they produce.
#pragma once

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class Json {
public:
    std::string text;

    void BeginObject(const char* key = nullptr) { Open(key, '{'); }
    void EndObject() { Close('}'); }
    void BeginArray(const char* key = nullptr) { Open(key, '['); }
    void EndArray() { Close(']'); }

    void Number(const char* key, double value)
    {
        Key(key);
        if (!std::isfinite(value)) {
            text += "null";
            return;
        }
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.9g", value);
        text += buffer;
    }
    void Integer(const char* key, long long value)
    {
        Key(key);
        text += std::to_string(value);
    }
    void Bool(const char* key, bool value)
    {
        Key(key);
        text += value ? "true" : "false";
    }
    void Null(const char* key)
    {
        Key(key);
        text += "null";
    }
    void String(const char* key, std::string_view value)
    {
        Key(key);
        Quote(value);
    }
    void Name(const char* key, const std::unique_ptr<char[]>& value)
    {
        if (value)
            String(key, value.get());
        else
            Null(key);
    }
    void Floats(const char* key, const float* values, size_t count)
    {
        BeginArray(key);
        for (size_t i = 0; i < count; ++i)
            Number(nullptr, values[i]);
        EndArray();
    }

private:
    void Key(const char* key)
    {
        if (!first.empty()) {
            if (!first.back())
                text += ", ";
            first.back() = false;
        }
        if (key != nullptr) {
            Quote(key);
            text += ": ";
        }
    }
    void Open(const char* key, char bracket)
    {
        Key(key);
        text += bracket;
        first.push_back(true);
    }
    void Close(char bracket)
    {
        first.pop_back();
        text += bracket;
    }

    // Bytes as read: ASCII stays, everything else is escaped as the code point of
    // the byte, so the output is valid JSON whatever the file holds.
    void Quote(std::string_view value)
    {
        text += '"';
        for (unsigned char c : value) {
            if (c == '"' || c == '\\') {
                text += '\\';
                text += char(c);
            } else if (c < 0x20 || c >= 0x7F) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                text += buffer;
            } else {
                text += char(c);
            }
        }
        text += '"';
    }

    std::vector<bool> first;  // per open object or array: nothing written in it yet
};
