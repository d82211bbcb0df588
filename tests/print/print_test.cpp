// Printing through a real print server: the tests' own cupsd
// (tests/print/cups-server.sh, started by the PrintServer fixture), whose
// PDF printers write what they are sent to a file. What they wrote is read
// back as users' tools read it: pages, page sizes, text, and the codes
// decoded with zbar at the printer's resolution. The window's settings are
// in a scratch folder of each test's own (scratch_settings.cpp).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPrintDialog>
#include <QPrinterInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cmath>
#include <regex>
#include <thread>

#include "app.h"
#include "labels/errors.h"
#include "print_job.h"
#include "print_setup.h"
#include "tools.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

fs::path server_dir() {
    const char* server = std::getenv("CUPS_SERVER");
    return server ? fs::path(server).parent_path() : fs::path();
}

// A PDF printer of the test's own, reporting `dpi` dots per inch; taken
// away again with the object.
class Queue {
public:
    Queue(std::string name, int dpi) : name_(std::move(name)), out_(server_dir() / "out" / (name_ + ".pdf")) {
        fs::remove(out_);
        const CommandResult r = run(std::string(CUPS_SERVER_SCRIPT) + " queue " + quote(server_dir()) + " " +
                                    name_ + " " + std::to_string(dpi));
        EXPECT_EQ(r.status, 0) << r.output;
    }
    ~Queue() { run("lpadmin -x " + name_); }
    const std::string& name() const { return name_; }
    const fs::path& out() const { return out_; }

    // The jobs of the queue: "not-completed", "completed" or "all".
    std::string jobs(const std::string& which) const {
        return run("lpstat -W " + which + " -o " + name_ + " 2>/dev/null").output;
    }
    // What the printer wrote, once the queue has no job left to print, moved
    // to a folder of the queue's own (the printers share theirs), so that
    // the next job's output is told from it.
    fs::path printed() {
        const fs::path mine = mine_ / ("printed" + std::to_string(++printed_) + ".pdf");
        for (int i = 0; i < 300; ++i) {
            if (jobs("not-completed").empty() && fs::exists(out_)) {
                fs::copy_file(out_, mine);
                fs::remove(out_);
                return mine;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << name_ << " printed nothing; jobs: " << jobs("all");
        return mine;
    }

private:
    std::string name_;
    fs::path out_;
    TempDir mine_;
    int printed_ = 0;
};

// The job names the print server logged for a queue's jobs.
std::vector<std::string> logged_job_names() {
    std::vector<std::string> names;
    const std::string log = read_file(server_dir() / "log" / "page_log");
    static const std::regex line(R"re("\d+ ([^"]*)")re");
    for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it)
        names.push_back((*it)[1]);
    return names;
}

CommandResult labelgen(const std::string& args) { return run(quote(LABELGEN_PATH) + " " + args + " 2>&1"); }

// Each page's size in points, as pdfinfo reads it.
std::vector<std::pair<double, double>> page_sizes(const fs::path& pdf) {
    const std::string info = run("pdfinfo -f 1 -l 100000 " + quote(pdf)).output;
    static const std::regex size(R"(Page +\d+ size: +([\d.]+) x ([\d.]+) pts)");
    std::vector<std::pair<double, double>> sizes;
    for (std::sregex_iterator it(info.begin(), info.end(), size), end; it != end; ++it) {
        sizes.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
    }
    return sizes;
}

// A page rendered in grey at `dpi`, as poppler renders it.
std::string raster(const fs::path& pdf, int dpi, int page = 1) {
    TempDir dir;
    const CommandResult r = run("pdftoppm -r " + std::to_string(dpi) + " -gray -f " + std::to_string(page) +
                                " -l " + std::to_string(page) + " " + quote(pdf) + " " + quote(dir / "p"));
    EXPECT_EQ(r.status, 0) << r.output;
    const auto names = list_dir(dir.path());
    return names.empty() ? std::string() : read_file(dir / names.front());
}

constexpr double PT_PER_MM = 72 / 25.4;

// The printer's paper is set in points; the page boxes Qt's PDF print
// engine writes (what CUPS is sent on Linux) hold whole points, so a
// printed side is within half a point of the page's.
constexpr double SIDE_PT = 0.5;

class Printing : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(server_dir().empty())
            << "CUPS_SERVER is not set: the tests need the PrintServer fixture";
        write_file(
            dir_ / "labels.txt",
            "CODE,NAME,EAN\nPRD-1,Tea,400638133393\nPRD-2,Coffee,590123412345\nPRD-3,Cocoa,400638133393\n");
    }
    void write_layout(const std::string& page, const std::string& extra = "") {
        write_file(dir_ / "layout.json", R"({"has_header": true, "page": )" + page + R"(, "fields": [
            {"name": "CODE", "x_mm": 2, "y_mm": 5, "font_size": 8},
            {"name": "NAME", "x_mm": 2, "y_mm": 9, "font_size": 8}])" +
                                             extra + "}");
    }
    std::string job_args() const {
        return "--input " + quote(dir_ / "labels.txt") + " --layout " + quote(dir_ / "layout.json");
    }

    TempDir dir_;
};

// Codes of the kinds the printer's dots matter for, and no text (whose
// glyphs are placed on the device's own grid).
const std::string CODES = R"(,
    "qrs": [{"value_template": "https://example.com/p/{CODE}", "x_mm": 30, "y_mm": 2, "size_mm": 20}],
    "barcodes": [{"type": "EAN13", "field": "EAN", "x_mm": 2, "y_mm": 6, "width_mm": 26, "height_mm": 14,
                  "human_readable": false},
                 {"symbology": "code128", "value_template": "{CODE}", "x_mm": 52, "y_mm": 4, "width_mm": 26, "height_mm": 10,
                  "human_readable": false}])";

}  // namespace

// Labels and sheets printed at their own size: one page a label (or a
// sheet), each as large as the page the PDF build makes.
TEST_F(Printing, PagesAreTheLabelsAndSheetsSize) {
    struct Case {
        std::string page, sheet;
        double across_mm, down_mm;
        int pages;
    };
    const std::vector<Case> cases = {
        {R"({"width_mm": 100, "height_mm": 60, "orientation": "landscape"})", "", 100, 60, 3},
        {R"({"width_mm": 50.8, "height_mm": 25.4, "orientation": "landscape"})", "", 50.8, 25.4, 3},
        {R"({"width_mm": 57, "height_mm": 32, "orientation": "portrait"})", "", 32, 57, 3},
        {R"({"width_mm": 101.6, "height_mm": 152.4, "orientation": "portrait"})", "", 101.6, 152.4, 3},
        {R"({"width_mm": 70, "height_mm": 37, "orientation": "landscape"})",
         R"(, "sheet": {"template": "a4-3x8-70x37"})", 210, 297, 1},
        {R"({"width_mm": 48, "height_mm": 25, "orientation": "landscape"})",
         R"(, "sheet": {"paper": {"width_mm": 100, "height_mm": 150}, "columns": 2, "rows": 1,
                        "label_width_mm": 48, "label_height_mm": 25, "left_mm": 1, "top_mm": 2})",
         100, 150, 2},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page + c.sheet);
        write_layout(c.page, c.sheet);
        Queue queue("sizes" + std::to_string(n++), 203);
        const CommandResult r = labelgen("--print " + queue.name() + " " + job_args());
        ASSERT_EQ(r.status, 0) << r.output;
        const fs::path printed = queue.printed();
        const auto sizes = page_sizes(printed);
        ASSERT_EQ(sizes.size(), static_cast<std::size_t>(c.pages));
        for (const auto& [w, h] : sizes) {
            EXPECT_NEAR(w, c.across_mm * PT_PER_MM, SIDE_PT);
            EXPECT_NEAR(h, c.down_mm * PT_PER_MM, SIDE_PT);
        }
        EXPECT_NE(page_text(printed, 1).find("Tea"), std::string::npos);
        EXPECT_NE(page_text(printed, c.pages).find("Cocoa"), std::string::npos);
    }
    // No PDF of the job's own is written.
    EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"labels.txt", "layout.json"}));
}

// Codes scan at 203 and 300 dpi, on the printer's own dots: a layout
// without printer_dpi prints as it would with the printer's resolution as
// its printer_dpi, and a layout's own printer_dpi is not snapped again.
TEST_F(Printing, CodesLandOnThePrintersDots) {
    Queue q203("dots203", 203), q300("dots300", 300);
    const std::string page = R"({"width_mm": 80, "height_mm": 30, "orientation": "landscape")";
    std::map<std::string, std::string> printed;  // "layout's dpi/printer's dpi": the first page at 600 dpi
    for (const std::string layout_dpi : {"", "203", "300"}) {
        write_file(dir_ / "layout.json", R"({"has_header": true, "page": )" + page +
                                             (layout_dpi.empty() ? "" : ", \"printer_dpi\": " + layout_dpi) +
                                             "}" + CODES + "}");
        for (Queue* q : {&q203, &q300}) {
            const int dpi = q == &q203 ? 203 : 300;
            SCOPED_TRACE(layout_dpi + " on " + q->name());
            const CommandResult r = labelgen("--print " + q->name() + " " + job_args());
            ASSERT_EQ(r.status, 0) << r.output;
            const fs::path pdf = q->printed();
            printed[layout_dpi + "/" + std::to_string(dpi)] = raster(pdf, 600);
            // A layout made for another printer's dots is not expected to scan.
            if (!layout_dpi.empty() && layout_dpi != std::to_string(dpi)) {
                fs::remove(pdf);
                continue;
            }
            std::vector<std::string> read;
            for (const Scanned& s : zbar_scan(pdf, dpi, Renderer::Poppler, true)) {
                read.push_back(std::to_string(s.page) + " " + s.type + " " + s.data);
            }
            std::sort(read.begin(), read.end());
            EXPECT_EQ(
                read,
                (std::vector<std::string>{
                    "1 CODE-128 PRD-1", "1 EAN-13 4006381333931", "1 QR-Code https://example.com/p/PRD-1",
                    "2 CODE-128 PRD-2", "2 EAN-13 5901234123457", "2 QR-Code https://example.com/p/PRD-2",
                    "3 CODE-128 PRD-3", "3 EAN-13 4006381333931", "3 QR-Code https://example.com/p/PRD-3"}));
            fs::remove(pdf);
        }
    }
    EXPECT_FALSE(printed["/203"].empty());
    EXPECT_TRUE(printed["/203"] == printed["203/203"]);
    EXPECT_TRUE(printed["/300"] == printed["300/300"]);
    EXPECT_FALSE(printed["/203"] == printed["/300"]);
    EXPECT_FALSE(printed["300/203"] == printed["/203"]);  // the layout's 300 dpi held on the 203 dpi printer
}

// The command line's printing cases: the printers listed, a printer that
// does not exist, --print with --output, and the job's name.
TEST_F(Printing, CommandLineCases) {
    Queue queue("cli", 203);
    write_layout(R"({"width_mm": 50, "height_mm": 30, "orientation": "landscape"})");
    const CommandResult list = labelgen("--list-printers");
    EXPECT_EQ(list.status, 0) << list.output;
    EXPECT_NE(("\n" + list.output).find("\ncli\n"), std::string::npos) << list.output;

    const CommandResult missing = labelgen("--print no-such-printer " + job_args());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("labelgen: no printer named 'no-such-printer'; the printers are:\n"),
              std::string::npos)
        << missing.output;
    EXPECT_NE(missing.output.find("\n  cli\n"), std::string::npos) << missing.output;

    const CommandResult both = labelgen("--print cli --output " + quote(dir_ / "x.pdf") + " " + job_args());
    EXPECT_EQ(both.status, 2);
    EXPECT_NE(both.output.find("--output excludes --print"), std::string::npos) << both.output;
    EXPECT_EQ(queue.jobs("all"), "");

    const CommandResult verbose = labelgen("--print cli --verbose " + job_args());
    EXPECT_EQ(verbose.status, 0) << verbose.output;
    EXPECT_NE(verbose.output.find("labelgen: printed on cli: 3 pages, 3 labels in "), std::string::npos)
        << verbose.output;
    EXPECT_EQ(page_sizes(queue.printed()).size(), 3u);
    const auto names = logged_job_names();
    ASSERT_FALSE(names.empty());
    EXPECT_NE(std::find(names.begin(), names.end(), "labels.txt"), names.end());
    EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"labels.txt", "layout.json"}));
}

// Cancelled mid-job: the print job is aborted and nothing reaches the queue.
TEST_F(Printing, CancelLeavesNoJob) {
    Queue queue("cancel", 203);
    write_layout(R"({"width_mm": 50, "height_mm": 30, "orientation": "landscape"})");
    std::string many = "CODE,NAME,EAN\n";
    for (int i = 0; i < 2000; ++i) many += "PRD-" + std::to_string(i) + ",Tea,400638133393\n";
    write_file(dir_ / "labels.txt", many);
    std::atomic<bool> cancel{false};
    std::uint64_t seen = 0;
    labels::JobOptions options;
    options.cancel = &cancel;
    options.progress = [&](std::uint64_t done, std::optional<std::uint64_t>) {
        seen = done;
        if (done >= 20) cancel = true;
    };
    QPrinter printer(QPrinterInfo::printerInfo("cancel"), QPrinter::HighResolution);
    labels::print::prepare_printer(printer, dir_ / "labels.txt");
    EXPECT_THROW(labels::print::print_labels(printer, dir_ / "labels.txt", dir_ / "layout.json", options),
                 labels::CancelledError);
    EXPECT_GE(seen, 20u);
    EXPECT_LT(seen, 2000u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(queue.jobs("all"), "");
    EXPECT_FALSE(fs::exists(queue.out()));  // nothing was printed
}

// The window: "Print…" opens the print dialog on the printer printed on
// last; accepting it prints the labels, with the build's texts and files
// left alone, and the printer is remembered.
TEST_F(Printing, WindowPrintsThroughTheDialog) {
    Queue queue("window", 300), other("window_other", 203);
    write_layout(R"({"width_mm": 80, "height_mm": 30, "orientation": "landscape"})", CODES);
    labels::gui::remember_printer("window");
    struct RealPrintDialog : labels::gui::QtDialogs {
        std::vector<QString>* errors;
        explicit RealPrintDialog(std::vector<QString>* e) : errors(e) {}
        void error(QWidget*, const QString& t, const QString& x) override { errors->push_back(t + ": " + x); }
        void information(QWidget*, const QString&, const QString&) override {}
    };
    std::vector<QString> errors;
    labels::gui::App app(std::make_unique<RealPrintDialog>(&errors),
                         [this] { return QString::fromStdString(dir_.path().string()); });
    app.txt_path.set(QString::fromStdString((dir_ / "labels.txt").string()));
    QPushButton *print = nullptr, *build = nullptr;
    for (auto* b : app.findChildren<QPushButton*>()) {
        if (b->text() == QString::fromUtf8("Print\u2026")) print = b;
        if (b->text() == "Build PDF") build = b;
    }
    ASSERT_NE(print, nullptr);
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->nextInFocusChain(), print);  // after "Build PDF" in the tab order
    QString offered;
    // The dialog opens modal; it is accepted as a person would, with Enter.
    QTimer accept;
    QObject::connect(&accept, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QPrintDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        accept.stop();
        offered = dialog->printer()->printerName();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    accept.start(50);
    EXPECT_EQ(print->shortcut(), QKeySequence("Alt+R"));
    print->click();
    EXPECT_EQ(offered, "window");
    for (const QString& e : errors) ADD_FAILURE() << e.toStdString();
    EXPECT_EQ(app.status.get().toStdString(), "Printed 3 labels on window.");
    const fs::path printed = queue.printed();
    const auto sizes = page_sizes(printed);
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_NEAR(sizes.front().first, 80 * PT_PER_MM, SIDE_PT);
    EXPECT_NEAR(sizes.front().second, 30 * PT_PER_MM, SIDE_PT);
    EXPECT_EQ(zbar_scan(printed, 300, Renderer::Poppler, true).size(), 9u);
    EXPECT_EQ(labels::gui::printer_to_start_with(), "window");
    EXPECT_EQ(other.jobs("all"), "");
    EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"labels.txt", "layout.json"}));
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
