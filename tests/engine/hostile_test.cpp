// Input made to break the engine: deep or huge layouts, numbers out of range,
// inputs that can be read only once, ill-formed text, wide tables. Each case
// must end in a short message or the right output, never a crash or a hang.
#include <gtest/gtest.h>

#include <thread>

#include "errors.h"
#include "job/job.h"
#include "job_fixture.h"
#include "layout/layout.h"
#include "records/decode.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

std::string layout_error(const fs::path& path) {
    try {
        load_layout(path);
    } catch (const LayoutError& e) {
        return e.what();
    }
    return "(loaded)";
}

std::string layout_text_error(const std::string& text) {
    TempDir dir;
    write_file(dir / "layout.json", text);
    return layout_error(dir / "layout.json");
}

}  // namespace

TEST(Hostile, LayoutNestingAndLongValuesGiveShortMessages) {
    struct Case {
        std::string text;
        const char* part;
    };
    const Case cases[] = {
        {R"({"fields": [{"name": )" + nested(70000) + R"(, "x_mm": 0, "y_mm": 0}]})", "deeper than 64 levels"},
        {R"({"qr": )" + nested(200000) + "}", "deeper than 64 levels"},
        {R"({"qrs": )" + nested(200000) + "}", "deeper than 64 levels"},
        {[] {
             std::string t = "{";
             for (int i = 0; i < 100000; ++i) t += R"("a": {)";
             return t;
         }(),
         "deeper than 64 levels"},
        // Shallow enough to load, then quoted in a few dozen characters.
        {R"({"fields": [{"name": )" + nested(60) + R"(, "x_mm": 0, "y_mm": 0}]})", "'name' must be a text, got an array [[[["},
        {R"({"fields": [{"name": [1)" + [] {
             std::string t;
             for (int i = 0; i < 20000; ++i) t += ",1";
             return t;
         }() + R"(], "x_mm": 0, "y_mm": 0}]})",
         "got an array [1,1,1,"},
        {R"({"qr": {"field": {"a": ")" + std::string(20000, 'x') + R"("}}})", "got an object {\"a\":\"xxx"},
        // The reader's own message quotes the token it stopped at, cut short.
        {R"({"a": 1)" + std::string(50000, '2') + "x}", "not valid JSON"},
    };
    for (const auto& c : cases) {
        std::string e = layout_text_error(c.text);
        EXPECT_NE(e.find(c.part), std::string::npos) << c.part << " -> " << e.substr(0, 200);
        EXPECT_LT(e.size(), 400u) << c.part;
        EXPECT_EQ(e.find('\n'), std::string::npos) << c.part;
    }
}

TEST(Hostile, LayoutFileKinds) {
    TempDir dir;
    fs::create_directory(dir / "folder.json");
    EXPECT_NE(layout_error(dir / "folder.json").find("is a directory"), std::string::npos);
    std::string big(65u << 20, ' ');
    big[0] = '{';
    big.back() = '}';
    write_file(dir / "big.json", big);
    EXPECT_NE(layout_error(dir / "big.json").find("larger than 64 MB"), std::string::npos);
#ifndef _WIN32
    EXPECT_NE(layout_error("/dev/zero").find("larger than 64 MB"), std::string::npos);
    // A FIFO is read to its end like a file.
    ASSERT_EQ(mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    std::thread writer([&] { write_file(dir / "fifo.json", R"({"page": {"width_mm": 50}})"); });
    Layout l = load_layout(dir / "fifo.json");
    writer.join();
    EXPECT_EQ(l.page.width_mm, 50);
#endif
}

TEST(Hostile, NumbersOutOfRangeNameTheElementAndKey) {
    struct Case {
        const char* text;
        const char* part;  // nullptr: loads
    };
    const Case cases[] = {
        {R"({"page": {"width_mm": 1e400}})", "layout.json' is not valid JSON: [json.exception.out_of_range.406]"},
        {R"({"page": {"margin_mm": 1e308}})", "page (PageConfig): 'margin_mm' must lie between -1000000000 and 1000000000, got 1e+308"},
        {R"({"page": {"width_mm": 1e300}})", "page (PageConfig): 'width_mm' must lie between -5080 and 5080"},
        {R"({"page": {"height_mm": -6000}})", "'height_mm' must lie between -5080 and 5080"},
        {R"({"page": {"width_mm": 5080, "height_mm": 5080}})", nullptr},
        {R"({"fields": [{"name": "A", "x_mm": 1e308, "y_mm": 0}]})", "fields[0] (FieldConfig): 'x_mm' must lie between"},
        {R"({"fields": [{"name": "A", "x_mm": 0, "y_mm": 0, "font_size": -1e300}]})", "fields[0] (FieldConfig): 'font_size'"},
        {R"({"fields": [{"name": "A", "x_mm": 0, "y_mm": 0, "max_width_mm": 1e12}]})", "'max_width_mm' must lie between"},
        {R"({"qrs": [{}, {"border": 1e10}]})", "qrs[1] (QRConfig): 'border' must lie between"},
        {R"({"qr": {"size_mm": 1e20}})", "qr (QRConfig): 'size_mm' must lie between"},
        {R"({"barcode": {"rotate_deg": 1e300}})", "barcode (BarcodeConfig): 'rotate_deg' must lie between"},
        {R"({"images": [{"file": "a.png", "x_mm": 0, "y_mm": 0, "width_mm": 1e200}]})", "images[0] (ImageConfig): 'width_mm'"},
        {R"({"page": {"margin_mm": 1e6}, "qr": {"border": 1e9}})", nullptr},
    };
    for (const auto& c : cases) {
        std::string e = layout_text_error(c.text);
        if (c.part) {
            EXPECT_NE(e.find(c.part), std::string::npos) << c.text << " -> " << e;
        } else {
            EXPECT_EQ(e, "(loaded)") << c.text;
        }
    }
}

TEST(Hostile, QrBorderBeyondTheBoxFailsWithAMessage) {
    Job job;
    job.layout(R"({"qr": {"field": "VAR1", "border": 1000000000}})").input("abc\n");
    try {
        job.run();
        FAIL();
    } catch (const RenderError& e) {
        EXPECT_NE(std::string(e.what()).find("record 1: QR code box is too large"), std::string::npos) << e.what();
    }
}

#ifndef _WIN32
// Inputs that can be read only once: every record arrives, and a byte that
// does not decode still fails the job before its first page.
TEST(Hostile, InputReadOnceFromPipesAndFifos) {
    const std::string records = "first record\nsecond record\nthird\n";
    auto through_pipe = [](const std::string& bytes, const fs::path& layout, const fs::path& out) {
        int fds[2];
        if (pipe(fds) != 0) throw std::runtime_error("pipe");
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                ssize_t n = write(fds[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            close(fds[1]);
        });
        try {
            build_pdf("/dev/fd/" + std::to_string(fds[0]), layout, out);
        } catch (...) {
            writer.join();
            close(fds[0]);
            throw;
        }
        writer.join();
        close(fds[0]);
    };
    Job job;
    job.layout("{}").input("");
    through_pipe(records, job.path("layout.json"), job.path("pipe.pdf"));
    EXPECT_EQ(page_count(job.path("pipe.pdf")), 3);
    // More than one read chunk.
    std::string many;
    for (int i = 0; i < 5000; ++i) many += "record " + std::to_string(i) + "\n";
    through_pipe(many, job.path("layout.json"), job.path("many.pdf"));
    EXPECT_EQ(page_count(job.path("many.pdf")), 5000);
    try {
        through_pipe("good\nbad \xFF\n", job.path("layout.json"), job.path("bad.pdf"));
        FAIL();
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("byte 0xFF at offset 9"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(job.path("bad.pdf")));

    ASSERT_EQ(mkfifo(job.path("fifo.txt").c_str(), 0600), 0);
    std::thread writer([&] { write_file(job.path("fifo.txt"), records); });
    build_pdf(job.path("fifo.txt"), job.path("layout.json"), job.path("fifo.pdf"));
    writer.join();
    EXPECT_EQ(page_count(job.path("fifo.pdf")), 3);

    build_pdf("/dev/null", job.path("layout.json"), job.path("null.pdf"));
    EXPECT_EQ(page_count(job.path("null.pdf")), 0);
}
#endif

TEST(Hostile, UnpairedSurrogatesFailWithTheirOffset) {
    struct Case {
        std::string bytes;
        const char* encoding;
        std::u32string text;
        const char* error_part;  // nullptr: decodes to text
    };
    const Case cases[] = {
        {"a+2D3eAA-b", "UTF-7", U"a\U0001F600b", nullptr},
        {"a+2D8A-b", "UTF-7", U"", "unpaired surrogate U+D83F at offset 2"},  // its first base64 character
        {"ab+3gA-", "UTF-7", U"", "unpaired surrogate U+DE00 at offset 3"},
        {"a+2D0-", "UTF-7", U"", "unpaired surrogate"},  // a lead at the very end
        {std::string("a\0\0\xD8" "b\0", 6), "utf-16le", U"", "at offset 2"},
        {std::string("\0a\xDC\0", 4), "utf-16be", U"", "at offset 2"},
        {std::string("\xFF\xFE" "a\0\0\xD8", 6), "utf-16", U"", "at offset 4"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_file(dir / "in.txt", c.bytes);
        std::u32string got;
        std::string error;
        try {
            DecodedText text(dir / "in.txt", c.encoding);
            text.verify();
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
    // Through the job: no page, the offset in the message.
    Job job;
    job.layout("{}").input("line one\nx+2D8A-\n");
    try {
        job.run(",", "UTF-7");
        FAIL();
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find("unpaired surrogate U+D83F at offset 11"), std::string::npos) << e.what();
    }
}

// Header mode with 100,000 columns: looking each column up by scanning the
// header would take minutes here.
TEST(Hostile, HeaderModeWithAHundredThousandColumns) {
    constexpr int COLUMNS = 100000;
    std::string header, row;
    for (int i = 0; i < COLUMNS; ++i) {
        header += (i ? "," : "") + std::string("c") + std::to_string(i);
        row += (i ? "," : "") + std::string("v") + std::to_string(i);
    }
    Job job;
    job.layout(R"({"has_header": true, "fields": [{"name": "c99999", "x_mm": 10, "y_mm": 10},
                                                  {"name": "c0", "x_mm": 10, "y_mm": 20}]})")
        .input(header + "\n" + row + "\n" + row + "\n");
    auto r = job.run();
    EXPECT_EQ(page_count(r.pdf), 2);
    std::string text = traced_text(trace_glyphs(r.pdf, 2));
    EXPECT_NE(text.find("v99999"), std::string::npos) << text;
    EXPECT_NE(text.find("v0"), std::string::npos) << text;
}
