// Running another program of this one's in its place: the program gets this
// process's arguments and its standard input, output and error, and this
// process waits for it and ends with its status. The console program hands
// its printing over this way to a companion program that carries the
// toolkit, so that it loads no toolkit itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Runs `program` with the arguments this process was started with, waits for
// it and returns its exit status. Throws std::runtime_error, naming the
// program's path and the system's reason, when it cannot be started.
//
// POSIX: `args` (this process's arguments without its name) are passed as
// they are, byte for byte. A program ended by a signal gives 128 plus the
// signal's number, the status a shell tells for it. While it runs, this
// process ignores SIGINT and SIGQUIT as system() does: a Ctrl+C reaches the
// program through the terminal and the program decides how to end.
//
// Windows: `args` is unused; the program gets the rest of this process's
// own command line after the program name, character for character, so no
// quoting of ours can change an argument.
int hand_over(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform
