// labelgen: the label engine's command line.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    return labels::run_cli(platform::utf8_arguments(argc, argv), std::cout, std::cerr);
}
