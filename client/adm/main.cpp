// zoradmc: the administrative command-line client.
#include "client/adm/admglob.h"
#include "common/unx/pssmall.h"

int main(int argc, char** argv) {
  psInitCliCrashHandler();
  int rc = admMain(argc, argv);
  psEndCliCrashHandler();
  return rc;
}
