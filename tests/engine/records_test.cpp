/*
 * Checks how one text line is cut into named variables and how input files are decoded into code
 * points and lines. The variable tests turn a UTF-8 literal into a Record through vars and read
 * single entries back through var. The text tests write raw bytes to a temporary directory, open
 * them as DecodedText with an encoding and optional limits, and pull characters or lines until the
 * read call returns false. Bad input is expected to surface as an InputError, and several tests
 * compare its message.
 */
#include <gtest/gtest.h>

#include "labels/errors.h"
#include "records/decode.h"
#include "records/variables.h"
#include "records/variables_internal.h"
#include "tools.h"

using namespace labels;
using namespace labels::detail;

namespace {

// Serves for entries that exist, empty ones included; the absence of an entry is tested with
// r.find and nullptr instead.
std::string var(const Record& r, const char* name) { return std::string(lookup_text(r, name)); }

Record vars(const std::string& utf8) { return parse_vars_from_line(from_utf8(utf8)); }

}  // namespace

TEST(Variables, FixedPositionsAndCommas) {
    // The 30-character line with commas at 24 and 27.
    Record r = vars("ABCDEFGHIJKLMNOPQRST1234,56,89");
    // VAR1 is cut by position (0 to 19), VAR2 runs from position 20 to the first comma at 24, and
    // VAR3 lies between the commas at 24 and 27.
    EXPECT_EQ(var(r, "VAR1"), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(var(r, "VAR2"), "1234");
    EXPECT_EQ(var(r, "VAR3"), "56");
    EXPECT_EQ(var(r, "VAR4"), "");  // the text after the last comma is in no entry

    // A comma inside the first 20 characters counts.
    r = vars("abcd,efghij,klmnopqrstuvw");
    // The commas are at 4 and 11. VAR1 still takes its 20 characters, commas included; VAR2 would
    // run from 20 back to 4 and so is empty; VAR3 is what lies between the two commas.
    EXPECT_EQ(var(r, "VAR1"), "abcd,efghij,klmnopqr");
    EXPECT_EQ(var(r, "VAR2"), "");
    EXPECT_EQ(var(r, "VAR3"), "efghij");

    // Short line, CR LF removed, stripping around commas and of the fixed part.
    r = vars("  short  \r\n");
    EXPECT_EQ(var(r, "VAR1"), "short");
    EXPECT_EQ(var(r, "VAR2"), "");

    // 17 commas fill every entry; numbers 11 to 14 and 16 do not exist.
    std::string line = "X";
    // Builds "X, v3 , v4 , ... , v19 ". Comma i stands before v(i+2), so VARk, the text between
    // commas k-2 and k-1, is expected to hold vk once its spaces are stripped. v19 follows the
    // last comma and belongs to no entry.
    for (int i = 1; i <= 17; ++i) line += ", v" + std::to_string(i + 2) + " ";
    r = vars(line);
    // The thirteen are VAR1 to VAR10, VAR15, VAR17 and VAR18.
    EXPECT_EQ(r.entries.size(), 13u);
    for (int k = 3; k <= 10; ++k)
        EXPECT_EQ(var(r, ("VAR" + std::to_string(k)).c_str()), "v" + std::to_string(k));
    EXPECT_EQ(var(r, "VAR15"), "v15");
    EXPECT_EQ(var(r, "VAR17"), "v17");
    EXPECT_EQ(var(r, "VAR18"), "v18");
    EXPECT_EQ(r.find("VAR11"), nullptr);
    EXPECT_EQ(r.find("VAR16"), nullptr);
    // 16 commas leave VAR18 empty.
    r = vars(line.substr(0, line.rfind(',')));
    // The cut removes the 17th comma and v19. The text v18 is still in the line, but without a
    // closing comma it fills no entry.
    EXPECT_EQ(var(r, "VAR18"), "");
    EXPECT_EQ(var(r, "VAR17"), "v17");

    // The empty line: thirteen empty entries, in order.
    r = vars("");
    // Must be an ASSERT: the loop below indexes the entries and would run past the end of a
    // shorter list.
    ASSERT_EQ(r.entries.size(), 13u);
    for (size_t i = 0; i < 13; ++i) {
        // Compares by index, so the order of the entries is fixed as well as their names.
        EXPECT_EQ(r.entries[i].first, VARIABLE_NAMES[i]);
        EXPECT_EQ(r.entries[i].second, "");
    }

    // Positions count code points, and U+FEFF is not white space.
    r = vars(
        "\xEF\xBB\xBF"
        "\xC3\xA9"
        "123456789012345678XYZ,a,");
    // The mark, the accented letter and 18 digits make 20 code points in 23 bytes; counting bytes
    // would end VAR1 after 15 digits. The literals are split after the escapes because a hex
    // escape also swallows any hex digits that follow it.
    EXPECT_EQ(var(r, "VAR1"),
              "\xEF\xBB\xBF\xC3\xA9"
              "123456789012345678");
    EXPECT_EQ(var(r, "VAR2"), "XYZ");
    EXPECT_EQ(var(r, "VAR3"), "a");
    // No-break space and ideographic space are stripped.
    r = vars(
        "\xC2\xA0"
        "a"
        "\xE3\x80\x80");
    EXPECT_EQ(var(r, "VAR1"), "a");
}

TEST(Variables, SliceSafe) {
    std::u32string s = U"abcdef";
    // Bounds outside the text are clamped: -3 becomes 0, and 100 becomes the length 6. A start at
    // the length, or an end before the start, gives an empty slice.
    EXPECT_EQ(_slice_safe(s, -3, 2), U"ab");
    EXPECT_EQ(_slice_safe(s, 4, 100), U"ef");
    EXPECT_EQ(_slice_safe(s, 6, 8), U"");
    EXPECT_EQ(_slice_safe(s, 4, 2), U"");
    // Positions count from zero, and neighbouring commas are each listed.
    EXPECT_EQ(_comma_indices(U",a,,b"), (std::vector<size_t>{0, 2, 3}));
}

TEST(Text, WhiteSpaceAndLineEnds) {
    for (char32_t c :
         {U'\t', U'\n', U'\v', U'\f', U'\r', char32_t(0x1C), char32_t(0x1F), U' ', char32_t(0x85),
          char32_t(0xA0), char32_t(0x1680), char32_t(0x2000), char32_t(0x200A), char32_t(0x2028),
          char32_t(0x2029), char32_t(0x202F), char32_t(0x205F), char32_t(0x3000)}) {
        EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    for (char32_t c : {char32_t(0xFEFF), char32_t(0x200B), char32_t(0x180E), U'a', char32_t(0x08)}) {
        EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    }
    // U+001F is white space but ends no line, so the two sets must stay separate.
    EXPECT_FALSE(is_line_end(0x1F));
    EXPECT_TRUE(is_line_end(0x1E));
}

// UTF-8 of every length decodes to its code points, in a read and across
// the boundary of two (64 KB), a literal U+FFFD included; a byte order mark
// stays but in utf-8-sig; the line limit counts code points, ASCII or not.
TEST(Text, Utf8SequencesAreTheirCodePoints) {
    struct Case {
        std::string bytes;
        const char* encoding;
        std::u32string text;
    };
    // With 65534 bytes before it, the four-byte character has two bytes on each side of the
    // 65536-byte boundary.
    const std::string pad(65534, 'x');
    const Case cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z\n", "utf-8", U"a\u00E9\u20AC\U0001F600z\n"},
        {"\xEF\xBF\xBD\xC2\x80\xDF\xBF\xEF\xBF\xBF\xF4\x8F\xBF\xBF", "utf-8",
         U"\uFFFD\u0080\u07FF\uFFFF\U0010FFFF"},
        {"\xEF\xBB\xBFx", "utf-8", U"\uFEFFx"},
        {"\xEF\xBB\xBFx", "utf-8-sig", U"x"},
        {pad + "\xF0\x9F\x98\x80" + "y", "utf-8", std::u32string(pad.begin(), pad.end()) + U"\U0001F600y"},
    };
    testing_support::TempDir dir;
    for (const Case& c : cases) {
        testing_support::write_file(dir / "t.txt", c.bytes);
        DecodedText text(dir / "t.txt", c.encoding);
        // Verifying first must not use up the text: the loop below expects every character from
        // the start.
        text.verify();
        std::u32string all;
        for (char32_t ch; text.get(ch);) all.push_back(ch);
        EXPECT_EQ(all, c.text) << c.bytes.substr(0, 40);
    }
    // Ten code points a line at most.
    const InputLimits limits{10, std::uint64_t{1} << 20};
    // The accented letter and nine digits are 10 code points in 11 bytes and pass. A last line of
    // 11 characters fails even without a line end.
    for (const auto& [bytes, fails] :
         std::vector<std::pair<std::string, bool>>{{"0123456789\n\xC3\xA9"
                                                    "123456789\n",
                                                    false},
                                                   {"0123456789\n0123456789a", true},
                                                   {"\xC3\xA9"
                                                    "123456789\xC3\xA9\n",
                                                    true}}) {
        testing_support::write_file(dir / "t.txt", bytes);
        DecodedText text(dir / "t.txt", "utf-8", limits);
        if (fails) {
            // Opening stays outside the check, so the limit has to be reported by verify and not
            // by the constructor.
            EXPECT_THROW(text.verify(), InputError) << bytes;
        } else {
            EXPECT_NO_THROW(text.verify()) << bytes;
        }
    }
}

TEST(Text, SplitsLinesAtEveryLineEnd) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "t.txt",
                                "a\r\nb\rc\nd\ve\x1F"
                                "f\xC2\x85g\xE2\x80\xA8h\n\ni");
    DecodedText text(dir / "t.txt", "utf-8");
    std::vector<std::u32string> lines;
    for (std::u32string line; text.read_line(line);) lines.push_back(line);
    // Each line keeps its own end, CR LF stays together, an empty line is just its end, and the
    // last line is returned without one.
    std::vector<std::u32string> expected = {U"a\r\n",
                                            U"b\r",
                                            U"c\n",
                                            U"d\v",
                                            U"e\x1F"
                                            "f\x85",
                                            U"g\u2028",
                                            U"h\n",
                                            U"\n",
                                            U"i"};
    EXPECT_EQ(lines, expected);
}

TEST(Text, DecodesStrictlyInNamedEncodings) {
    testing_support::TempDir dir;
    struct Case {
        const char* bytes;
        // The length is given because the UTF-16 inputs contain zero bytes, where a plain C string
        // would stop.
        size_t size;
        const char* encoding;
        std::u32string text;  // expected; empty with error_part set
        // Null means that the input must decode without an error.
        const char* error_part;
    };
    // Encoding names match whatever their case and whether they use hyphens, underscores or, as in
    // UTF8, no separator. The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600. For
    // the broken sequence after "ok" the reported offset is 2, that of its lead byte, not of the
    // byte that fails to continue it.
    const Case cases[] = {
        {"\xEF\xBB\xBF"
         "ab",
         5, "utf-8", U"\uFEFFab", nullptr},
        {"\xEF\xBB\xBF"
         "ab",
         5, "UTF8", U"\uFEFFab", nullptr},
        {"\xEF\xBB\xBF"
         "ab",
         5, "utf-8-sig", U"ab", nullptr},
        {"\xE9t\xE9", 3, "latin-1", U"\u00E9t\u00E9", nullptr},
        {"\xE9t\xE9", 3, "ISO_8859_1", U"\u00E9t\u00E9", nullptr},
        {"\x80\x9F", 2, "cp1252", U"\u20AC\u0178", nullptr},
        {"\x80", 1, "Windows-1252", U"\u20AC", nullptr},
        {"a\x81", 2, "cp1252", U"", "byte 0x81 at offset 1"},
        {"\x9D", 1, "windows_1252", U"", "byte 0x9D at offset 0"},
        {"\x00"
         "a\x00"
         "b",
         4, "utf-16", U"ab", nullptr},  // no BOM: big-endian
        {"\xFF\xFE"
         "a\x00"
         "b\x00",
         6, "utf-16", U"ab", nullptr},  // BOM: little-endian
        {"\xD8\x3D\xDE\x00", 4, "utf-16", U"\U0001F600", nullptr},
        {"\x82", 1, "cp850", U"\u00E9", nullptr},
        {"abc\x80", 4, "ascii", U"", "does not decode as 'ascii': byte 0x80 at offset 3"},
        {"ok\xC3\x28", 4, "utf-8", U"", "at offset 2"},
        {"\xED\xA0\x80", 3, "utf-8", U"", "does not decode"},  // an encoded surrogate
        {"x", 1, "klingon-8", U"", "unknown text encoding 'klingon-8'"},
        {"x", 1, "", U"", "unknown text encoding ''"},
    };
    for (const auto& c : cases) {
        testing_support::write_file(dir / "in.txt", std::string(c.bytes, c.size));
        std::u32string got;
        std::string error;
        // Check and read share one try block, so the expected error may come from either.
        try {
            DecodedText::check(dir / "in.txt", c.encoding);
            DecodedText text(dir / "in.txt", c.encoding);
            for (char32_t ch; text.get(ch);) got.push_back(ch);
        } catch (const InputError& e) {
            error = e.what();
        }
        if (c.error_part) {
            EXPECT_NE(error.find(c.error_part), std::string::npos) << c.encoding << ": " << error;
        } else {
            EXPECT_EQ(error, "") << c.encoding;
            EXPECT_EQ(got, c.text) << c.encoding;
        }
    }
}

TEST(Text, LongInputDecodesAcrossChunks) {
    testing_support::TempDir dir;
    // Multi-byte characters and CR LF pairs straddle the reader's 64 KiB chunks.
    std::string line = "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 line\r\n";
    std::string all;
    for (int i = 0; i < 20000; ++i) all += line;
    testing_support::write_file(dir / "big.txt", all);
    DecodedText text(dir / "big.txt", "utf-8");
    int count = 0;
    for (std::u32string l; text.read_line(l);) {
        // An ASSERT stops at the first wrong line, whose index is printed, instead of reporting
        // thousands.
        ASSERT_EQ(l, U"\u00E9\u20AC\U0001F600 line\r\n") << count;
        ++count;
    }
    EXPECT_EQ(count, 20000);
}

TEST(Text, MissingFileNamesIt) {
    try {
        DecodedText t("/no/such/input.txt", "utf-8");
        // Reached only if the constructor did not throw: a missing file has to fail on opening,
        // not on the first read.
        FAIL();
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot open input file '/no/such/input.txt'"),
                  std::string::npos);
    }
}

// A line longer than the limit fails when the text is verified (before any
// record is read), naming its line; lines within the limit, however many,
// read as they are. Line ends (CR LF as one) restart the count.
TEST(Text, LinesLongerThanTheLimitFailNamingTheLine) {
    struct Case {
        const char* name;
        std::string text;
        std::string error;  // empty: reads
    };
    const std::string ten(10, 'x');
    const Case cases[] = {
        {"at the limit", ten + "\n" + ten + "\r\n" + ten, ""},
        {"one over, first line", ten + "x\n", "line 1 is longer than 10 characters"},
        {"one over, without end", ten + "\r\n" + ten + "\n" + ten + "x",
         "line 3 is longer than 10 characters"},
        {"CR and other line ends count",
         "a\rb\x0B"
         "c\xE2\x80\xA8" +
             ten + "xy",
         "line 4 is longer than 10 characters"},
        {"many short lines",
         [] {
             std::string s;
             for (int i = 0; i < 5000; ++i) s += "abc\n";
             return s;
         }(),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TempDir dir;
        testing_support::write_file(dir / "in.txt", c.text);
        DecodedText text(dir / "in.txt", "utf-8", InputLimits{10, 1 << 20});
        if (c.error.empty()) {
            EXPECT_NO_THROW(text.verify());
            continue;
        }
        try {
            text.verify();
            // ADD_FAILURE, unlike FAIL, lets the remaining cases run.
            ADD_FAILURE() << "no error";
        } catch (const InputError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("input file '"), std::string::npos) << what;
            EXPECT_NE(what.find(c.error), std::string::npos) << what;
            // The message has to stay on a single line.
            EXPECT_EQ(what.find('\n'), std::string::npos) << what;
        }
    }
    EXPECT_EQ(InputLimits{}.line_chars, std::size_t{16} << 20);
    // The operand is widened before the shift, since 4 << 30 is 2^32 and does not fit a 32-bit
    // int.
    EXPECT_EQ(InputLimits{}.copy_bytes, std::uint64_t{4} << 30);
}

#ifndef _WIN32
// A pipe or a device is copied aside up to the limit and no further (the
// device is a POSIX one).
TEST(Text, EndlessDeviceStopsAtTheCopyLimit) {
    try {
        // The device never ends, so only the copy limit stops the constructor. 1u << 20 is the
        // 1048576 in the message; the line limit is set 16 times higher so that it cannot be
        // reached first.
        DecodedText text("/dev/zero", "utf-8", InputLimits{16u << 20, 1u << 20});
        ADD_FAILURE() << "no error";
    } catch (const InputError& e) {
        EXPECT_STREQ(e.what(),
                     "input file '/dev/zero' is not a regular file and gives more than 1048576 bytes, "
                     "more than is read from a pipe or a device");
    }
}
#endif
