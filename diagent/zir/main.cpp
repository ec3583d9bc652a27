/*
 * Passes the exit code of the daemon's whole run to psSignalUnload before returning it.
 */
#include "common/unx/sys/pssignal.h"
#include "diagent/zir/zir.h"

int main(int argc, char** argv) {
  const int rc = zir::appMain(argc, argv);
  psSignalUnload(rc);
  return rc;
}
