// Printing a label job on one of the system's printers, for front ends
// without Qt of their own (the command line): the printers by name, and
// the job printed on one of them. A toolkit application is made for the
// call when the program has none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "labels/errors.h"
#include "labels/job.h"

namespace labels::print {

// A printer that does not exist, cannot start the job, or failed it.
class PrintError : public JobError {
public:
    using JobError::JobError;
};

// The printers the system knows.
struct PrinterList {
    std::vector<std::string> names;  // in the system's order
    std::string default_name;        // the default printer; empty when none is set
};
PrinterList list_printers();

// The Qt library's version as it reports it at run time ("6.4.2").
std::string qt_version();

// Prints the job build_pdf would run (print_labels, print_job.h) on the
// printer named `printer` (empty: the default printer) and returns the
// name of the printer it printed on. Throws PrintError for a printer that
// does not exist, naming the printers there are, and otherwise as
// print_labels does.
std::string print_job(const std::string& printer, const std::filesystem::path& input_txt,
                      const std::filesystem::path& layout_path, const JobOptions& options);

}  // namespace labels::print
