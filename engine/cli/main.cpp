// labelgen: the label engine's command line.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/platform.h"
#include "platform/staged_file.h"

int main(int argc, char** argv) {
    // A reader of the warnings that goes away (labelgen ... | head -1) must
    // not end the job: later warnings are then simply lost.
    platform::ignore_broken_pipe();
    platform::Utf8Console console;
    return labels::run_cli(platform::utf8_arguments(argc, argv), std::cout, std::cerr);
}
