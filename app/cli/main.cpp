#include "cli/queries.h"
#include "cli/talvore.h"

int main(int argc, char** argv) {
  if (argc > 1 && is_query(argv[1])) return queries_main(argc, argv);
  return talvore_main(argc, argv);
}
