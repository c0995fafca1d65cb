/*
 * Both functions leave the text they are given unchanged.
 */
#include "line_clean.h"

void remove_backspace(char*) {}
void norm_num(char*) {}
