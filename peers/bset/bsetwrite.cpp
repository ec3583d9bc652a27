// bsetwrite LAYOUT DIR PREFIX [KEY=VALUE...]: writes the sets a layout file describes as
// backup-set volumes DIR/PREFIX.001 (.tap) ... and the manifest DIR/PREFIX.manifest.
// Keys: devclass=file|tape, volsize=N, cut=O1,O2..., blocksize=N, labels=..., frame=N,
// fault=.... Exit 0, 3 for a bad layout or key, 10 when a file exists already, 12 on failure.
#include <cstdio>
#include <string>

#include "peers/bset/bsetfile.h"
#include "peers/bset/bsetlayout.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: bsetwrite LAYOUT DIR PREFIX [KEY=VALUE...]\n");
    return 2;
  }
  bset::Options o;
  std::string err;
  for (int i = 4; i < argc; i++) {
    std::string a = argv[i];
    size_t eq = a.find('=');
    if (eq == std::string::npos || bset::SetOption(a.substr(0, eq), a.substr(eq + 1), &o, &err) != 0) {
      fprintf(stderr, "bsetwrite: %s: %s\n", a.c_str(), err.empty() ? "expected KEY=VALUE" : err.c_str());
      return 3;
    }
  }
  std::vector<unsigned char> layout;
  if (!bset::ReadWholeFile(argv[1], &layout, 64u << 20)) {
    fprintf(stderr, "bsetwrite: cannot read %s\n", argv[1]);
    return 3;
  }
  std::vector<bset::SetData> sets;
  auto load = [](const std::string& path, std::vector<unsigned char>* out) { return bset::ReadWholeFile(path, out); };
  if (bset::ParseLayout(std::string(layout.begin(), layout.end()), load, &sets, &err) != 0) {
    fprintf(stderr, "bsetwrite: %s: %s\n", argv[1], err.c_str());
    return 3;
  }
  std::vector<std::string> files;
  int rc = bset::WriteSets(std::move(sets), o, argv[2], argv[3], nullptr, &files, &err);
  if (rc != 0) {
    fprintf(stderr, "bsetwrite: %s\n", err.c_str());
    return rc;
  }
  for (const std::string& f : files) printf("%s\n", f.c_str());
  return 0;
}
