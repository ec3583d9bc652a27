// zorc: the command-line backup-archive client.
#include "client/clc/zrcmain.h"
#include "common/unx/pssmall.h"

int main(int argc, char** argv) {
  psInitCliCrashHandler();
  int rc = zrcmain(argc, argv);
  psEndCliCrashHandler();
  return rc;
}
