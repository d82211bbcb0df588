#include "print_setup.h"

#include <QPrinterInfo>
#include <QSettings>

#include "platform/platform.h"
#include "print_job.h"

namespace labels::gui {

namespace {

// Where the window keeps what it remembers.
QSettings settings() { return QSettings("Varnelle Quillan", "Varnelle Label Generator"); }

constexpr const char* LAST_PRINTER = "print/printer";

}  // namespace

QString printer_to_start_with() {
    const QString last = settings().value(LAST_PRINTER).toString();
    if (!last.isEmpty() && QPrinterInfo::availablePrinterNames().contains(last)) return last;
    return QPrinterInfo::defaultPrinterName();
}

void remember_printer(const QString& name) {
    if (!name.isEmpty()) settings().setValue(LAST_PRINTER, name);
}

std::unique_ptr<QPrinter> printer_for(const QString& input) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const QString name = printer_to_start_with();
    if (!name.isEmpty()) printer->setPrinterName(name);
    print::prepare_printer(*printer, platform::path_from_utf8(input.toStdString()));
    return printer;
}

}  // namespace labels::gui
