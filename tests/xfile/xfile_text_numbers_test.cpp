// Text numbers at the edges of the lexer's looks at 16 and 32 bytes: each spelling is read
// after separators of every kind and every length, so that its digit runs end before, on
// and after those edges, and again near the end of the input, where the looks cannot be
// taken. Every value must come out bit for bit as the decimal text rounded once: to the
// nearest double, then to float, as the general reading gives it.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/xfile/xfile_test_util.h"

using namespace xfile;

namespace {

const char* const kFloatSpellings[] = {
    "0.5",
    "-0.5",
    "7",
    "-7",
    "0.000000",
    "-0.000000",  // keeps its sign
    "468.500000",
    "12345678.5",         // eight whole digits
    "1234567.1234567",    // fifteen bytes
    "1234567.12345678",   // sixteen
    "-1234567.12345678",  // seventeen
    "12345678.12345678",
    "123456789.5",  // nine whole digits
    "0.123456789",  // nine decimals
    "16777217",     // 2^24 + 1: no float holds it
    "0.1",
    "00000001.50000000",  // leading zeros
    "+3.25",
    "1e3",
    "-2.5E-3",
    "3.4028235e38",
    "1234567890123456789012.5",  // more digits than a double holds
    "0.000000000000000000000000001",
    ".5",
    "5.",
    "1.#QNAN0",  // invalid floats some exporters print: read as 0
    "-1.#IND00",
};

const char* const kSeparators[] = {
    ";", ",", " ", "\t", "\n", "\r\n", ";,\n  ", ";;\r\n   ", ", ,", " # note\n", " // note\r\n", ";\n#\n//\n,",
};

float Expected(const char* spelling)
{
    if (std::string(spelling).find('#') != std::string::npos)
        return 0.0f;
    return static_cast<float>(std::strtod(spelling, nullptr));
}

// "Many m { n; values }": one FLOAT array.
const char* const kManyTemplate =
    "template Many { <01234567-89AB-CDEF-0123-456789ABCDEF> DWORD n; array FLOAT v[n]; }\n";

TEST(XFileTextNumbers, FloatsReadAsTheirDecimalTextAtEveryPlace)
{
    for (const char* sep : kSeparators) {
        // Each spelling after a run of blanks of every length from 0 to 40, so that it
        // starts at every place of the looks; the text ends right after the last value,
        // so the last ones are read where fewer bytes follow than a look takes.
        std::string values;
        std::vector<float> expected;
        for (const char* f : kFloatSpellings) {
            for (int pad = 0; pad <= 40; ++pad) {
                if (!values.empty())
                    values += sep;
                values += std::string(static_cast<std::size_t>(pad), ' ') + f;
                expected.push_back(Expected(f));
            }
        }
        std::string body = kManyTemplate + ("Many m { " + std::to_string(expected.size()) + ";" + values + ";}");
        XFileData data;
        std::string error;
        ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error << " separator " << sep;
        const std::vector<float>& got = data.objects[0]->floats;
        ASSERT_EQ(got.size(), expected.size());
        int wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (std::bit_cast<std::uint32_t>(got[i]) != std::bit_cast<std::uint32_t>(expected[i]) && ++wrong <= 5)
                ADD_FAILURE() << kFloatSpellings[i / 41] << " after " << i % 41 << " blanks: " << got[i]
                              << " != " << expected[i] << " (separator \"" << sep << "\")";
    }
}

struct IntSpelling {
    const char* text;
    std::uint32_t value;
};

const IntSpelling kIntSpellings[] = {
    {"0", 0},
    {"7", 7},
    {"1234567", 1234567},         // seven digits
    {"12345678", 12345678},       // eight
    {"4294967295", 4294967295u},  // ten, the largest
    {"0000000012", 12},
    {"00000000007", 7},  // eleven digits, leading zeros
    {"1e2", 100},
    {"25.0", 25},
    {"-1", 0xFFFFFFFFu},
};

// Face lists (a count, then that many indices) written with each separator between their
// values, their counts 1 to 5 around the longest list read in one look, every index
// spelling in every place of a list and the lists shifted by blanks of every length.
TEST(XFileTextNumbers, FaceListsReadAsTheirDecimalTextAtEveryPlace)
{
    for (const char* sep : kSeparators) {
        std::string faces;
        std::vector<std::uint32_t> expected;
        std::uint32_t count = 0;
        // Spellings picked at random, so that each meets every other in a list.
        std::uint32_t seed = 99;
        auto pick = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return kIntSpellings[(seed >> 16) % std::size(kIntSpellings)];
        };
        for (int pad = 0; pad <= 40; ++pad) {
            for (std::uint32_t n = 1; n <= 5; ++n) {
                if (count != 0)
                    faces += std::string(sep) + "," + sep;
                faces += std::string(static_cast<std::size_t>(pad), ' ') + std::to_string(n) + ";";
                expected.push_back(n);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const IntSpelling& v = pick();
                    if (i != 0)
                        faces += sep;
                    faces += v.text;
                    expected.push_back(v.value);
                }
                faces += ";";
                ++count;
            }
        }
        std::string body = "Mesh m { 1; 0;0;0;; " + std::to_string(count) + ";" + faces + ";}";
        XFileData data;
        std::string error;
        ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error << " separator " << sep;
        std::vector<std::uint32_t> got = data.objects[0]->ints;
        ASSERT_GE(got.size(), 2u);
        EXPECT_EQ(got[0], 1u);
        EXPECT_EQ(got[1], count);
        got.erase(got.begin(), got.begin() + 2);
        EXPECT_EQ(got, expected) << "separator \"" << sep << "\"";
    }
}

TEST(XFileTextNumbers, IntegerListsReadAsTheirDecimalTextAtEveryPlace)
{
    for (const char* sep : kSeparators) {
        std::string values;
        std::vector<std::uint32_t> expected;
        for (const IntSpelling& v : kIntSpellings) {
            for (int pad = 0; pad <= 40; ++pad) {
                if (!values.empty())
                    values += sep;
                values += std::string(static_cast<std::size_t>(pad), ' ') + v.text;
                expected.push_back(v.value);
            }
        }
        std::string body =
            "template Ids { <01234567-89AB-CDEF-0123-456789ABCDEE> DWORD n; array DWORD v[n]; }\n"
            "Ids m { " +
            std::to_string(expected.size()) + ";" + values + ";}";
        XFileData data;
        std::string error;
        ASSERT_EQ(ReadString(TextFile(body), data, &error), S_OK) << error << " separator " << sep;
        std::vector<std::uint32_t> got = data.objects[0]->ints;
        ASSERT_FALSE(got.empty());
        got.erase(got.begin());
        EXPECT_EQ(got, expected) << "separator \"" << sep << "\"";
    }
}

// Spellings no plain value has: each is read once where the lexer's looks reach far
// past it (a long list follows) and once just before the end of the input, where they
// cannot; both readings must agree, on failing or on the values.
TEST(XFileTextNumbers, OddSpellingsReadAlikeWhereverTheyFall)
{
    const std::string odd[] = {"1.5x", "12a", "1.2.3",  "--1", "0.5-", "1..5", "-",
                               "1.5}", "7]",  "2\"x\"", "1e",  "0x10", "1,,2", std::string("1\0", 2)};
    const std::string kinds[] = {
        std::string(kManyTemplate) + "Many",
        "template Ids { <01234567-89AB-CDEF-0123-456789ABCDEE> DWORD n; array DWORD v[n]; }\nIds",
    };
    std::string filler;
    for (int i = 0; i < 200; ++i)
        filler += ",\n  5";
    for (const std::string& kind : kinds) {
        for (const std::string& o : odd) {
            const std::string head = kind + " m { 202;";
            XFileData first, last;
            std::string e1, e2;
            HRESULT h1 = ReadString(TextFile(head + o + filler + ",5;}"), first, &e1);
            HRESULT h2 = ReadString(TextFile(head + filler.substr(1) + "," + o + ",5;}"), last, &e2);
            ASSERT_EQ(h1, h2) << o << ": " << e1 << " / " << e2;
            if (h1 != S_OK)
                continue;
            const XObject& a = *first.objects.back();
            const XObject& b = *last.objects.back();
            ASSERT_EQ(a.floats.size(), b.floats.size()) << o;
            ASSERT_EQ(a.ints.size(), b.ints.size()) << o;
            if (a.floats.size() >= 2) {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(a.floats.front()),
                          std::bit_cast<std::uint32_t>(b.floats[b.floats.size() - 2]))
                    << o;
            }
            if (a.ints.size() >= 3) {
                EXPECT_EQ(a.ints[1], b.ints[b.ints.size() - 2]) << o;
            }
        }
    }
}

}  // namespace
