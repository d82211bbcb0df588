// Running another program of this one's in its place: the program gets this
// process's arguments and its standard input, output and error, and its
// status is this process's. The console program hands
// its printing over this way to a companion program that carries the
// toolkit, so that it loads no toolkit itself.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// Runs `program` with the arguments this process was started with. Throws
// std::runtime_error, naming the program's path and the system's reason,
// when it cannot be started.
//
// POSIX: this process becomes the program (execv), so the call returns only
// by throwing; every signal sent to this process is the program's, and so
// is the exit status. `args` (this process's arguments without its name)
// are passed as they are, byte for byte.
//
// Windows: the program is started, waited for, and its exit status
// returned. `args` is unused; the program gets the rest of this process's
// own command line after the program name, character for character, so no
// quoting of ours can change an argument. It ends with this process should
// this one be ended first (a job object that kills it on closing, where the
// system allows one), and a Ctrl+C is left to it while this one waits.
int hand_over(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace platform
