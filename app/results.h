// The results screen a normal run ends on.
#pragma once

void display_data();
void show_trade_pairs();
