// The job watched from outside: progress reports, the cancel flag, and the
// first pages drawn onto another canvas without writing a file.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <sstream>

#include "labels/errors.h"
#include "labels/job.h"
#include "job_fixture.h"
#include "pdf/error.h"

using namespace labels;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const std::string FIELDS = R"("fields": [{"name": "VAR1", "x_mm": 0, "y_mm": 10}])";

struct Report {
    std::uint64_t done;
    std::optional<std::uint64_t> total;
};

std::vector<Report> run_watched(Job& job, std::optional<std::int64_t> limit = std::nullopt,
                                const std::atomic<bool>* cancel = nullptr,
                                std::function<void()> on_report = {}) {
    std::vector<Report> reports;
    JobOptions options;
    options.limit = limit;
    options.cancel = cancel;
    std::ostringstream warnings;
    options.warnings = &warnings;
    options.progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
        reports.push_back({done, total});
        if (on_report) on_report();
    };
    build_pdf(job.path("input.txt"), job.path("layout.json"), job.path("out.pdf"), options);
    return reports;
}

std::string without_dates(std::string s) {
    for (const char* key : {"/CreationDate (", "/ModDate ("}) {
        auto p = s.find(key);
        if (p != std::string::npos) s.erase(p, s.find(')', p) - p);
    }
    return s;
}

// Notes what is drawn on each page: its texts, in order.
class NoteCanvas final : public pdf::Canvas {
public:
    std::vector<std::string> texts;
    void draw_winansi(double, double, std::string_view s) override { texts.emplace_back(s); }
    void fill_rects(std::span<const pdf::Rect>) override {}
    void translate(double, double) override {}

protected:
    void place_image(const std::shared_ptr<const pdf::Image>&, const pdf::Rect&, pdf::Mask) override {}
    void place_inline_grey(const std::uint8_t*, int, int, const pdf::Rect&) override {}
    void push_state() override {}
    void pop_state() override {}
    void turn(double, double) override {}
};

// Notes every filled rectangle and picture box, so two drawings can be compared.
class ShapeCanvas final : public pdf::Canvas {
public:
    std::vector<std::array<double, 4>> shapes;
    void draw_winansi(double, double, std::string_view) override {}
    void fill_rects(std::span<const pdf::Rect> rects) override {
        for (const pdf::Rect& r : rects) shapes.push_back({r.x, r.y, r.width, r.height});
    }
    void translate(double, double) override {}

protected:
    void place_image(const std::shared_ptr<const pdf::Image>&, const pdf::Rect& b, pdf::Mask) override {
        shapes.push_back({b.x, b.y, b.width, b.height});
    }
    void place_inline_grey(const std::uint8_t*, int w, int h, const pdf::Rect& b) override {
        shapes.push_back({b.x, b.y, b.width + w, b.height + h});
    }
    void push_state() override {}
    void pop_state() override {}
    void turn(double, double) override {}
};

}  // namespace

// The total is the number of pages the job makes, whatever the input's
// form; the reports start without it and end with every page drawn.
TEST(JobProgress, ReportsReachTheNumberOfPages) {
    std::string many;
    for (int i = 0; i < 700; ++i) many.append("R").append(std::to_string(i)).append("\n\n");
    struct Case {
        std::string layout, input;
        std::optional<std::int64_t> limit;
        std::uint64_t pages;
    };
    const Case cases[] = {
        {"{" + FIELDS + "}", many, std::nullopt, 700},
        {"{" + FIELDS + "}", many, 650, 650},
        {"{" + FIELDS + "}", "", std::nullopt, 0},
        {R"({"has_leading_varline": true, )" + FIELDS + "}", "VARS\na\nb\n", std::nullopt, 2},
        {R"({"has_header": true, )" + FIELDS + "}", "VAR1,B\n\"x\ny\",1\n\nz,2\n", std::nullopt, 2},
    };
    for (const auto& c : cases) {
        Job job;
        job.layout(c.layout).input(c.input);
        auto reports = run_watched(job, c.limit);
        ASSERT_GE(reports.size(), 2u);
        EXPECT_EQ(reports.front().done, 0u);
        EXPECT_FALSE(reports.front().total.has_value());
        for (std::size_t i = 1; i < reports.size(); ++i) {
            EXPECT_GE(reports[i].done, reports[i - 1].done);
            EXPECT_EQ(reports[i].total, std::optional<std::uint64_t>(c.pages)) << c.input;
        }
        EXPECT_EQ(reports.back().done, c.pages);
        if (c.pages) {
            EXPECT_EQ(page_count(job.path("out.pdf")), static_cast<int>(c.pages));
        }
    }
}

// Being watched changes nothing in the file.
TEST(JobProgress, SameFileWithAndWithoutReports) {
    Job job;
    std::string lines;
    for (int i = 0; i < 300; ++i) lines += "PRD-" + std::to_string(i) + "\n";
    job.layout("{" + FIELDS + R"(, "qr": {"field": "VAR1", "x_mm": 60, "size_mm": 20}})").input(lines);
    std::string plain = read_file(job.run().pdf);
    run_watched(job);
    EXPECT_EQ(without_dates(plain), without_dates(read_file(job.path("out.pdf"))));
}

// Cancelled before the first page, mid-way or while counting: nothing at
// the output path but the older file, no temporary file left behind.
TEST(JobCancel, LeavesNoFileAndKeepsAnOlderOne) {
    std::string lines;
    for (int i = 0; i < 20000; ++i) lines.append("R").append(std::to_string(i)).append("\n");
    enum When { WhileCounting, AtTheFirstPage, MidWay };
    for (When when : {WhileCounting, AtTheFirstPage, MidWay}) {
        for (bool older : {false, true}) {
            Job job;
            job.layout("{" + FIELDS + "}").input(lines);
            if (older) write_file(job.path("out.pdf"), "older");
            std::atomic<bool> cancel{false};
            std::vector<Report> seen;
            try {
                JobOptions options;
                std::ostringstream warnings;
                options.warnings = &warnings;
                options.cancel = &cancel;
                options.progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
                    seen.push_back({done, total});
                    if (when == WhileCounting || (when == AtTheFirstPage && total) ||
                        (when == MidWay && done > 0)) {
                        cancel = true;
                    }
                };
                build_pdf(job.path("input.txt"), job.path("layout.json"), job.path("out.pdf"), options);
                ADD_FAILURE() << "not cancelled";
            } catch (const CancelledError&) {
            }
            ASSERT_FALSE(seen.empty());
            if (when == MidWay) {
                EXPECT_LT(seen.back().done, 20000u);
            } else {
                EXPECT_EQ(seen.back().done, 0u);
            }
            auto expected = older ? std::vector<std::string>{"input.txt", "layout.json", "out.pdf"}
                                  : std::vector<std::string>{"input.txt", "layout.json"};
            EXPECT_EQ(list_dir(job.dir()), expected) << when;
            if (older) {
                EXPECT_EQ(read_file(job.path("out.pdf")), "older");
            }
        }
    }
    // A flag that is never raised changes nothing.
    Job job;
    job.layout("{" + FIELDS + "}").input("a\nb\n");
    std::atomic<bool> idle{false};
    run_watched(job, std::nullopt, &idle);
    EXPECT_EQ(page_count(job.path("out.pdf")), 2);
}

// render_pages draws what build_pdf would on its first pages, each on the
// canvas handed out for it, and fails as build_pdf fails.
TEST(RenderPages, FirstPagesOnAnyCanvasAndTheSameFailures) {
    Job job;
    job.layout(R"({"page": {"width_mm": 100, "height_mm": 60, "orientation": "landscape"}, )" + FIELDS + "}")
        .input("a\n\nb\nc\nd\n");
    std::vector<std::unique_ptr<NoteCanvas>> pages;
    JobOptions options;
    std::ostringstream warnings;
    options.warnings = &warnings;
    std::pair<double, double> size;
    auto canvas_for = [&](std::int64_t index, double w, double h) -> pdf::Canvas& {
        EXPECT_EQ(index, static_cast<std::int64_t>(pages.size()));
        size = {w, h};
        pages.push_back(std::make_unique<NoteCanvas>());
        return *pages.back();
    };
    EXPECT_EQ(render_pages(job.path("input.txt"), job.path("layout.json"), options, 3, canvas_for), 3);
    EXPECT_NEAR(size.first, 283.46, 0.01);
    EXPECT_NEAR(size.second, 170.08, 0.01);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[0]->texts.front(), "a");
    EXPECT_EQ(pages[1]->texts.front(), "b");
    EXPECT_EQ(pages[2]->texts.front(), "c");
    pages.clear();
    EXPECT_EQ(render_pages(job.path("input.txt"), job.path("layout.json"), options, 10, canvas_for), 4);
    EXPECT_EQ(list_dir(job.dir()), (std::vector<std::string>{"input.txt", "layout.json"}));

    struct Case {
        std::string layout, input;
    };
    const Case failing[] = {
        {R"({"fields": [{"name": "VAR1"}]})", "x\n"},
        {"{}", "ok\n\xFF\n"},
        {R"({"page": {"width_mm": 0}})", "x\n"},
        {R"({"qr": {"value_template": "{CODE}"}})", "x\n"},
    };
    for (const auto& c : failing) {
        Job bad;
        bad.layout(c.layout).input(c.input);
        std::string built, previewed;
        try {
            bad.run();
        } catch (const std::exception& e) {
            built = e.what();
        }
        try {
            pages.clear();
            render_pages(bad.path("input.txt"), bad.path("layout.json"), options, 3, canvas_for);
        } catch (const std::exception& e) {
            previewed = e.what();
        }
        EXPECT_NE(built, "");
        EXPECT_EQ(previewed, built);
    }
}

// A printer's resolution (snap_dpi) puts the codes on its dots as the
// layout's own printer_dpi would, and gives way to it; render_pages reports
// its progress, with the total, and what it drew.
TEST(RenderPages, SnapDpiProgressAndReport) {
    const std::string codes =
        R"("qrs": [{"value_template": "{VAR1}", "x_mm": 30, "y_mm": 2, "size_mm": 17.3}],
        "barcodes": [{"type": "EAN13", "field": "VAR3", "x_mm": 2, "y_mm": 6, "width_mm": 26.1, "height_mm": 14,
                      "human_readable": false}]})";
    const auto drawn = [&](const std::string& dpi, std::optional<int> snap) {
        Job job;
        job.layout(R"({"page": {"width_mm": 80, "height_mm": 30, "orientation": "landscape")" + dpi + "}, " +
                   codes)
            .input("PRD-1,x,400638133393\nPRD-2,x,590123412345\nPRD-3,x,400638133393\n");
        JobOptions options;
        options.snap_dpi = snap;
        std::vector<Report> reports;
        options.progress = [&](std::uint64_t done, std::optional<std::uint64_t> total) {
            reports.push_back({done, total});
        };
        JobReport report;
        options.report = &report;
        ShapeCanvas canvas;
        EXPECT_EQ(render_pages(job.path("input.txt"), job.path("layout.json"), options, 100,
                               [&](std::int64_t, double, double) -> pdf::Canvas& { return canvas; }),
                  3);
        EXPECT_EQ(report.pages, 3u);
        EXPECT_EQ(report.labels, 3u);
        EXPECT_FALSE(reports.empty());
        EXPECT_EQ(reports.back().done, 3u);
        EXPECT_EQ(reports.back().total, std::optional<std::uint64_t>(3));
        return canvas.shapes;
    };
    const auto plain = drawn("", std::nullopt);
    EXPECT_EQ(drawn("", 203), drawn(R"(, "printer_dpi": 203)", std::nullopt));
    EXPECT_NE(drawn("", 203), plain);
    EXPECT_NE(drawn("", 203), drawn("", 300));
    EXPECT_EQ(drawn(R"(, "printer_dpi": 300)", 203), drawn(R"(, "printer_dpi": 300)", std::nullopt));
}
