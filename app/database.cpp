#include "database.h"

#include "table.h"

int16_t infohandle = -1;

void init_data() { table_setup(0); }
void prep_exit() { table_release(); }
