// Whether the process may prompt its user: it reads from a terminal whose foreground
// process group is its own.
#include "common/unx/psprompt.h"

#include <unistd.h>

#include "common/ut/testflag.h"

int psCanPrompt() {
  if (TEST_ENABLE_SCRIPT_INPUT.on) return 1;
  pid_t fg = tcgetpgrp(STDIN_FILENO);
  return (fg >= 0 && fg == getpgrp()) ? 1 : 0;
}
