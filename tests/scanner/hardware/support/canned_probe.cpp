// A stand-in processor probe: prints the dump file lying beside it (cpusurvey.dump) as
// its response, and notes each start in the file "runs" beside it.  Without a dump it
// prints nothing.
#include <stdio.h>
#include <string.h>

#include <string>

int main(int, char** argv) {
  std::string dir = argv[0];
  size_t slash = dir.rfind('/');
  dir = slash == std::string::npos ? "." : dir.substr(0, slash);
  if (FILE* runs = fopen((dir + "/runs").c_str(), "a")) {
    fputs("run\n", runs);
    fclose(runs);
  }
  FILE* dump = fopen((dir + "/cpusurvey.dump").c_str(), "rb");
  if (!dump) return 0;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, dump)) > 0) fwrite(buf, 1, n, stdout);
  fclose(dump);
  return 0;
}
