// crxs_layout DIR [both|N|C|none] [regular|missing|old]: lays out a copy of the crypto binding
// library with the chosen builds under DIR (DIR/lib, DIR/p11) for test scripts, and prints
// the library's path.
#include <cstdio>
#include <cstring>
#include <string>

#include "crxlayout.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: crxs_layout DIR [both|N|C|none] [regular|missing|old]\n");
    return 2;
  }
  const std::string which = argc > 2 ? argv[2] : "both";
  const std::string from = argc > 3 ? argv[3] : "regular";
  crxlayout::Build b = crxlayout::Build::Regular;
  if (from == "missing")
    b = crxlayout::Build::Missing;
  else if (from == "old")
    b = crxlayout::Build::Old;
  else if (from != "regular") {
    std::fprintf(stderr, "crxs_layout: unknown source %s\n", from.c_str());
    return 2;
  }
  crxlayout::Builds builds{b, b};
  if (which == "N")
    builds.classicBuild = crxlayout::Build::None;
  else if (which == "C")
    builds.newBuild = crxlayout::Build::None;
  else if (which == "none")
    builds = {crxlayout::Build::None, crxlayout::Build::None};
  else if (which != "both") {
    std::fprintf(stderr, "crxs_layout: unknown build set %s\n", which.c_str());
    return 2;
  }
  if (!crxlayout::layOut(argv[1], builds)) {
    std::fprintf(stderr, "crxs_layout: cannot lay out %s\n", argv[1]);
    return 1;
  }
  std::printf("%s/lib/libntx8crxs_64.so\n", argv[1]);
  return 0;
}
