// zoradmc: the administrative command-line client.
#include "client/adm/admglob.h"
#include "common/unx/pssmall.h"

int main(int argc, char** argv) {
  psInitCliCrashHandler();
  return admMain(argc, argv);
}
