// hwsurvey: collects the host's hardware groups and writes them as hardware XML, as MIF
// ("-m") or as a plain summary ("-l").
#include "scanner/frontends/scanengine/hwsurvey.h"

int main(int argc, char** argv) { return hwsurveyRun(argc, argv); }
