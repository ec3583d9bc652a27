#include "trusted-agent/tca.h"

int main(int argc, char** argv) { return tcaMain(argc, argv); }
