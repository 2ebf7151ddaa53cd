// DirectX .x file: the on-disk layout and the reader's limits.
//
// Header (16 bytes, no terminator; the body starts at offset 16):
//   0  "xof "        magic
//   4  "03"          major version (ASCII digits)
//   6  "02" | "03"   minor version; both parse the same way
//   8  "txt " | "bin " | "tzip" | "bzip"   text, binary tokens, compressed text, compressed binary
//  12  "0032" | "0064"                    width of binary floats (4 or 8 bytes); text ignores it
//
// Text body: whitespace-separated tokens, `//` and `#` comments to the end of line,
//   `template NAME { <GUID> members [restriction] }` and
//   `TYPE [NAME] { [<GUID>] member-data child-objects references }`.
//   Inside object data `,` and `;` only separate values: the template says how many follow.
//
// Binary body: a stream of 2-byte token ids, some followed by a record (XBinaryToken below).
//   Lists are not aligned to members: writers merge consecutive integers into one
//   INTEGER_LIST and consecutive floats into one FLOAT_LIST, so members pull values
//   from per-kind queues.
//
// Compressed body (tzip / bzip), after the 16-byte header:
//   DWORD total           size of the uncompressed file including its 16-byte header
//   block*:  WORD u       bytes this block inflates to
//            WORD c       bytes after this field: 2 for "CK" plus the raw DEFLATE stream
//            "CK"         block signature
//            c-2 bytes    one complete raw DEFLATE stream; the previous 32 KiB of output
//                         is its preset dictionary
//   The inflated blocks, concatenated, are the body of a txt / bin file.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xfile {

constexpr std::size_t kHeaderSize = 16;
constexpr char kMagic[4] = {'x', 'o', 'f', ' '};

enum class Encoding { Text, Binary, TextZip, BinaryZip };

// What the 16 bytes say.
struct FileHeader {
    Encoding encoding = Encoding::Text;
    int floatBits = 32;
    int minorVersion = 3;
};

// Binary token ids (2 bytes each, little-endian).
enum XBinaryToken : std::uint16_t {
    TOKEN_NAME = 1,          // DWORD length; length bytes
    TOKEN_STRING = 2,        // DWORD length; length bytes; then a SEMICOLON or COMMA token
    TOKEN_INTEGER = 3,       // DWORD value
    TOKEN_GUID = 5,          // DWORD, WORD, WORD, 8 bytes
    TOKEN_INTEGER_LIST = 6,  // DWORD count; count DWORDs
    TOKEN_FLOAT_LIST = 7,    // DWORD count; count floats of the header's width
    TOKEN_OBRACE = 10,
    TOKEN_CBRACE = 11,
    TOKEN_OPAREN = 12,
    TOKEN_CPAREN = 13,
    TOKEN_OBRACKET = 14,
    TOKEN_CBRACKET = 15,
    TOKEN_OANGLE = 16,
    TOKEN_CANGLE = 17,
    TOKEN_DOT = 18,
    TOKEN_COMMA = 19,
    TOKEN_SEMICOLON = 20,
    TOKEN_TEMPLATE = 31,
    TOKEN_WORD = 40,
    TOKEN_DWORD = 41,
    TOKEN_FLOAT = 42,
    TOKEN_DOUBLE = 43,
    TOKEN_CHAR = 44,
    TOKEN_UCHAR = 45,
    TOKEN_SWORD = 46,
    TOKEN_SDWORD = 47,
    TOKEN_VOID = 48,
    TOKEN_LPSTR = 49,
    TOKEN_UNICODE = 50,
    TOKEN_CSTRING = 51,
    TOKEN_ARRAY = 52,
};

// Compressed block framing.
struct CompressedBlockHeader {
    std::uint16_t uncompressedSize;
    std::uint16_t followingSize;  // "CK" + deflate bytes
};
constexpr std::size_t kCompressedBlockHeaderSize = 4;
constexpr std::size_t kMsZipWindow = 32768;
// A raw DEFLATE stream cannot expand by more than about 1032:1; used to bound what a
// compressed file can hold before trusting a count from it.
constexpr std::uint64_t kMaxDeflateRatio = 1100;

// Reader limits. Counts in a file are never trusted beyond what the remaining input can
// hold; these bound what a single token or the nesting may cost.
constexpr std::size_t kMaxNameLength = 1 << 16;
constexpr std::size_t kMaxStringLength = 1 << 20;
constexpr std::size_t kMaxNumberLength = 128;
constexpr int kMaxObjectDepth = 200;
constexpr int kMaxTemplateDepth = 32;
constexpr std::size_t kMaxTemplateMembers = 1024;
constexpr std::size_t kMaxArrayDimensions = 8;

}  // namespace xfile
