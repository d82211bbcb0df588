#include "print_job.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPrintEngine>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#ifdef LABELS_CUPS
#include <cups/cups.h>
#endif

#include "platform/platform.h"
#include "qt_canvas.h"

namespace labels::print {

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }

// The toolkit application a call needs, made for the call when the program
// has none. Printing draws nothing on a screen: off Windows and macOS the
// screenless platform is used, so that no display is needed.
// The toolkit's own notes (a missing runtime folder, a font it substitutes)
// are not the program's: only its critical messages are told.
class ToolkitSession {
public:
    ToolkitSession() {
        if (QCoreApplication::instance()) return;
#if !defined(_WIN32) && !defined(__APPLE__)
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        previous_ =
            qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
                if (type == QtCriticalMsg || type == QtFatalMsg) {
                    std::fprintf(stderr, "labelgen: %s\n", text.toLocal8Bit().constData());
                }
            });
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    ~ToolkitSession() {
        if (!app_) return;
        app_.reset();
        qInstallMessageHandler(previous_);
    }
    ToolkitSession(const ToolkitSession&) = delete;
    ToolkitSession& operator=(const ToolkitSession&) = delete;

private:
    QtMessageHandler previous_ = nullptr;
    int argc_ = 1;
    char name_[9] = "labelgen";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QGuiApplication> app_;
};

// "100 x 60 mm" (to a tenth of a millimetre) for a size in points.
std::string size_text(double width_pt, double height_pt) {
    const auto mm = [](double pt) {
        return QString::number(pt / 72 * 25.4, 'f', 1).remove(QRegularExpression("\\.0$"));
    };
    return utf8(mm(width_pt) + " x " + mm(height_pt) + " mm");
}

// "'name'" and the printers there are, for a printer that was not found.
std::string printers_told(const PrinterList& list) {
    if (list.names.empty()) return "no printer is set up";
    std::string text = "the printers are:";
    for (const std::string& n : list.names) text += "\n  " + n + (n == list.default_name ? " (default)" : "");
    return text;
}

#ifdef LABELS_CUPS
// The resolution the print server reports as the printer's default
// (printer-resolution-default, from its driver); 0 when it tells none.
int cups_resolution(const QString& printer) {
    const QByteArray name = printer.section('/', 0, 0).toUtf8();
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, name.constData(), nullptr);
    if (!dest) return 0;
    int dpi = 0;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        if (ipp_attribute_t* attr =
                cupsFindDestDefault(CUPS_HTTP_DEFAULT, dest, info, "printer-resolution")) {
            int y = 0;
            ipp_res_t units = IPP_RES_PER_INCH;
            const int x = ippGetResolution(attr, 0, &y, &units);
            dpi = units == IPP_RES_PER_INCH ? x : static_cast<int>(std::lround(x * 2.54));
        }
        cupsFreeDestInfo(info);
    }
    cupsFreeDests(1, dest);
    return dpi;
}

// Qt's CUPS print engine hands its spool file to the print server when the
// painter ends, and cannot abort: a cancelled or failed job would still be
// printed. So the engine writes the pages to a spool file of ours (not
// named .pdf, so that the printer stays the CUPS printer), which is sent
// with the options the engine would send once the last page is drawn, and
// otherwise removed with its folder.
class Spool {
public:
    explicit Spool(QPrinter& printer) : printer_(printer) {
        if (!dir_.isValid())
            throw PrintError("no folder for the print job's spool file: " + utf8(dir_.errorString()));
        printer_.setOutputFileName(dir_.filePath("job.spool"));
    }
    ~Spool() { printer_.setOutputFileName(QString()); }
    Spool(const Spool&) = delete;
    Spool& operator=(const Spool&) = delete;

    void send() {
        const QString file = printer_.outputFileName();
        // The engine's options: the paper, copies, sides and orientation, and
        // those the print dialog chose (the engine's CUPS options, a list of
        // names and values under Qt's key for them).
        const QPageLayout page = printer_.pageLayout();
        std::vector<std::pair<QByteArray, QByteArray>> options = {{"media", page.pageSize().key().toUtf8()}};
        if (printer_.copyCount() > 1) {
            options.emplace_back("copies", QByteArray::number(printer_.copyCount()));
            if (printer_.collateCopies()) options.emplace_back("Collate", "True");
        }
        switch (printer_.duplex()) {
            case QPrinter::DuplexNone:
                options.emplace_back("sides", "one-sided");
                break;
            case QPrinter::DuplexLongSide:
                options.emplace_back("sides", "two-sided-long-edge");
                break;
            case QPrinter::DuplexShortSide:
                options.emplace_back("sides", "two-sided-short-edge");
                break;
            case QPrinter::DuplexAuto:
                options.emplace_back("sides", page.orientation() == QPageLayout::Portrait
                                                  ? "two-sided-long-edge"
                                                  : "two-sided-short-edge");
                break;
        }
        if (page.orientation() == QPageLayout::Landscape) options.emplace_back("landscape", "true");
        constexpr auto CUPS_OPTIONS = QPrintEngine::PrintEnginePropertyKey(0xfe00);
        const QStringList chosen = printer_.printEngine()->property(CUPS_OPTIONS).toStringList();
        for (qsizetype i = 0; i + 1 < chosen.size(); i += 2) {
            options.emplace_back(chosen[i].toUtf8(), chosen[i + 1].toUtf8());
        }
        std::vector<cups_option_t> given;
        for (auto& [name, value] : options) given.push_back({name.data(), value.data()});
        // A printer's instance ("name/instance") prints on the printer itself.
        const QByteArray name = printer_.printerName().section('/', 0, 0).toUtf8();
        const int job = cupsPrintFile(name.constData(), QFile::encodeName(file).constData(),
                                      printer_.docName().toUtf8().constData(), static_cast<int>(given.size()),
                                      given.data());
        if (job == 0) {
            throw PrintError("the printer '" + utf8(printer_.printerName()) +
                             "' did not take the job: " + cupsLastErrorString());
        }
    }

private:
    QPrinter& printer_;
    QTemporaryDir dir_;
};
#endif

}  // namespace

std::string qt_version() { return qVersion(); }

PrinterList list_printers() {
    ToolkitSession session;
    PrinterList list;
    for (const QString& name : QPrinterInfo::availablePrinterNames()) list.names.push_back(utf8(name));
    list.default_name = utf8(QPrinterInfo::defaultPrinterName());
    return list;
}

void prepare_printer(QPrinter& printer, const std::filesystem::path& input_txt) {
    printer.setDocName(QFileInfo(QString::fromStdString(platform::path_to_utf8(input_txt))).fileName());
    printer.setFullPage(true);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    printer.setCopyCount(1);
}

QPageLayout label_page_layout(double width_pt, double height_pt) {
    const bool landscape = width_pt > height_pt;
    const QSizeF portrait = landscape ? QSizeF(height_pt, width_pt) : QSizeF(width_pt, height_pt);
    const QPageSize size(portrait, QPageSize::Point, QString(), QPageSize::ExactMatch);
    return QPageLayout(size, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Point, QMarginsF(0, 0, 0, 0));
}

std::int64_t print_labels(QPrinter& printer, const std::filesystem::path& input_txt,
                          const std::filesystem::path& layout_path, JobOptions options) {
    const std::string name = utf8(printer.printerName());
    if (!printer.isValid()) throw PrintError("the printer '" + name + "' cannot be used");
#ifdef LABELS_CUPS
    // Qt's CUPS engine draws at 1200 dpi whatever the printer: it is set to
    // the printer's own resolution.
    if (const int dpi = cups_resolution(printer.printerName()); dpi > 0) printer.setResolution(dpi);
#endif
    // Codes on the printer's own dots, unless the layout says which.
    if (!options.snap_dpi) options.snap_dpi = printer.resolution();
#ifdef LABELS_CUPS
    std::unique_ptr<Spool> spool;
    if (printer.outputFormat() == QPrinter::NativeFormat && printer.outputFileName().isEmpty()) {
        spool = std::make_unique<Spool>(printer);
    }
#endif
    QPainter painter;
    std::unique_ptr<gui::QtCanvas> canvas;
    // One canvas for every page: each picture is converted (and stored in
    // the printer's document) once. A page leaves the painter's state as it
    // found it.
    const auto canvas_for = [&](std::int64_t index, double width_pt, double height_pt) -> pdf::Canvas& {
        if (index == 0) {
            if (!printer.setPageLayout(label_page_layout(width_pt, height_pt))) {
                const QRectF took = printer.pageLayout().fullRect(QPageLayout::Point);
                throw PrintError("the printer '" + name + "' does not take paper of " +
                                 size_text(width_pt, height_pt) + " (it offers " +
                                 size_text(took.width(), took.height()) + ")");
            }
            if (!painter.begin(&printer))
                throw PrintError("the printer '" + name + "' did not start the job");
        } else if (!printer.newPage()) {
            throw PrintError("the printer '" + name + "' did not take page " + std::to_string(index + 1));
        }
        if (!canvas)
            canvas = std::make_unique<gui::QtCanvas>(painter, printer.resolution() / 72.0, height_pt);
        return *canvas;
    };
    std::int64_t pages = 0;
    try {
        pages = render_pages(input_txt, layout_path, options, std::numeric_limits<std::int64_t>::max(),
                             canvas_for);
    } catch (...) {
        canvas.reset();
        if (painter.isActive()) {
            printer.abort();
            painter.end();
        }
        throw;
    }
    canvas.reset();
    if (painter.isActive() && (!painter.end() || printer.printerState() == QPrinter::Error)) {
        throw PrintError("the printer '" + name + "' did not take the job");
    }
#ifdef LABELS_CUPS
    if (spool && pages > 0) spool->send();
#endif
    return pages;
}

std::string print_job(const std::string& printer_name, const std::filesystem::path& input_txt,
                      const std::filesystem::path& layout_path, const JobOptions& options) {
    ToolkitSession session;
    const PrinterList list = list_printers();
    std::string name = printer_name;
    if (name.empty()) {
        if (list.default_name.empty()) throw PrintError("no default printer is set; " + printers_told(list));
        name = list.default_name;
    } else if (std::find(list.names.begin(), list.names.end(), name) == list.names.end()) {
        throw PrintError("no printer named '" + name + "'; " + printers_told(list));
    }
    QPrinter printer(QPrinterInfo::printerInfo(QString::fromStdString(name)), QPrinter::HighResolution);
    prepare_printer(printer, input_txt);
    print_labels(printer, input_txt, layout_path, options);
    return name;
}

}  // namespace labels::print
