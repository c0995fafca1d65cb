// Cleaning a text in place before it is interpreted.
#pragma once

// Applies the backspace editing a captured line still carries.
void remove_backspace(char* string);
// Removes every thousands comma from a number text.
void norm_num(char* string);
