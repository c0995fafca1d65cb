// The long options that ask the map (the table of map/commands.h), --help,
// and what the first argument is.
#pragma once

// What the first argument asks for: a query or --help, the version, an
// option no one knows (a name starting with '-' that is no file), or a log.
enum class first_argument { query, version, unknown_option, log };
first_argument kind_of_first(const char* first);

// Says the option is not known; returns the usage status.
int unknown_first_option(const char* first);

// Runs the query or --help; returns the exit status (0 answered, 1 no
// answer or a failure, 2 a usage error).
int queries_main(int argc, char** argv);
