// Runs the value-tree command named by the argument and prints its response.
#include "scanner/probe/vt/vt.h"

int main(int argc, char** argv) { return argc == 2 ? vtExecTest(argv[1]) : 2; }
