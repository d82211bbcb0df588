#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "build/build.h"
#include "layout/layout.h"
#include "render/ean13.h"
#include "tools.h"

using namespace testing_support;
namespace fs = std::filesystem;

// The shipped layout on the shipped examples, run from the resource
// directory as the window does: every page complete, every code scans.
TEST(Shipped, ExamplesOnTheShippedLayout) {
    const fs::path source = LABELS_SOURCE_DIR;
    TempDir dir;
    fs::path before = fs::current_path();
    fs::current_path(source / "resources");
    std::ostringstream warnings;
    fs::path out = dir / "labels.pdf";
    labels::build_pdf(source / "examples" / "products.txt", "layout.json", out, ",", "utf-8", std::nullopt, &warnings);
    fs::current_path(before);
    EXPECT_EQ(warnings.str(), "");
    ASSERT_TRUE(qpdf_ok(out));
    EXPECT_EQ(pdfinfo_value(out, "Pages"), "5");
    EXPECT_NE(pdfinfo_value(out, "Page size").find("283.465 x 170.079"), std::string::npos);
    std::set<std::string> decoded;
    for (const auto& line : zbar_decode_all(out, 203)) decoded.insert(line);
    EXPECT_TRUE(decoded.count("EAN-13:4006381333931"));
    EXPECT_TRUE(decoded.count("QR-Code:https://example.com/p/PRD-000123?lot=LOT2412A"));
    EXPECT_EQ(decoded.size(), 10u) << "a QR code and an EAN-13 on each of the five pages";
    EXPECT_NE(page_text(out, 3).find("HERGESTELLT IN \xC3\x96STERREICH"), std::string::npos) << page_text(out, 3);
}

TEST(Shipped, HeaderModeExample) {
    const fs::path source = LABELS_SOURCE_DIR;
    TempDir dir;
    fs::path before = fs::current_path();
    fs::current_path(source / "resources");
    std::ostringstream warnings;
    fs::path out = dir / "table.pdf";
    labels::build_pdf(source / "examples" / "products.csv", source / "examples" / "layout_header.json", out, ",",
                      "utf-8", std::nullopt, &warnings);
    fs::current_path(before);
    EXPECT_EQ(warnings.str(), "");
    EXPECT_EQ(pdfinfo_value(out, "Pages"), "3");
    EXPECT_NE(page_text(out, 2).find("noisette"), std::string::npos);  // a quoted value with a comma
}
