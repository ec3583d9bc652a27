// Reads one password with NTXKM_GetPassword(argv[1]) and writes to the file argv[2]:
// the password (or "<null>"), then whether the terminal's local modes and the signal
// mask are as they were before (1) or not (0).
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "kit/keymgmt/ntxkmapi.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  struct termios before {};
  struct termios after {};
  tcgetattr(STDIN_FILENO, &before);
  sigset_t maskBefore, maskAfter;
  pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
  char* password = NTXKM_GetPassword(argv[1]);
  tcgetattr(STDIN_FILENO, &after);
  pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
  FILE* out = std::fopen(argv[2], "w");
  if (!out) return 3;
  const bool sameModes = before.c_lflag == after.c_lflag;
  const bool sameMask = sigismember(&maskBefore, SIGINT) == sigismember(&maskAfter, SIGINT) &&
                        sigismember(&maskBefore, SIGTSTP) == sigismember(&maskAfter, SIGTSTP);
  std::fprintf(out, "%s\n%d\n%d\n", password ? password : "<null>", sameModes ? 1 : 0, sameMask ? 1 : 0);
  std::fclose(out);
  NTXKM_Free(password);
  return 0;
}
