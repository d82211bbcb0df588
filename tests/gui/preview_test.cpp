// The preview's drawing: the engine's pages painted with QPainter against
// poppler's rendering of the PDF the job writes from the same files.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>
#include <iostream>

#include "job/job.h"
#include "preview.h"
#include "qt_canvas.h"
#include "tools.h"

using namespace labels::gui;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

struct Difference {
    double mean = 0;      // mean absolute difference of the grey levels, 0 to 255
    double far_share = 0;  // share of pixels whose grey levels differ by more than 96
};

Difference compare(const QImage& a, const QImage& b) {
    QImage ga = a.convertToFormat(QImage::Format_Grayscale8);
    QImage gb = b.convertToFormat(QImage::Format_Grayscale8);
    double sum = 0;
    long far = 0;
    for (int y = 0; y < ga.height(); ++y) {
        const uchar* ra = ga.constScanLine(y);
        const uchar* rb = gb.constScanLine(y);
        for (int x = 0; x < ga.width(); ++x) {
            int d = std::abs(int(ra[x]) - int(rb[x]));
            sum += d;
            if (d > 96) ++far;
        }
    }
    double n = double(ga.width()) * ga.height();
    return {sum / n, far / n};
}

// Page 1 of the job's PDF as poppler draws it at `dpi`.
QImage poppler_page(const fs::path& input, const fs::path& layout, const fs::path& pictures, int page, int dpi,
                    const fs::path& dir) {
    fs::path pdf = dir / "job.pdf";
    fs::path cwd = fs::current_path();
    fs::current_path(pictures);
    labels::JobOptions options;
    std::ostringstream warnings;
    options.warnings = &warnings;
    labels::build_pdf(input, layout, pdf, options);
    fs::current_path(cwd);
    auto r = run("pdftoppm -r " + std::to_string(dpi) + " -f " + std::to_string(page) + " -l " +
                 std::to_string(page) + " -png -singlefile " + quote(pdf) + " " + quote(dir / "poppler"));
    EXPECT_EQ(r.status, 0) << r.output;
    return QImage(q(dir / "poppler.png"));
}

}  // namespace

// The shipped label and the bench label, on the pages of several records:
// text, QR code, barcode, background and logo where poppler puts them.
TEST(PreviewDrawing, MatchesPopplerAtTheSameResolution) {
    TempDir dir;
    const fs::path src = LABELS_SOURCE_DIR;
    struct Case {
        fs::path input, layout, pictures;
        int page;
        int dpi;
    };
    const Case cases[] = {
        {src / "examples/products.txt", src / "resources/layout.json", src / "resources", 1, 96},
        {src / "examples/products.txt", src / "resources/layout.json", src / "resources", 3, 150},
        {src / "examples/products.csv", src / "examples/layout_header.json", src / "resources", 2, 96},
    };
    for (const auto& c : cases) {
        auto pages = render_preview(q(c.input), q(c.layout), q(c.pictures), c.page, c.dpi);
        ASSERT_EQ(static_cast<int>(pages.size()), c.page);
        QImage ours = pages.back();
        QImage theirs = poppler_page(c.input, c.layout, c.pictures, c.page, c.dpi, dir.path());
        ASSERT_FALSE(theirs.isNull());
        ASSERT_EQ(ours.size(), theirs.size());
        Difference d = compare(ours, theirs);
        // Measured: a mean of 3 to 4.5 and 0.1 to 1.5 % far off, from the
        // edges of glyphs, bars and modules rasterised a little differently.
        EXPECT_LT(d.mean, 6.0) << c.input << " page " << c.page;
        EXPECT_LT(d.far_share, 0.025) << c.input << " page " << c.page;
        std::cout << "page " << c.page << " at " << c.dpi << " dpi: mean " << d.mean << ", far " << d.far_share
                  << "\n";
        ours.save(q(dir / "ours.png"));
        if (getenv("LABELS_KEEP_PREVIEW")) {
            ours.save(QString("/tmp/preview_ours_%1.png").arg(c.page));
            theirs.save(QString("/tmp/preview_poppler_%1.png").arg(c.page));
        }
        // A page drawn wrongly is caught: the same page one record on.
        if (pages.size() >= 2) {
            Difference wrong = compare(pages[pages.size() - 2], theirs);
            EXPECT_GT(wrong.far_share, 0.025) << c.input;
            std::cout << "  the page before: far " << wrong.far_share << "\n";
        }
    }
}
