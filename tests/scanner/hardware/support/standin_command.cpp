// A stand-in for a system command the inventory library runs: started as PATH/NAME, it
// appends its arguments as one line to PATH/NAME.calls, prints PATH/NAME.err to its
// standard error and PATH/NAME.out to its standard output, and ends with the exit code
// in PATH/NAME.rc (0 without one).  With PATH/NAME.stdin present it first reads its
// standard input to the end.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

void Copy(const std::string& path, FILE* to) {
  if (FILE* in = fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, to);
    fclose(in);
  }
  fflush(to);
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  if (access((self + ".stdin").c_str(), F_OK) == 0) {
    char buf[4096];
    while (fread(buf, 1, sizeof buf, stdin) > 0) {
    }
  }
  if (FILE* calls = fopen((self + ".calls").c_str(), "a")) {
    for (int i = 1; i < argc; ++i) fprintf(calls, "%s%s", i > 1 ? " " : "", argv[i]);
    fputc('\n', calls);
    fclose(calls);
  }
  Copy(self + ".err", stderr);
  Copy(self + ".out", stdout);
  int rc = 0;
  if (FILE* code = fopen((self + ".rc").c_str(), "r")) {
    if (fscanf(code, "%d", &rc) != 1) rc = 0;
    fclose(code);
  }
  return rc;
}
