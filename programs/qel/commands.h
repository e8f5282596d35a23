// Entry points of the subcommands; each takes the arguments after its name
// and returns the exit status.
#ifndef QEL_PROGRAMS_QEL_COMMANDS_H
#define QEL_PROGRAMS_QEL_COMMANDS_H

namespace qelcli {

int info_main(int argc, char** argv);
int validate_main(int argc, char** argv);
int convert_main(int argc, char** argv);

} // namespace qelcli

#endif
