// The vprog command line: vprog JOB.json [--report FILE] [--dump DIR]
// [--debug] [--trace] [--quiet]. Exit status 0 every operation passed, 1 an operation
// or a socket failed, 2 the job file or the command line is wrong, 3 the
// module raised an error or did not answer.
#pragma once

#include <iosfwd>

namespace vprog {

// Runs the command line; the report goes to `out` (unless --report), usage
// for -h/--help to `out`, progress and diagnostics to `err`. When `err` is a
// terminal, a progress line per operation updates in place there (--quiet
// leaves it out). Answers the exit status.
int vprog_main(int argc, const char* const* argv, std::ostream& out, std::ostream& err,
               bool err_is_terminal = false);

}  // namespace vprog
