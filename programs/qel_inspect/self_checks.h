// The self-check mode of qel_inspect: a fixed battery of library checks run in
// order, stopping at the first failure.
#ifndef QEL_PROGRAMS_SELF_CHECKS_H
#define QEL_PROGRAMS_SELF_CHECKS_H

// Directory, relative to the working directory, of the sample documents that
// the sample checks read (with its trailing slash).
#define QEL_INSPECT_SAMPLE_DIR "samples/"

// Runs every check in order. Returns 1 when all passed; at the first failure
// it stops and returns 0, the failing check having written its diagnostics to
// standard error. Nothing is written to standard output.
int run_self_checks(void);

#endif
