// Hooks of the shared benchmark main (zorbench_main.cpp).
#pragma once

// Runs before the benchmarks; a value other than 0 ends the program with it.  A
// program that needs set-up defines it; the default does nothing.
int zorBenchSetUp();
// Runs after the benchmarks (also when set-up failed).
void zorBenchTearDown();
