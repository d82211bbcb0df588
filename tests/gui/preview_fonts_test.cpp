// The preview's drawing of text in embedded fonts: the same glyphs at the
// same places as poppler draws them from the PDF the job writes, for
// shaped scripts and for the standard fonts' stand-ins.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "labels/job.h"
#include "preview.h"
#include "tools.h"

using namespace labels::gui;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const fs::path SOURCE = LABELS_SOURCE_DIR;

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

// The mean absolute difference of the grey levels, 0 to 255, and the
// share of pixels that differ by more than 96.
std::pair<double, double> difference(const QImage& a, const QImage& b) {
    const QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    const QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    long far = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* ra = ga.constScanLine(y);
        const uchar* rb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x) {
            const int d = std::abs(int(ra[x]) - int(rb[x]));
            sum += d;
            if (d > 96) ++far;
        }
    }
    const double n = double(ga.width()) * ga.height();
    return {sum / n, far / n};
}

}  // namespace

// Names in seven scripts in DejaVu Sans (Arabic joined, Vietnamese marks
// stacked), and the shipped label with the standard fonts embedded: each
// page as the preview draws it is poppler's page, and not the page before.
TEST(PreviewDrawing, EmbeddedFontsMatchPoppler) {
    TempDir dir;
    const fs::path resources = SOURCE / "resources";
    nlohmann::json shipped = nlohmann::json::parse(read_file(resources / "layout.json"));
    shipped["embed_standard_fonts"] = true;
    write_file(dir / "embedded.json", shipped.dump());
    struct Case {
        fs::path input, layout;
        int page;
        int dpi;
        double mean,
            far;  // the limits: measured 0.3 to 0.9 and 0.1 to 0.5 % on text alone, and as
                  // PreviewDrawing.MatchesPopplerAtTheSameResolution allows with pictures and symbols
    };
    const Case cases[] = {
        {SOURCE / "examples" / "names_unicode.csv", SOURCE / "examples" / "layout_unicode.json", 3, 150, 2,
         0.01},
        {SOURCE / "examples" / "names_unicode.csv", SOURCE / "examples" / "layout_unicode.json", 6, 150, 2,
         0.01},
        {SOURCE / "examples" / "names_unicode.csv", SOURCE / "examples" / "layout_unicode.json", 7, 200, 2,
         0.01},
        {SOURCE / "examples" / "products.txt", dir / "embedded.json", 2, 150, 6, 0.025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.filename().string() + " page " + std::to_string(c.page));
        const std::vector<QImage> pages =
            render_preview(q(c.input), q(c.layout), q(resources), c.page, c.dpi);
        ASSERT_EQ(static_cast<int>(pages.size()), c.page);

        const fs::path pdf = dir / "job.pdf";
        labels::JobOptions options;
        std::ostringstream warnings;
        options.warnings = &warnings;
        options.picture_dir = resources;
        labels::build_pdf(c.input, c.layout, pdf, options);
        const std::string n = std::to_string(c.page);
        const auto r = run("pdftoppm -r " + std::to_string(c.dpi) + " -f " + n + " -l " + n +
                           " -png -singlefile " + quote(pdf) + " " + quote(dir / "poppler"));
        ASSERT_EQ(r.status, 0) << r.output;
        const QImage theirs(q(dir / "poppler.png"));
        ASSERT_EQ(pages.back().size(), theirs.size());
        const auto [mean, far] = difference(pages.back(), theirs);
        const auto [wrong_mean, wrong_far] = difference(pages[pages.size() - 2], theirs);
        std::cout << "mean " << mean << ", far " << far << "; the page before: far " << wrong_far << "\n";
        EXPECT_LT(mean, c.mean);
        EXPECT_LT(far, c.far);
        EXPECT_GT(wrong_far, 3 * far);
    }
}
