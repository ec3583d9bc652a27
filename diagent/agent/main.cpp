// zoragent: the remote client agent a GUI drives over TCP.
#include "common/unx/sys/pssignal.h"
#include "diagent/agent/agentmain.h"

int main(int argc, char** argv) {
  const int rc = appMain(argc, argv);
  psSignalUnload(rc != 0 ? 1 : 0);
  return rc != 0 ? 1 : 0;
}
