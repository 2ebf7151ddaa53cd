// Name matching shared by the animation set and the controller.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline unsigned char FoldAsciiCase(char c)
{
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// ASCII letters compare without regard to case, as frame and set names are
// matched everywhere; other bytes must be equal.
inline bool NamesEqualIgnoringCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        const unsigned char ca = FoldAsciiCase(*a), cb = FoldAsciiCase(*b);
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// Hash and equality for maps keyed by name without regard to case, agreeing with
// NamesEqualIgnoringCase. Transparent, so a lookup by a caller's const char* needs
// no string made (and so cannot fail for memory).
struct CaselessNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept
    {
        std::size_t h = 1469598103934665603ull;
        for (char c : name)
            h = (h ^ FoldAsciiCase(c)) * 1099511628211ull;
        return h;
    }
};

struct CaselessNameEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const noexcept
    {
        if (a.size() != b.size())
            return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (FoldAsciiCase(a[i]) != FoldAsciiCase(b[i]))
                return false;
        return true;
    }
};

// Hash for maps keyed by the exact name, looked up by string_view without a copy.
struct ExactNameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};
