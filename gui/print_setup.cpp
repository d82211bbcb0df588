/*
 * Picks the printer a print begins with and sets up a QPrinter for it; a name saved after one
 * print is what the next starts from.
 */
#include "print_setup.h"

#include <QPrinterInfo>

#include "platform/platform.h"
#include "print_job.h"
#include "settings.h"

namespace labels::gui {

QString printer_to_start_with() {
    const QString last = load_last_printer();
    // A remembered printer the system no longer lists is passed over but stays saved.
    if (!last.isEmpty() && QPrinterInfo::availablePrinterNames().contains(last)) return last;
    return QPrinterInfo::defaultPrinterName();
}

void remember_printer(const QString& name) {
    if (!name.isEmpty()) save_last_printer(name);
}

std::unique_ptr<QPrinter> printer_for(const QString& input) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    const QString name = printer_to_start_with();
    if (!name.isEmpty()) printer->setPrinterName(name);
    print::prepare_printer(*printer, platform::path_from_utf8(input.toStdString()));
    return printer;
}

}  // namespace labels::gui
