// Handing the process over to another program: the process becomes the
// program, with its arguments byte for byte, so the program's status and
// the signals that end it are the process's; a program that cannot start
// is named in the error.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hand_over.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The wait status of a child process that hands itself over to `program`.
int status_of_hand_over(const char* program, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        try {
            platform::hand_over(program, args);
        } catch (...) {
        }
        _exit(126);  // hand_over returned: it must not
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

TEST(HandOver, TheProcessBecomesTheProgram) {
    struct Case {
        std::vector<std::string> args;
        int exit_status;  // or -1
        int signal;       // or 0
    };
    for (const Case& c : std::vector<Case>{
             {{"-c", "exit 0"}, 0, 0},
             {{"-c", "exit 7"}, 7, 0},
             // The arguments arrive as they are, byte for byte.
             {{"-c", "[ \"$1\" = 'a \"b\" \\ é' ] && [ $# = 1 ]", "sh", "a \"b\" \\ é"}, 0, 0},
             {{"-c", "[ \"$1\" = '' ]", "sh", ""}, 0, 0},
             // The program is the process that handed over: its parent is
             // that process's parent, and what ends it ends that process.
             {{"-c", "[ \"$PPID\" = \"$1\" ]", "sh", std::to_string(getpid())}, 0, 0},
             {{"-c", "kill -TERM $$"}, -1, SIGTERM},
             {{"-c", "kill -INT $$"}, -1, SIGINT},
         }) {
        SCOPED_TRACE(c.args[1]);
        const int status = status_of_hand_over("/bin/sh", c.args);
        if (c.signal) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), c.signal);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), c.exit_status);
        }
    }
}

TEST(HandOver, ProgramThatCannotStartIsNamed) {
    for (const char* program : {"/nonexistent/labels-helper", "/dev/null"}) {
        try {
            platform::hand_over(program, {});
            ADD_FAILURE() << program << " ran";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("cannot run '") + program + "': "),
                      std::string::npos)
                << e.what();
        }
    }
}

}  // namespace
#endif
