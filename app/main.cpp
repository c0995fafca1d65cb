/*
 * Hands the command line to talvore_main and returns its result.
 */
#include "talvore.h"

int main(int argc, char** argv) { return talvore_main(argc, argv); }
