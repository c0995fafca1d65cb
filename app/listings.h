// The results screen's listings: special ports, planets, unexplored sectors.
#pragma once

#include <string>

extern std::string ports0;
extern std::string stardock;

void list_ports_planets();
// Writes the unexplored-sector file; false (after its message) when it
// cannot be opened.
bool list_unexplored();
