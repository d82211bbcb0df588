// A label job in a scratch folder: writes a layout and an input file, runs
// build_pdf, and keeps the PDF and the warnings for the checks.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "tools.h"

struct JobResult {
    std::filesystem::path pdf;
    std::string warnings;  // what the job wrote to standard output
};

class Job {
public:
    Job();
    // Writes layout.json (its text as given) and input.txt (bytes as given).
    Job& layout(const std::string& json);
    Job& input(const std::string& bytes);
    // Runs build_pdf with these settings; throws what the job throws.
    JobResult run(const std::string& delimiter = ",", const std::string& encoding = "utf-8",
                  std::optional<std::int64_t> limit = std::nullopt);
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path path(const std::string& name) const { return dir_ / name; }

private:
    testing_support::TempDir dir_;
};

// A minimal layout with the given top-level JSON members added to "{...}".
std::string layout_with(const std::string& members);

// The number of pages that qpdf counts.
int page_count(const std::filesystem::path& pdf);
