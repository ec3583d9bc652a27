// The platform steps of the agent's and the daemon's start on this platform: the
// daemon's detachment, the reports of a start that failed, and the stubs of what this
// platform has nothing to do for.
#include "diagent/unx/psdiinit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/opt/optstore.h"
#include "common/thrd/anchor.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"
#include "diagent/common/diglobal.h"

// No work is needed here, so the common start-up code can call these steps without testing the
// platform.
void psSetrlimit() {}
void psdiStoreZirPid(char**) {}
void psFilterRegistryFlags(unsigned*) {}
int psStoreSchedID() { return 0; }
int psdiInstallConsoleCallback(void*, cliType_t) { return -1; }
unsigned psGetPwnam(const char*) { return 0xFFFFFFFFu; }
int psIsTimerDisplayed() { return 0; }
// Either pointer may be null and is then skipped. The HTTP service reads the first value as a bit
// mask and the second as a count, so 1 and 1 there mean one component, the backup-archive client.
int psdiGetInstalledComponents(short* backupArchive, short* spaceManagement) {
  if (backupArchive) *backupArchive = 1;
  if (spaceManagement) *spaceManagement = 1;
  return 0;
}

void psdiNotLoadedMessage(cliType_t type, int reason) {
  switch (reason) {
    case 1:
      trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL,
                   "Execution terminated: Only the root user may execute the Client Acceptor Daemon\n");
      break;
    case 2: {
      fprintf(stderr, "Execution terminated: %s initialization failure\n", type == ctDICAD ? "ZIR" : "Agent");
      // The anchor may not exist yet when initialisation fails; the code is then 0 and only the
      // general line is printed.
      const int rc = GAnchorP ? GAnchorP->getInt(DI_ANCHOR_EXIT_CODE) : 0;
      if (rc == 420) fprintf(stderr, "Error opening options file.");
      if (rc == 610) fprintf(stderr, " Unable to open message text file.");
      fprintf(stderr, "\n");
      break;
    }
    case 3:
      trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Execution terminated: Option processing failure\n");
      break;
    default:
      break;
  }
}

// Forks twice and returns only in the grandchild, or with -1 in whichever process met the error.
int psdiDaemonInit(clientOptions* options, int, char**) {
  pid_t pid = fork();
  if (pid < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Cannot create child  process: %s\n", strerror(errno));
    return -1;
  }
  // _exit skips the exit handlers and the stdio flush, which would otherwise run on state copied
  // by the fork.
  if (pid > 0) _exit(0);
  // setsid fails for a process group leader; the child of the first fork is not one.
  if (setsid() < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Cannot create session: %s\n", strerror(errno));
    return -1;
  }
  // After the second fork the daemon is no session leader, so opening a terminal cannot give it a
  // controlling one.
  pid = fork();
  if (pid < 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Cannot create child agent process: %s\n", strerror(errno));
    return -1;
  }
  if (pid > 0) _exit(0);
  if (TEST_DSTA_STOP.on) {
    fprintf(stderr, "+++ Debug stop in PID %d +++\n", static_cast<int>(getpid()));
    pause();
  }
  // The test flag's directory wins over the client directory; a failed change is logged and the
  // start goes on.
  const char* dir = TEST_CORE_DIR.on && TEST_CORE_DIR.text ? TEST_CORE_DIR.text : options ? options->clientDir : nullptr;
  if (dir && *dir && chdir(dir) != 0)
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Cannot change to %s: %s\n", dir, strerror(errno));
  // The three closes come first because open and dup return the lowest free descriptor: the next
  // calls must yield 0, 1 and 2 in that order, and each result is checked.
  close(0);
  close(1);
  close(2);
  if (open("/dev/null", O_RDONLY) != 0) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Cannot open(O_RDONLY) /dev/null: %s\n", strerror(errno));
    return -1;
  }
  const char* out = TEST_REDIRECTTODEVNULL.on ? "/dev/null" : "/dev/console";
  if (open(out, O_WRONLY | O_NOCTTY) != 1) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Cannot open /dev/console: %s\n", strerror(errno));
    return -1;
  }
  if (dup(1) != 2) {
    trLogDiagMsg(trSrcFile, __LINE__, TR_GENERAL, "Cannot redirect stdout to /dev/console\n");
    return -1;
  }
  return 0;
}
