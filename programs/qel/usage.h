// Help texts of the command and its subcommands, and the one-line form of a
// usage error.
#ifndef QEL_PROGRAMS_QEL_USAGE_H
#define QEL_PROGRAMS_QEL_USAGE_H

#include <stdio.h>

#include <string>

namespace qelcli {

// Prints the help of `subcommand` ("info", "validate", "convert"), or of the
// whole command for an empty or unknown name.
void print_usage(FILE* out, const std::string& subcommand);

// Prints "qel SUBCOMMAND: MESSAGE" and a pointer to --help on standard error;
// returns the exit status of a usage error (2).
int usage_error(const std::string& subcommand, const std::string& message);

// Prints "qel: MESSAGE" on standard error.
void print_error(const std::string& message);

} // namespace qelcli

#endif
