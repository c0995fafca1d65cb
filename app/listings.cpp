#include "listings.h"

std::string ports0;
std::string stardock;

void list_ports_planets() {}
bool list_unexplored() { return true; }
