// The layout check: what a layout, read with the first records of an input,
// would draw differently from what it seems to say. One line per finding;
// nothing is drawn or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "labels/layout.h"
#include "labels/record.h"

namespace labels {

inline constexpr std::size_t CHECK_RECORDS = 100;             // records read from the input
inline constexpr int CHECK_DEFAULT_DPI = 203;                 // printer assumed without printer_dpi
inline constexpr double CHECK_MIN_QR_MODULE_DOTS = 3;         // printer dots per QR module
inline constexpr double CHECK_MIN_EAN13_MAGNIFICATION = 0.8;  // of the 0.33 mm nominal module

struct CheckOptions {
    std::string delimiter = ",";   // as the label job reads the input
    bool delimiter_given = false;  // the delimiter was asked for (--delimiter), not taken by default
    std::string encoding = "utf-8";
    std::filesystem::path picture_dir;  // relative picture paths start here; empty: the working directory
    std::size_t records = CHECK_RECORDS;
    // Where check_files puts its notes: lines that are no findings, telling
    // what was not checked (no input given) and what the whole input would
    // print (each counter's first and last value). Null: nowhere.
    std::vector<std::string>* notes = nullptr;
    std::optional<std::int64_t> first;      // as JobOptions::first
    std::filesystem::path sheet_catalogue;  // as JobOptions::sheet_catalogue
    LabelValueOptions values;  // the run's copies, counter starts and moment, as the job would take them
};

// The findings for a loaded layout and the first records of its input
// (none when there is no input): fallen-back values (the loader's
// `fallbacks`: words that are none of a key's words, flags that are not
// true or false, top-level keys that are not read), names that never exist
// or that the first record lacks, elements past the page or the margin,
// text that max_width_mm cuts, QR modules and EAN-13 symbols too small for
// the printer, matrix boxes that drawing refuses, values the job cannot
// encode, pictures that cannot be read, a delimiter given that a
// headerless layout never reads, a byte-order mark that the encoding keeps.
std::vector<std::string> check_layout(const Layout& layout, std::span<const Record> records,
                                      const CheckOptions& options = {});

// Loads the layout file and, when given, reads the first records of the
// input, then checks them. A layout or input that cannot be read is itself
// a finding, and so is an input that gives no record. Without an input,
// options.notes is told that the checks of values were skipped. Never
// throws for the files' contents.
std::vector<std::string> check_files(const std::filesystem::path& layout_path,
                                     const std::optional<std::filesystem::path>& input_path,
                                     const CheckOptions& options = {});

}  // namespace labels
