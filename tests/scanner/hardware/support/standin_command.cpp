// A stand-in for a system command the inventory library runs: started as PATH/NAME, it
// appends its arguments as one line to PATH/NAME.calls, prints PATH/NAME.out and ends
// with the exit code in PATH/NAME.rc (0 without one).
#include <stdio.h>
#include <stdlib.h>

#include <string>

int main(int argc, char** argv) {
  std::string self = argv[0];
  if (FILE* calls = fopen((self + ".calls").c_str(), "a")) {
    for (int i = 1; i < argc; ++i) fprintf(calls, "%s%s", i > 1 ? " " : "", argv[i]);
    fputc('\n', calls);
    fclose(calls);
  }
  if (FILE* out = fopen((self + ".out").c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, out)) > 0) fwrite(buf, 1, n, stdout);
    fclose(out);
  }
  int rc = 0;
  if (FILE* code = fopen((self + ".rc").c_str(), "r")) {
    if (fscanf(code, "%d", &rc) != 1) rc = 0;
    fclose(code);
  }
  return rc;
}
