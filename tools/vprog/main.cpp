// vprog: the virtual programmer's command line (see cli.h).
#include <unistd.h>

#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
  return vprog::vprog_main(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
