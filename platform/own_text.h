// Own copies of text: every string the viewer keeps (file names, texture names,
// frame names) is a heap copy made here and released with delete[].
#pragma once

#include <cstddef>
#include <cstring>
#include <new>

// A zero-terminated copy of the first `length` bytes of `text`; null when memory
// runs out.
inline char* CopyText(const char* text, std::size_t length)
{
    char* copy = new (std::nothrow) char[length + 1];
    if (copy == nullptr)
        return nullptr;
    if (length > 0)
        std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// A copy of `text`; null for null text and when memory runs out.
inline char* CopyText(const char* text)
{
    if (text == nullptr)
        return nullptr;
    return CopyText(text, std::strlen(text));
}
