#include "zortrace/zortrace.h"

int main(int argc, char** argv) { return zortraceMain(argc, argv); }
