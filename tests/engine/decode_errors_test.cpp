// What a user reads when the input does not decode: the byte, its offset,
// its line and column, and the encoding the bytes suggest.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "labels/errors.h"
#include "records/decode.h"
#include "tools.h"

using namespace labels;
using namespace testing_support;

namespace {

// Input bytes read in an encoding, and the error they give.
struct Case {
    std::string bytes;
    const char* encoding;
    const char* message;  // after "input file '<path>'"
};

// Each case's bytes checked as a file: the error names the file, then says the case's message.
void expect_messages(std::span<const Case> cases) {
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        write_file(dir / "in.txt", c.bytes);
        std::string error;
        try {
            DecodedText::check(dir / "in.txt", c.encoding);
        } catch (const InputError& e) {
            error = e.what();
        }
        const std::string subject = "input file '" + (dir / "in.txt").string() + "'";
        ASSERT_EQ(error.rfind(subject, 0), 0u) << error;
        EXPECT_EQ(error.substr(subject.size()), c.message);
    }
}

}  // namespace

TEST(DecodeErrors, NameThePlaceAndTheLikelyEncoding) {
    const Case cases[] = {
        {"caf\xE9\n", "utf-8",
         " does not decode as 'utf-8': byte 0xE9 at offset 3 (line 1, column 4); the file may be in "
         "Windows-1252 "
         "(encoding 'cp1252')"},
        // Five lines, then thirteen characters before the byte.
        {"1\n2\n3\n4\n5\nPRD-1 Caf\xC3\xA9 cr\xE8me\n", "utf-8",
         " does not decode as 'utf-8': byte 0xE8 at offset 24 (line 6, column 14); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        // CR LF is one line end, a CR alone is one too; columns count characters.
        {"line one\r\nline two\rab\xC3\xA9 caf\xE9", "utf-8",
         " does not decode as 'utf-8': byte 0xE9 at offset 27 (line 3, column 8); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        // 0x81 is no Windows-1252 character either.
        {"ab\x81", "utf-8", " does not decode as 'utf-8': byte 0x81 at offset 2 (line 1, column 3)"},
        {"\xFF\xFE"
         "a\x00",
         "utf-8",
         " does not decode as 'utf-8': byte 0xFF at offset 0 (line 1, column 1); the file begins with a "
         "UTF-16 "
         "byte-order mark, so it may be in UTF-16 (encoding 'utf-16')"},
        {std::string("\xFF\xFE\x00\x00"
                     "a\x00\x00\x00",
                     8),
         "utf-8",
         " does not decode as 'utf-8': byte 0xFF at offset 0 (line 1, column 1); the file begins with a "
         "UTF-32 "
         "byte-order mark, so it may be in UTF-32 (encoding 'utf-32')"},
        {"\xEF\xBB\xBFid", "ascii",
         " does not decode as 'ascii': byte 0xEF at offset 0 (line 1, column 1); the file begins with a "
         "UTF-8 "
         "byte-order mark, so it may be in UTF-8 (encoding 'utf-8')"},
        // UTF-8 read as something else: the bytes around the failure are UTF-8.
        {"ok\nCaf\xC3\xA9", "ascii",
         " does not decode as 'ascii': byte 0xC3 at offset 6 (line 2, column 4); the file may be in UTF-8 "
         "(encoding 'utf-8')"},
        {"x\xC3\x81y", "cp1252",
         " does not decode as 'cp1252': byte 0x81 at offset 2 (line 1, column 3); the file may be in UTF-8 "
         "(encoding 'utf-8')"},
        {"x\x81y", "cp1252", " does not decode as 'cp1252': byte 0x81 at offset 1 (line 1, column 2)"},
        {"price 5\x80", "ascii",
         " does not decode as 'ascii': byte 0x80 at offset 7 (line 1, column 8); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        {std::string("\x00"
                     "a\x00\n\xD8\x3D\x00"
                     "b",
                     8),
         "utf-16", " does not decode as 'utf-16': byte 0xD8 0x3D at offset 4 (line 2, column 1)"},
    };
    expect_messages(cases);
}

// ASCII runs and the other characters between them, a character split by
// the reads (of 64 KB) and single-byte encodings: the place stays exact.
TEST(DecodeErrors, KeepTheirPlaceAmongRunsOfAscii) {
    const Case cases[] = {
        {"ab\xC3\xA9"
         "cd\xE2\x82\xAC"
         "ef\n\xC3\xA9\xC3\xA9x\xC3",
         "utf-8",
         " does not decode as 'utf-8': byte 0xC3 at offset 17 (line 2, column 4); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        {"ab\xC3\xA9"
         "cd\xE2\x82 \xAC"
         "ef\n",
         "utf-8",
         " does not decode as 'utf-8': byte 0xE2 0x82 at offset 6 (line 1, column 6); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        // A character split by the first read, whole and cut short.
        {std::string(65535, 'x') + "\xC3\xA9"
                                   "ab\xFF",
         "utf-8",
         " does not decode as 'utf-8': byte 0xFF at offset 65539 (line 1, column 65539); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        {std::string(65535, 'x') + "\xC3\nab\xFF", "utf-8",
         " does not decode as 'utf-8': byte 0xC3 at offset 65535 (line 1, column 65536); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        {"Caf\xE9 cr\xE8me\n\x81", "cp1252",
         " does not decode as 'cp1252': byte 0x81 at offset 11 (line 2, column 1)"},
    };
    expect_messages(cases);
}

// A sequence that is not UTF-8 after well-formed ones in the same run of
// bytes above ASCII (a surrogate, an overlong form, one cut short, a
// five-byte form): named at its own place.
TEST(DecodeErrors, KeepTheirPlaceAfterWellFormedUtf8) {
    const Case cases[] = {
        {"ab\xC3\xA9\xED\xA0\x80z\n", "utf-8",
         " does not decode as 'utf-8': byte 0xED at offset 4 (line 1, column 4); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        {"x\xC3\xA9\xC0\xAFy\n", "utf-8",
         " does not decode as 'utf-8': byte 0xC0 at offset 3 (line 1, column 3); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
        {"\xF0\x9F\x98\x80\xF0\x9F\x98q\n", "utf-8",
         " does not decode as 'utf-8': byte 0xF0 0x9F 0x98 at offset 4 (line 1, column 2); the file may be "
         "in "
         "Windows-1252 (encoding 'cp1252')"},
        {"ok\n\xE2\x82\xAC\xF8\x88\x80\x80\x80\n", "utf-8",
         " does not decode as 'utf-8': byte 0xF8 at offset 6 (line 2, column 2); the file may be in "
         "Windows-1252 (encoding 'cp1252')"},
    };
    expect_messages(cases);
}

// The failure's facts, for a front end that words them its own way: the
// line and column, the bytes, and the encoding they suggest by the name
// the job takes.
TEST(DecodeErrors, TellTheirPlaceBytesAndLikelyEncoding) {
    struct Case {
        std::string bytes;
        const char* encoding;
        std::uint64_t line, column;
        std::string bad;
        const char* likely;
    };
    const Case cases[] = {
        {"1\n2\n3\n4\n5\nPRD-1 Caf\xC3\xA9 cr\xE8me\n", "utf-8", 6, 14, "\xE8", "cp1252"},
        {"ab\x81", "utf-8", 1, 3, "\x81", ""},
        {"\xFF\xFE"
         "a\x00",
         "utf-8", 1, 1, "\xFF", "utf-16"},
        {"ok\nCaf\xC3\xA9", "ascii", 2, 4, "\xC3", "utf-8"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "in.txt", c.bytes);
        try {
            DecodedText::check(dir / "in.txt", c.encoding);
            ADD_FAILURE() << "decoded: " << c.bytes;
        } catch (const DecodeError& e) {
            EXPECT_EQ(e.line, c.line) << e.what();
            EXPECT_EQ(e.column, c.column) << e.what();
            EXPECT_EQ(e.bytes, c.bad) << e.what();
            EXPECT_EQ(e.surrogate, 0u) << e.what();
            EXPECT_EQ(e.likely_encoding, c.likely) << e.what();
        }
    }
}
