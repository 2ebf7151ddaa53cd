// Binary encoding: 2-byte token ids with their records (xfile_format.h). Member values
// are pulled from the current INTEGER_LIST or FLOAT_LIST, whatever members the writer
// merged into it.
#include <cstring>

#include "platform/d3dx/xfile/xfile_pages.h"
#include "platform/d3dx/xfile/xfile_parser.h"
#include "platform/d3dx/xfile/xfile_stream.h"
#include "platform/d3dx/xfile/xfile_text.h"
#include "platform/little_endian.h"

namespace xfile {
namespace {

class BinaryLexer {
public:
    BinaryLexer(Window& window, int floatBits) : w_(window), floatSize_(floatBits == 64 ? 8 : 4) {}

    std::string error;
    std::uint64_t Offset() const { return w_.Offset(); }
    std::uint64_t RemainingBound() const { return w_.RemainingBound(); }

    bool Next(Token& t)
    {
        t.text.clear();
        EndData();
        if (!error.empty())
            return false;
        std::uint16_t id = 0;
        if (!w_.Ensure(2)) {
            if (w_.Available() != 0)
                return Error("truncated token");
            t.kind = TokenKind::End;
            return !InputFailed();
        }
        id = U16();
        switch (id) {
        case TOKEN_NAME: t.kind = TokenKind::Name; return Record(t.text, kMaxNameLength);
        case TOKEN_STRING: t.kind = TokenKind::String; return Record(t.text, kMaxStringLength);
        case TOKEN_INTEGER: t.kind = TokenKind::Integer; return Dword(t.value);
        case TOKEN_GUID: t.kind = TokenKind::Guid; return GuidRecord(t.guid);
        case TOKEN_INTEGER_LIST:
        case TOKEN_FLOAT_LIST: t.kind = TokenKind::List; return StartList(id);
        case TOKEN_OBRACE: t.kind = TokenKind::OBrace; return true;
        case TOKEN_CBRACE: t.kind = TokenKind::CBrace; return true;
        case TOKEN_OBRACKET: t.kind = TokenKind::OBracket; return true;
        case TOKEN_CBRACKET: t.kind = TokenKind::CBracket; return true;
        case TOKEN_SEMICOLON: t.kind = TokenKind::Semicolon; return true;
        case TOKEN_COMMA: t.kind = TokenKind::Comma; return true;
        case TOKEN_DOT: t.kind = TokenKind::Dot; return true;
        case TOKEN_TEMPLATE: t.kind = TokenKind::Template; return true;
        case TOKEN_ARRAY: t.kind = TokenKind::Array; return true;
        case TOKEN_OPAREN:
        case TOKEN_CPAREN:
        case TOKEN_OANGLE:
        case TOKEN_CANGLE: t.kind = TokenKind::Other; return true;
        default:
            if (id >= TOKEN_WORD && id <= TOKEN_CSTRING) {
                t.kind = TokenKind::Primitive;
                t.primitive = PrimitiveFromToken(id);
                return true;
            }
            return Error("unknown binary token");
        }
    }

    bool TryGuid(GUID& guid)
    {
        if (intLeft_ != 0 || floatLeft_ != 0 || !w_.Ensure(2))
            return false;
        if (LoadLE16(w_.cur) != TOKEN_GUID)
            return false;
        w_.cur += 2;
        return GuidRecord(guid);
    }

    bool Int(std::uint32_t& v)
    {
        for (;;) {
            if (intLeft_ != 0) {
                --intLeft_;
                return Dword(v);
            }
            if (floatLeft_ != 0)
                return Error("integer expected, float list found");
            std::uint16_t id = 0;
            if (!ReadId(id))
                return false;
            if (id == TOKEN_INTEGER)
                return Dword(v);
            if (id == TOKEN_INTEGER_LIST || id == TOKEN_FLOAT_LIST) {
                if (!StartList(id))
                    return false;
                continue;
            }
            if (id == TOKEN_SEMICOLON || id == TOKEN_COMMA)
                continue;
            return Error("integer expected");
        }
    }

    bool Float(float& f)
    {
        for (;;) {
            if (floatLeft_ != 0) {
                --floatLeft_;
                return FloatValue(f);
            }
            if (intLeft_ != 0)
                return Error("float expected, integer list found");
            std::uint16_t id = 0;
            if (!ReadId(id))
                return false;
            if (id == TOKEN_INTEGER_LIST || id == TOKEN_FLOAT_LIST) {
                if (!StartList(id))
                    return false;
                continue;
            }
            if (id == TOKEN_SEMICOLON || id == TOKEN_COMMA)
                continue;
            return Error("float expected");
        }
    }

    bool Ints(std::vector<std::uint32_t>& out, std::uint64_t n)
    {
        return Values(
            out, n, intLeft_, true, [this](std::uint32_t& v) { return Int(v); }, "truncated integer list");
    }

    // `count` lists of a count and that many integers (MeshFace arrays).
    bool CountedInts(std::vector<std::uint32_t>& out, std::uint64_t count)
    {
        for (std::uint64_t k = 0; k < count; ++k) {
            // The usual case, whole faces inside the current list and the window, is
            // copied as it is stored (the list holds exactly the counts and indices
            // `out` takes); anything else takes the general way below.
            if (std::uint64_t faces = CopyWholeFaces(out, count - k); faces != 0) {
                k += faces - 1;
                continue;
            }
            std::uint32_t n = 0;
            if (!Int(n))
                return false;
            out.push_back(n);
            if (!Ints(out, n))
                return false;
        }
        return true;
    }

    bool Floats(std::vector<float>& out, std::uint64_t n)
    {
        return Values(
            out, n, floatLeft_, floatSize_ == 4, [this](float& f) { return Float(f); }, "truncated float list");
    }

    bool String(std::string& s)
    {
        for (;;) {
            if (intLeft_ != 0 || floatLeft_ != 0)
                return Error("string expected, list found");
            std::uint16_t id = 0;
            if (!ReadId(id))
                return false;
            if (id == TOKEN_SEMICOLON || id == TOKEN_COMMA)
                continue;
            if (id == TOKEN_STRING || id == TOKEN_NAME)
                return Record(s, kMaxStringLength);
            return Error("string expected");
        }
    }

    bool Recover()
    {
        if (w_.Failed() || w_.AtEnd())
            return false;
        error.clear();
        EndData();
        return error.empty();
    }

    // Values the members did not take are dropped.
    void EndData()
    {
        std::uint64_t bytes = std::uint64_t{intLeft_} * 4 + std::uint64_t{floatLeft_} * floatSize_;
        intLeft_ = floatLeft_ = 0;
        if (bytes != 0 && !w_.Skip(bytes))
            Error("truncated list");
    }

    bool SkipBlock()
    {
        int depth = 1;
        Token t;
        while (depth > 0) {
            if (!Next(t))
                return false;
            if (t.kind == TokenKind::End)
                return Error("end of file inside an object");
            if (t.kind == TokenKind::OBrace)
                ++depth;
            else if (t.kind == TokenKind::CBrace)
                --depth;
        }
        return true;
    }

private:
    static PrimitiveType PrimitiveFromToken(std::uint16_t id)
    {
        switch (id) {
        case TOKEN_WORD: return PrimitiveType::Word;
        case TOKEN_DWORD: return PrimitiveType::Dword;
        case TOKEN_FLOAT: return PrimitiveType::Float;
        case TOKEN_DOUBLE: return PrimitiveType::Double;
        case TOKEN_CHAR: return PrimitiveType::Char;
        case TOKEN_UCHAR: return PrimitiveType::Uchar;
        case TOKEN_SWORD: return PrimitiveType::Sword;
        case TOKEN_SDWORD: return PrimitiveType::Sdword;
        case TOKEN_LPSTR: return PrimitiveType::String;
        default: return PrimitiveType::Unsupported;
        }
    }

    bool InputFailed()
    {
        if (!w_.Failed())
            return false;
        return Error("compressed data is broken");
    }

    bool Error(const char* what)
    {
        if (error.empty()) {
            if (w_.Failed())
                what = "compressed data is broken";
            error = std::string(what) + " at byte " + std::to_string(w_.Offset() + kHeaderSize);
        }
        return false;
    }

    // `n` values of one kind. Where the current list holds them in their stored size
    // (`copyable`), as many as the list and the request share come in one copy; the rest
    // come one at a time through `one`, which also crosses separators and starts lists.
    // The run copies bytes as stored, which holds on the little-endian hosts we build for.
    template <class T, class One>
    bool Values(std::vector<T>& out, std::uint64_t n, std::uint32_t& left, bool copyable, One one,
                const char* truncated)
    {
        Reserve(out, n, copyable ? sizeof(T) : floatSize_);
        while (n != 0) {
            if (left == 0 || !copyable) {
                T v{};
                if (!one(v))
                    return false;
                out.push_back(v);
                --n;
                continue;
            }
            // Grown a piece at a time: the zero-fill of resize then lands in cache just
            // before the read overwrites it, not in a pass of its own over the whole run.
            // A piece is above half the window, so the read goes straight to `out`.
            std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>({n, left, kValuePiece / sizeof(T)}));
            std::size_t at = out.size();
            PrefaultReserved(out, run);
            out.resize(at + run);
            if (!w_.ReadBytes(out.data() + at, run * sizeof(T))) {
                out.resize(at);
                return Error(truncated);
            }
            left -= static_cast<std::uint32_t>(run);
            n -= run;
        }
        return true;
    }

    template <class T>
    void Reserve(std::vector<T>& out, std::uint64_t n, std::uint64_t bytesEach)
    {
        if (n <= 64)
            return;  // small runs grow as they come
        std::uint64_t bound = w_.RemainingBound() / bytesEach + 1;
        out.reserve(out.size() + static_cast<std::size_t>(std::min(n, bound)));
    }

    // The next `n` elements of `out`, about to be written, where its storage holds them
    // already (beyond it, growing moves the list to storage of its own).
    template <class T>
    static void PrefaultReserved(std::vector<T>& out, std::size_t n)
    {
        if (out.capacity() - out.size() >= n)
            PrefaultForWrite(out.data() + out.size(), n * sizeof(T));
    }

    std::uint16_t U16()
    {
        std::uint16_t v = LoadLE16(w_.cur);
        w_.cur += 2;
        return v;
    }

    bool ReadId(std::uint16_t& id)
    {
        if (!w_.Ensure(2))
            return Error("unexpected end of file");
        id = U16();
        return true;
    }

    bool Dword(std::uint32_t& v)
    {
        if (!w_.Ensure(4))
            return Error("truncated value");
        v = LoadLE32(w_.cur);
        w_.cur += 4;
        return true;
    }

    bool FloatValue(float& f)
    {
        if (!w_.Ensure(floatSize_))
            return Error("truncated float");
        f = floatSize_ == 8 ? static_cast<float>(LoadLEDouble(w_.cur)) : LoadLEFloat(w_.cur);
        w_.cur += floatSize_;
        return true;
    }

    bool StartList(std::uint16_t id)
    {
        std::uint32_t count = 0;
        if (!Dword(count))
            return false;
        std::uint64_t size = id == TOKEN_INTEGER_LIST ? 4 : floatSize_;
        if (std::uint64_t{count} * size > w_.RemainingBound())
            return Error("list longer than the file");
        EndData();
        if (id == TOKEN_INTEGER_LIST)
            intLeft_ = count;
        else
            floatLeft_ = count;
        return true;
    }

    bool Record(std::string& s, std::size_t limit)
    {
        std::uint32_t length = 0;
        if (!Dword(length))
            return false;
        if (length > limit || length > w_.RemainingBound())
            return Error("name or string longer than the file");
        s.resize(length);
        if (!w_.ReadBytes(s.data(), length))
            return Error("truncated name or string");
        return true;
    }

    bool GuidRecord(GUID& guid)
    {
        unsigned char raw[16];
        if (!w_.ReadBytes(raw, 16))
            return Error("truncated GUID");
        guid.Data1 = LoadLE32(raw);
        guid.Data2 = LoadLE16(raw + 4);
        guid.Data3 = LoadLE16(raw + 6);
        std::memcpy(guid.Data4, raw + 8, 8);
        return true;
    }

    // Up to `count` faces that lie whole in the current list and the window, in one copy
    // of at most a piece; how many. Only the counts are looked at to find where they end.
    std::uint64_t CopyWholeFaces(std::vector<std::uint32_t>& out, std::uint64_t count)
    {
        std::size_t limit = std::min<std::size_t>({intLeft_, w_.Available() / 4, kValuePiece / 4});
        std::size_t values = 0;
        std::uint64_t faces = 0;
        while (faces < count && values < limit) {
            std::uint32_t n = LoadLE32(w_.cur + values * 4);
            if (n >= limit - values)
                break;
            values += std::size_t{n} + 1;
            ++faces;
        }
        if (faces == 0)
            return 0;
        std::size_t at = out.size();
        PrefaultReserved(out, values);
        out.resize(at + values);
        std::memcpy(out.data() + at, w_.cur, values * 4);
        w_.cur += values * 4;
        intLeft_ -= static_cast<std::uint32_t>(values);
        return faces;
    }

    static constexpr std::size_t kValuePiece = std::size_t{768} << 10;

    Window& w_;
    std::size_t floatSize_;
    std::uint32_t intLeft_ = 0;
    std::uint32_t floatLeft_ = 0;
};

}  // namespace

bool ParseBinaryBody(Window& window, int floatBits, XFileData& data, std::string& error)
{
    BinaryLexer lexer(window, floatBits);
    Parser<BinaryLexer> parser(lexer, data);
    bool ok = parser.ParseFile();
    error = lexer.error;
    return ok && error.empty();
}

}  // namespace xfile
