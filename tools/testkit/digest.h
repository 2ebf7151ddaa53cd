// A 64-bit FNV-1a hash over everything a digest tool feeds it: two builds that hand out the
// same bytes print the same digest, so a change meant to be invisible can be checked on whole
// corpora at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace testkit {

struct Digest {
    std::uint64_t h = 1469598103934665603ull;

    void Bytes(const void* p, std::size_t n)
    {
        const auto* b = static_cast<const unsigned char*>(p);
        for (std::size_t i = 0; i < n; ++i)
            h = (h ^ b[i]) * 1099511628211ull;
    }
    // A missing text hashes apart from every text, the empty one included.
    void Text(const char* s)
    {
        if (s == nullptr) {
            Bytes("\xff", 1);
            return;
        }
        Bytes(s, std::strlen(s) + 1);
    }
    template <class T>
    void Value(const T& v)
    {
        Bytes(&v, sizeof(v));
    }
    template <class T>
    void Array(const std::vector<T>& v)
    {
        Value(v.size());
        Bytes(v.data(), v.size() * sizeof(T));
    }
};

}  // namespace testkit
