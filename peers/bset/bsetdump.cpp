// bsetdump [--objects] VOLUME...: reads backup-set volumes (files, or tape images when the
// name ends in ".tap") in order and prints one line per record, "record 0xCODE OFFSET VOLUME
// LENGTH", as the manifest lists them; with --objects also one line per object, "object ID
// TYPE FS HL LL BYTES MD5".  Exit 1 with a message for a damaged volume or stream.
#include <cstdio>
#include <string>

#include "peers/bset/bsetfile.h"
#include "peers/bset/bsetwalk.h"
#include "peers/bset/bsetwriter.h"

int main(int argc, char** argv) {
  bool objects = false;
  std::vector<std::vector<unsigned char>> vols;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--objects") {
      objects = true;
      continue;
    }
    std::vector<unsigned char> file, data;
    std::string why;
    if (!bset::ReadWholeFile(a, &file)) {
      fprintf(stderr, "bsetdump: cannot read %s\n", a.c_str());
      return 1;
    }
    const bool tape = a.size() > 4 && a.compare(a.size() - 4, 4, ".tap") == 0;
    if (bset::VolumeStream(file, tape, &data, &why) != 0) {
      fprintf(stderr, "bsetdump: %s: %s\n", a.c_str(), why.c_str());
      return 1;
    }
    vols.push_back(std::move(data));
  }
  if (vols.empty()) {
    fprintf(stderr, "usage: bsetdump [--objects] VOLUME...\n");
    return 2;
  }
  std::vector<bset::WalkRecord> recs;
  std::vector<bset::WalkObject> objs;
  std::string why;
  int rc = bset::Walk(vols, &recs, &objs, false, &why);
  for (const bset::WalkRecord& r : recs)
    printf("record 0x%08X %llu %u %llu\n", r.code, static_cast<unsigned long long>(r.offset), r.volume,
           static_cast<unsigned long long>(r.length));
  if (objects)
    for (const bset::WalkObject& o : objs)
      printf("object %llu %u %s %s %s %llu %s\n", static_cast<unsigned long long>(o.id), o.type,
             bset::EscapeName(o.fs).c_str(), bset::EscapeName(o.hl).c_str(), bset::EscapeName(o.ll).c_str(),
             static_cast<unsigned long long>(o.bytes), o.md5.c_str());
  if (rc != 0) {
    fprintf(stderr, "bsetdump: %s\n", why.c_str());
    return 1;
  }
  return 0;
}
