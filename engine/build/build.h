// The label job: one input file and one layout in, one PDF page per record
// out, saved at the output path only when every page has been drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "layout/layout.h"
#include "platform/platform.h"

namespace labels {

inline constexpr std::string_view APP_TITLE = "Varnelle Label Generator Application - Version 1.0 (Quillan) SP";
inline constexpr std::string_view APP_AUTHOR = "https://varnellequillan.com";  // the maker's web address

// Runs one label job. Returns when the document has been saved at
// output_pdf; throws (labels::JobError, pdf::Error) on the first failure,
// leaving output_pdf as it was. Warnings go to `warnings` (standard output
// when null). A limit of 0 or none means every record.
void build_pdf(const std::filesystem::path& input_txt, const std::filesystem::path& layout_path,
               const std::filesystem::path& output_pdf, std::string_view delimiter = ",",
               std::string_view encoding = "utf-8", std::optional<std::int64_t> limit = std::nullopt,
               std::ostream* warnings = nullptr);

// The document's page size in points: the larger side across for
// "landscape" (exactly), the smaller across otherwise.
std::pair<double, double> page_size_pt(const PageConfig& page);

// The timestamped output name of a UTF-8 path: the path without its
// extension, "_", DDMMYYHHMM, ".pdf". `windows` also splits at backslashes.
std::string timestamped_output_name(std::string_view path, const platform::LocalTime& t,
#ifdef _WIN32
                                    bool windows = true
#else
                                    bool windows = false
#endif
);

}  // namespace labels
