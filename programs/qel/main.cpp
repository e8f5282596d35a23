// qel: the command-line face of the library, for people and CI scripts.
// `qel info`, `qel validate` and `qel convert` each live in their own file;
// this one only dispatches.
#include <stdio.h>
#include <string.h>

#include <string>

#include "commands.h"
#include "usage.h"

#ifndef QEL_VERSION_TEXT
#define QEL_VERSION_TEXT "unknown"
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        qelcli::print_usage(stderr, "");
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        qelcli::print_usage(stdout, argc > 2 ? argv[2] : "");
        return 0;
    }
    if (cmd == "--version") {
        printf("qel %s\n", QEL_VERSION_TEXT);
        return 0;
    }
    // Each subcommand sees only its own arguments.
    if (cmd == "info") return qelcli::info_main(argc - 2, argv + 2);
    if (cmd == "validate") return qelcli::validate_main(argc - 2, argv + 2);
    if (cmd == "convert") return qelcli::convert_main(argc - 2, argv + 2);
    return qelcli::usage_error("", "unknown command '" + cmd + "'");
}
