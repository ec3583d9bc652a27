// Walks arbitrary volume contents.  The first byte picks the form: even bytes a file
// volume, odd a tape image; the second splits the rest into two volumes at that share.
// Every record the walk reports lies inside the stream and follows the one before it.
#include <cstdint>
#include <string>
#include <vector>

#include "peers/bset/bsetwalk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 21)) return 0;
  const bool tape = data[0] & 1;
  const size_t cut = (size - 2) * data[1] / 255;
  std::vector<std::vector<unsigned char>> vols;
  for (auto [a, b] : {std::pair<size_t, size_t>{2, 2 + cut}, {2 + cut, size}}) {
    std::vector<unsigned char> file(data + a, data + b), stream;
    std::string why;
    if (bset::VolumeStream(file, tape, &stream, &why) != 0) return 0;
    vols.push_back(std::move(stream));
  }
  uint64_t total = vols[0].size() + vols[1].size();
  std::vector<bset::WalkRecord> recs;
  std::vector<bset::WalkObject> objs;
  std::string why;
  bset::Walk(vols, &recs, &objs, false, &why);
  uint64_t at = 0;
  for (const bset::WalkRecord& r : recs) {
    if (r.offset != at || r.length < 4 || r.offset + r.length > total || r.length > 1048576) __builtin_trap();
    at += r.length;
  }
  return 0;
}
