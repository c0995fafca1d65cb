/*
 * Both functions have empty bodies, so calling them draws nothing.
 */
#include "results.h"

void display_data() {}
void show_trade_pairs() {}
