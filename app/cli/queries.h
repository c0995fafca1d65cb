// The long options that ask the map: --route, --frontier, --nearest, --map
// and --export, with --json for the first three, and --help.
#pragma once

// Whether the first argument asks for one of them (or for --help); the seed's
// command line and the usage text of `talvore` alone go to the driver.
bool is_query(const char* first);

// Runs the query; returns the exit status (0 answered, 1 no answer or a
// failure, 2 a usage error).
int queries_main(int argc, char** argv);
