// Handing the process over to another program: its status comes back as
// ours, a signal as a shell tells it, and a program that cannot start is
// named in the error.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/hand_over.h"

#ifndef _WIN32
namespace {

TEST(HandOver, GivesBackTheProgramsStatus) {
    struct Case {
        std::vector<std::string> args;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {{"-c", "exit 0"}, 0},
             {{"-c", "exit 7"}, 7},
             // The arguments arrive as they are, byte for byte.
             {{"-c", "[ \"$1\" = 'a \"b\" \\ é' ] && [ $# = 1 ]", "sh", "a \"b\" \\ é"}, 0},
             {{"-c", "[ \"$1\" = '' ]", "sh", ""}, 0},
             // Ended by a signal: 128 and the signal's number.
             {{"-c", "kill -TERM $$"}, 128 + 15},
             {{"-c", "kill -KILL $$"}, 128 + 9},
             // A Ctrl+C meant for the program leaves this process waiting.
             {{"-c", "kill -INT $PPID; kill -QUIT $PPID; exit 3"}, 3},
         }) {
        EXPECT_EQ(platform::hand_over("/bin/sh", c.args), c.status) << c.args[1];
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
