// The window's printing: the printer a print starts with (the one printed
// on last, remembered across runs) and the printer set up for a job.
#pragma once

#include <QPrinter>
#include <QString>
#include <memory>

namespace labels::gui {

// The printer printed on last, while the system still has it; else the
// system's default printer (empty when there is none).
QString printer_to_start_with();

// Remembers `name` as the printer printed on last, for this run and the next.
void remember_printer(const QString& name);

// A printer for a print of `input` (print::prepare_printer): high
// resolution, printer_to_start_with(), the job named after the file.
std::unique_ptr<QPrinter> printer_for(const QString& input);

}  // namespace labels::gui
