// The number of 68000 states: the ten special states and the instruction
// states 10 to 1534, in the order of the template table. The handler
// generator, the core's handler tables and the template table all take it
// from here.
#pragma once

constexpr int M68K_STATE_COUNT = 1535;
