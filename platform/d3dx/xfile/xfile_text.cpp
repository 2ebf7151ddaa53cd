// Text encoding: tokens of the template grammar, and member values read with `,` and `;`
// treated as plain separators (exporters mix, double or drop them; the template says how
// many values follow).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/d3dx/xfile/xfile_parser.h"
#include "platform/d3dx/xfile/xfile_stream.h"
#include "platform/d3dx/xfile/xfile_text.h"
#include "platform/d3dx/xfile/xfile_text_numbers.h"

namespace xfile {
namespace {

using namespace textscan;

// Control characters count as space too. NUL is left out so that SkipSpace can tell it apart and
// report it.
inline bool IsSpace(unsigned char c) { return c <= ' ' && c != 0; }

inline int HexValue(unsigned char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Token and value source for Parser<TextLexer>. Next hands out structure, with ',' and ';' as
// tokens of their own, while the value readers skip both before a value. The only state is the
// window position and the first error. Bulk readers alternate between two paths: a quick scan of
// the bytes already in the window, then one value read the general way, which refills the window
// and takes the odd spellings.
class TextLexer {
public:
    explicit TextLexer(Window& window) : w_(window) {}

    // Holds the first failure, since Error does not overwrite it; Recover empties it.
    std::string error;
    std::uint64_t Offset() const { return w_.Offset(); }
    std::uint64_t RemainingBound() const { return w_.RemainingBound(); }

    // End comes back with true only for a clean end of input. SkipSpace also returns false on a
    // NUL byte or a broken source, and the check of `error` and InputFailed turns those into
    // false.
    bool Next(Token& t)
    {
        t.text.clear();
        if (!SkipSpace(false)) {
            t.kind = TokenKind::End;
            return error.empty() && !InputFailed();
        }
        unsigned char c = static_cast<unsigned char>(*w_.cur);
        switch (c) {
        case '{':
            ++w_.cur;
            t.kind = TokenKind::OBrace;
            return true;
        case '}':
            ++w_.cur;
            t.kind = TokenKind::CBrace;
            return true;
        case '[':
            ++w_.cur;
            t.kind = TokenKind::OBracket;
            return true;
        case ']':
            ++w_.cur;
            t.kind = TokenKind::CBracket;
            return true;
        case ';':
            ++w_.cur;
            t.kind = TokenKind::Semicolon;
            return true;
        case ',':
            ++w_.cur;
            t.kind = TokenKind::Comma;
            return true;
        case '<': t.kind = TokenKind::Guid; return ReadGuid(t.guid);
        case '"': t.kind = TokenKind::String; return ReadQuoted(t.text);
        default: t.kind = TokenKind::Name; return ReadName(t.text);
        }
    }

    // False can mean two things: no '<' comes next, with that next byte still unread, or the GUID
    // was malformed, in which case `error` is set.
    bool TryGuid(GUID& guid)
    {
        if (!SkipSpace(false) || *w_.cur != '<')
            return false;
        return ReadGuid(guid);
    }

    bool Int(std::uint32_t& v)
    {
        // Plain decimal integers, the bulk of face lists, are read in place.
        if (FastInt(v))
            return true;
        return SlowInt(v);
    }

    // Parsed as a double and then narrowed, so Number serves integers and floats alike.
    bool Float(float& f)
    {
        double d;
        if (!Number(d))
            return false;
        f = static_cast<float>(d);
        return true;
    }

    bool Ints(std::vector<std::uint32_t>& out, std::uint64_t n)
    {
        // If PlainInts stops after three of five values, Int reads the fourth, refilling the
        // window if needed, and PlainInts goes on with the fifth. On failure the values read so
        // far stay in `out`.
        Reserve(out, n);
        while (n != 0) {
            n -= PlainInts(out, n);
            if (n == 0)
                break;
            std::uint32_t v = 0;
            if (!Int(v))
                return false;
            out.push_back(v);
            --n;
        }
        return true;
    }

    // `count` lists of a count and that many integers (MeshFace arrays: "3;0,1,2;,").
    bool CountedInts(std::vector<std::uint32_t>& out, std::uint64_t count)
    {
        // Counts and elements go into one flat array: "3;0,1,2;" appends 3, 0, 1, 2. Nothing is
        // reserved for the whole, because `count` says nothing about the length of the lists.
        while (count != 0) {
            count -= PlainCountedInts(out, count);
            if (count == 0)
                break;
            std::uint32_t n = 0;
            if (!Int(n))
                return false;
            out.push_back(n);
            if (!Ints(out, n))
                return false;
            --count;
        }
        return true;
    }

    bool Floats(std::vector<float>& out, std::uint64_t n)
    {
        Reserve(out, n);
        while (n != 0) {
            n -= PlainFloats(out, n);
            if (n == 0)
                break;
            double d;
            if (!Number(d))
                return false;
            out.push_back(static_cast<float>(d));
            --n;
        }
        return true;
    }

    // Appends to `s` without clearing it, so the caller passes an empty string. Separators are
    // skipped first, which lets a ';' left over from the value before go by. False may come
    // without an error text, for example at the end of the input.
    bool String(std::string& s)
    {
        if (!SkipSpace(true))
            return false;
        if (*w_.cur == '"')
            return ReadQuoted(s);
        // Tolerated: an unquoted file name.
        if (!IsNameChar(static_cast<unsigned char>(*w_.cur)))
            return false;
        return ReadName(s);
    }

    // Text has nothing to close after a run of values: leftover ',' and ';' stay in the window for
    // the next value read to skip or for Next to return as tokens.
    void EndData() {}

    // Clears the error so that parsing can go on from the current position. Refused when the
    // source is broken or no input is left, since there is nothing to go on with.
    bool Recover()
    {
        if (w_.Failed() || w_.AtEnd())
            return false;
        error.clear();
        return true;
    }

    bool SkipBlock()
    {
        // Starts at 1 because the caller has already consumed the opening brace. For "a { b } }"
        // the depth goes 1, 2, 1, 0, and the byte after the last brace is next.
        int depth = 1;
        for (;;) {
            if (!SkipSpace(false))
                return false;
            char c = *w_.cur;
            // Strings are read whole so that a brace inside quotes does not change the depth.
            // SkipSpace does the same for braces in comments.
            if (c == '"') {
                std::string ignored;
                if (!ReadQuoted(ignored))
                    return false;
                continue;
            }
            ++w_.cur;
            if (c == '{')
                ++depth;
            else if (c == '}' && --depth == 0)
                return true;
        }
    }

private:
    // Up to `n` plain integers from the window onto `out`; how many were read.
    std::uint64_t PlainInts(std::vector<std::uint32_t>& out, std::uint64_t n)
    {
        // Works on local pointers and moves `p` only past a value that scanned, so on a stop the
        // window still stands before the separators of the value that failed, and Int can start
        // over from there.
        const char* p = w_.cur;
        const char* end = w_.end;
        std::uint64_t k = 0;
        while (k < n && p < end) {
            const char* q = SkipSeparators(p);
            std::uint32_t v;
            if (!ScanPlainInt(q, end, v))
                break;
            out.push_back(v);
            p = q;
            ++k;
        }
        w_.cur = p;
        return k;
    }

    // Up to `count` whole counted lists from the window; how many were read. A list cut
    // short is left for the general path from its count on.
    std::uint64_t PlainCountedInts(std::vector<std::uint32_t>& out, std::uint64_t count)
    {
        const char* p = w_.cur;
        const char* end = w_.end;
        std::uint64_t k = 0;
        while (k < count && p < end) {
            const char* q = SkipSeparators(p);
            std::uint32_t n;
            // "3;", the count of nearly every face, needs no digit scan (the window's
            // closing 0 byte ends the look at q[1]).
            if (q[0] == '3' && q[1] == ';') {
                // Only the digit is stepped over. `q` is left on the ';', just behind the count,
                // as after a digit scan.
                n = 3;
                q += 1;
            } else if (!ScanPlainInt(q, end, n)) {
                break;
            }
            // The elements are gathered here first, so a scan that fails has added nothing to
            // `out`.
            std::uint32_t list[kShortList];
            if (ScanShortList(q, end, n, list)) {
                // (Element by element: a range insert of three costs more than three appends.)
                out.push_back(n);
                for (std::uint32_t i = 0; i < n; ++i)
                    out.push_back(list[i]);
                p = q;
                ++k;
                continue;
            }
            // The general loop appends as it scans, so it notes the old size. If "4;0,1,2" is cut
            // off there, the 4, 0, 1, 2 are dropped again and `p` still stands before the count;
            // CountedInts then rereads the list through Int and Ints. Without the rollback the
            // values would appear twice.
            std::size_t before = out.size();
            out.push_back(n);
            std::uint32_t i = 0;
            for (; i < n; ++i) {
                q = SkipSeparators(q);
                std::uint32_t v;
                if (!ScanPlainInt(q, end, v))
                    break;
                out.push_back(v);
            }
            if (i != n) {
                out.resize(before);
                break;
            }
            p = q;
            ++k;
        }
        w_.cur = p;
        return k;
    }

    // Up to `n` plain floats from the window onto `out`; how many were read.
    std::uint64_t PlainFloats(std::vector<float>& out, std::uint64_t n)
    {
        // Same contract as PlainInts: the window moves past whole values only, and Floats passes
        // the one that stopped the scan to Number.
        const char* p = w_.cur;
        const char* end = w_.end;
        std::uint64_t k = 0;
        while (k < n && p < end) {
            const char* q = SkipSeparators(p);
            float f;
            if (!ScanPlainFloat(q, end, f))
                break;
            out.push_back(f);
            p = q;
            ++k;
        }
        w_.cur = p;
        return k;
    }

    // An integer the fast way when it is plain decimal digits well inside the window;
    // false leaves the input as it was for SlowInt.
    __attribute__((always_inline)) bool FastInt(std::uint32_t& v)
    {
        const char* p = w_.cur;
        if (w_.end - p <= static_cast<std::ptrdiff_t>(kMaxNumberLength))
            return false;
        // Starting before `limit` leaves more than kMaxNumberLength bytes ahead, so a number cut
        // off by the window's end is not mistaken for a shorter one.
        const char* limit = w_.end - kMaxNumberLength;
        while (p < limit && kSeparator[static_cast<unsigned char>(*p)])
            ++p;
        // The unsigned subtraction wraps for bytes below '0', so one comparison rejects both sides
        // of the digit range. Signs, comments and a leading '.' therefore go to SlowInt.
        if (p >= limit || static_cast<unsigned>(*p - '0') >= 10)
            return false;
        std::uint64_t value = 0;
        int count = 0;
        const char* q = ReadDigits(p, w_.end, value, count);
        unsigned char next = static_cast<unsigned char>(*q);
        // 4294967295 has ten digits, so a longer run is refused before `value` is relied on. The
        // window has not moved yet, and SlowInt sees the number from its start.
        if (count > 10 || value > 0xFFFFFFFFu || IsNameChar(next))
            return false;
        w_.cur = q;
        v = static_cast<std::uint32_t>(value);
        return true;
    }

    // Anything a number may be, read as a double and brought into the DWORD range.
    __attribute__((noinline)) bool SlowInt(std::uint32_t& v)
    {
        double d;
        if (!Number(d))
            return false;
        // Negative values keep their two's complement bits: -1 becomes 0xFFFFFFFF. Fractions are
        // cut, so 2.7 gives 2, and 5000000000 is held at 4294967295. Clamping comes before the
        // casts because converting an out-of-range double to an integer is undefined.
        if (d < 0)
            v = static_cast<std::uint32_t>(static_cast<std::int32_t>(std::max(d, -2147483648.0)));
        else
            v = static_cast<std::uint32_t>(std::min(d, 4294967295.0));
        return true;
    }

    // A source reports failure only as a flag; this gives it a text unless an earlier error
    // already stands.
    bool InputFailed()
    {
        if (!w_.Failed())
            return false;
        if (error.empty())
            error = "compressed data is broken";
        return true;
    }

    template <class T>
    void Reserve(std::vector<T>& out, std::uint64_t n)
    {
        if (n <= 64)
            return;  // small runs grow as they come
        // Every value needs at least one byte (and a separator); trust the count only that far.
        std::uint64_t bound = w_.RemainingBound() / 2 + 1;
        // `n` comes from the file. A count of 4000000000 with at most 1000 bytes to come reserves
        // room for 501 values, not for four billion.
        out.reserve(out.size() + static_cast<std::size_t>(std::min(n, bound)));
    }

    // Skips whitespace and comments, and with `separators` also ',' and ';'. Leaves at
    // least kMaxNumberLength bytes in the window unless the input ends. False at the end.
    bool SkipSpace(bool separators)
    {
        for (;;) {
            // A refill can move the bytes or replace the buffer, so `p` and `e` are taken after
            // it, and taken again after SkipComment.
            w_.Ensure(kMaxNumberLength);
            const char* p = w_.cur;
            const char* e = w_.end;
            while (p < e) {
                unsigned char c = static_cast<unsigned char>(*p);
                if (IsSpace(c) || (separators && (c == ',' || c == ';'))) {
                    ++p;
                    continue;
                }
                if (c == '#' || (c == '/' && p + 1 < e && p[1] == '/')) {
                    w_.cur = p;
                    if (!SkipComment())
                        return false;
                    p = w_.cur;
                    e = w_.end;
                    continue;
                }
                // Inside [cur, end) a 0 byte is real input, not the closing 0 the window keeps at
                // `end`.
                if (c == 0)
                    return Error("NUL byte in text");
                break;
            }
            w_.cur = p;
            if (p < e) {
                // Skipping may have used up most of the window. Topping it up here lets Number
                // scan a whole number through plain pointers without refilling midway.
                if (w_.Available() < kMaxNumberLength)
                    w_.Ensure(kMaxNumberLength);
                return true;
            }
            if (!w_.Ensure(1))
                return false;
        }
    }

    // A comment may span several windows: each pass drops what is buffered and refills. False
    // means that the input ended inside the comment. No error is set, so a last line without a
    // newline still counts as a clean end.
    bool SkipComment()
    {
        for (;;) {
            const char* nl = static_cast<const char*>(std::memchr(w_.cur, '\n', w_.Available()));
            if (nl != nullptr) {
                w_.cur = nl + 1;
                w_.Ensure(kMaxNumberLength);
                return true;
            }
            w_.cur = w_.end;
            if (!w_.Ensure(1))
                return false;
        }
    }

    // Returns false so that callers can fail in one statement. The window's offset starts behind
    // the file header, hence the added kHeaderSize. Later errors are ignored, which keeps the
    // cause rather than its consequences.
    bool Error(const char* what)
    {
        if (error.empty())
            error = std::string(what) + " at byte " + std::to_string(w_.Offset() + kHeaderSize);
        return false;
    }

    // One number after separators: [+-] digits [. digits] [e [+-] digits], and the
    // "1.#QNAN0" / "-1.#IND00" spellings some exporters print for invalid floats (read as 0).
    bool Number(double& out)
    {
        // Fast path: separators skipped in place while the window holds enough bytes.
        const char* p = w_.cur;
        bool fast = false;
        if (w_.end - p > static_cast<std::ptrdiff_t>(kMaxNumberLength)) {
            const char* limit = w_.end - kMaxNumberLength;
            while (p < limit && kSeparator[static_cast<unsigned char>(*p)])
                ++p;
            // Anything else, such as a comment or too few bytes left, takes the SkipSpace route,
            // which starts again from the unmoved w_.cur.
            fast = p < limit && kNumberStart[static_cast<unsigned char>(*p)];
        }
        if (!fast) {
            if (!SkipSpace(true))
                return Error("number expected, end of file found");
            p = w_.cur;
        } else {
            w_.cur = p;
        }
        bool negative = false;
        if (*p == '-' || *p == '+') {
            negative = *p == '-';
            ++p;
        }
        // Both digit runs build up one integer, and the exponent makes up for the fraction:
        // "12.375" gives mantissa 12375 and exponent -3, so the value is 12375 / 1000.
        std::uint64_t mantissa = 0;
        int digits = 0;
        p = ReadDigits(p, w_.end, mantissa, digits);
        int exponent = 0;
        if (*p == '.') {
            ++p;
            int fractionDigits = 0;
            p = ReadDigits(p, w_.end, mantissa, fractionDigits);
            exponent = -fractionDigits;
            digits += fractionDigits;
            if (*p == '#') {
                while (p < w_.end && IsNameChar(static_cast<unsigned char>(*p)))
                    ++p;
                w_.cur = p;
                out = 0.0;
                return digits != 0 || Error("bad number");
            }
        }
        // Catches input with a sign or a point but no digit, such as "-" or ".".
        if (digits == 0)
            return Error("number expected");
        if ((*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            bool expNegative = false;
            if (*q == '-' || *q == '+') {
                expNegative = *q == '-';
                ++q;
            }
            // The exponent is taken only if a digit follows. Otherwise `p` stays on the 'e' and
            // the check below decides about it.
            if (static_cast<unsigned>(*q - '0') < 10) {
                int e = 0;
                while (static_cast<unsigned>(*q - '0') < 10) {
                    // Stops `e` from growing past six digits, so a long exponent cannot overflow
                    // the int; the remaining digits are still consumed.
                    if (e < 100000)
                        e = e * 10 + (*q - '0');
                    ++q;
                }
                exponent += expNegative ? -e : e;
                p = q;
            }
        }
        // A sign may follow directly: "1-2" reads as 1, and the next call starts at "-2".
        if (p < w_.end && IsNameChar(static_cast<unsigned char>(*p)) && *p != '-' && *p != '+')
            return Error("bad number");
        double value;
        // Nineteen digits fit in 64 bits, so the mantissa cannot have wrapped. Integers below 2^53
        // and powers of ten up to 10^22 are exact as doubles, which leaves the single
        // multiplication or division as the only rounding.
        if (digits <= 19 && mantissa < (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
            // Exact mantissa and power of ten: one rounding.
            value = static_cast<double>(mantissa);
            value = exponent < 0 ? value / kPow10[-exponent] : value * kPow10[exponent];
        } else {
            // strtod needs a terminated string, so the number is copied out, sign included.
            char buf[kMaxNumberLength + 1];
            std::size_t len = static_cast<std::size_t>(p - w_.cur);
            if (len > kMaxNumberLength)
                return Error("number too long");
            std::memcpy(buf, w_.cur, len);
            buf[len] = 0;
            value = std::strtod(buf, nullptr);
            // strtod has already applied the sign; leaving this set would negate the value twice.
            // An overflow such as "1e999" becomes 0 below.
            negative = false;
            if (!std::isfinite(value))
                value = 0.0;
        }
        w_.cur = p;
        out = negative ? -value : value;
        return true;
    }

    bool ReadName(std::string& s)
    {
        for (;;) {
            const char* p = w_.cur;
            while (p < w_.end && IsNameChar(static_cast<unsigned char>(*p)))
                ++p;
            // Each piece is saved before Ensure, which may overwrite the window, so a name can run
            // across refills. The end of the input ends the name without an error.
            s.append(w_.cur, p);
            w_.cur = p;
            if (s.size() > kMaxNameLength)
                return Error("name too long");
            if (p < w_.end || !w_.Ensure(1))
                return true;
        }
    }

    // "..." with `\\` read as one backslash; any other byte is kept as it is.
    bool ReadQuoted(std::string& s)
    {
        ++w_.cur;
        for (;;) {
            // Two bytes are asked for so that the one after a backslash is visible. A single last
            // byte is still accepted, as it may be the closing quote.
            if (!w_.Ensure(2) && w_.Available() == 0)
                return Error("unterminated string");
            char c = *w_.cur++;
            if (c == '"')
                return true;
            // Only a doubled backslash is folded. In `a\"` the backslash is kept and the quote
            // ends the string.
            if (c == '\\' && w_.Available() != 0 && *w_.cur == '\\')
                ++w_.cur;
            s.push_back(c);
            if (s.size() > kMaxStringLength)
                return Error("string too long");
        }
    }

    bool ReadGuid(GUID& guid)
    {
        ++w_.cur;  // '<'
        unsigned char nibbles[32];
        int count = 0;
        for (;;) {
            if (!w_.Ensure(1))
                return Error("unterminated GUID");
            unsigned char c = static_cast<unsigned char>(*w_.cur++);
            if (c == '>')
                break;
            if (c == '-' || IsSpace(c))
                continue;
            int h = HexValue(c);
            // The count is tested before the store, so a 33rd digit is an error rather than a
            // write past the array.
            if (h < 0 || count == 32)
                return Error("bad GUID");
            nibbles[count++] = static_cast<unsigned char>(h);
        }
        if (count != 32)
            return Error("bad GUID");
        // Joins `n` hex digits from index `from`, the first being the highest: 1 and A give 0x1A.
        // The fields are built as numbers, so the host's byte order does not matter.
        auto read = [&](int from, int n) {
            std::uint32_t v = 0;
            for (int i = 0; i < n; ++i)
                v = (v << 4) | nibbles[from + i];
            return v;
        };
        guid.Data1 = read(0, 8);
        guid.Data2 = static_cast<WORD>(read(8, 4));
        guid.Data3 = static_cast<WORD>(read(12, 4));
        // The last eight bytes take two digits each, from index 16 up to 30 and 31 for i = 7.
        for (int i = 0; i < 8; ++i)
            guid.Data4[i] = static_cast<BYTE>(read(16 + 2 * i, 2));
        return true;
    }

    // Borrowed, so the window must outlive the lexer.
    Window& w_;
};

}  // namespace

// Case does not matter. Unsupported marks a keyword that is known but cannot be read, while None
// means that the word is no primitive at all and may be some other name.
PrimitiveType PrimitiveFromKeyword(const std::string& word)
{
    static const struct {
        const char* word;
        PrimitiveType type;
    } kWords[] = {
        {"WORD", PrimitiveType::Word},           {"DWORD", PrimitiveType::Dword},
        {"FLOAT", PrimitiveType::Float},         {"DOUBLE", PrimitiveType::Double},
        {"CHAR", PrimitiveType::Char},           {"UCHAR", PrimitiveType::Uchar},
        {"BYTE", PrimitiveType::Uchar},          {"SWORD", PrimitiveType::Sword},
        {"SDWORD", PrimitiveType::Sdword},       {"STRING", PrimitiveType::String},
        {"LPSTR", PrimitiveType::String},        {"CSTRING", PrimitiveType::Unsupported},
        {"UNICODE", PrimitiveType::Unsupported},
    };
    for (const auto& w : kWords)
        if (EqualsIgnoreCase(word, w.word))
            return w.type;
    return PrimitiveType::None;
}

// Checks the characters, not the grammar: "-1.5e3" passes, but so does "1-2". At least one digit
// is required, so "e" or "+" alone is not a number.
bool IsNumberText(const std::string& s)
{
    if (s.empty())
        return false;
    std::size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
    bool digit = false;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c >= '0' && c <= '9')
            digit = true;
        else if (c != '.' && c != 'e' && c != 'E' && c != '-' && c != '+' && c != '#')
            return false;
    }
    return digit;
}

bool ParseTextBody(Window& window, XFileData& data, std::string& error)
{
    TextLexer lexer(window);
    Parser<TextLexer> parser(lexer, data);
    bool ok = parser.ParseFile();
    error = lexer.error;
    // Success needs both, so an error still recorded in the lexer fails the file even if the
    // parser returned true. One that Recover cleared no longer counts.
    return ok && error.empty();
}

}  // namespace xfile
