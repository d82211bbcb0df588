// The engine's command line: parses the options, forms the timestamped
// output name and runs the label job.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace labels {

// Runs the command line on its arguments (without the program name).
// Returns the exit status: 0 success, 1 the job failed, 2 a usage error.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace labels
