// Fuzz entry over the verb reader: frames, CRC verbs, layouts and variable fields.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "peers/server/svsession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t pos = 0;
  sv::VerbReader r([&](unsigned char* p, size_t n) {
    if (size - pos < n) return false;
    std::memcpy(p, data + pos, n);
    pos += n;
    return true;
  });
  // The first byte chooses the size limit, as the sign-on would.
  if (size > 0) {
    r.largeBuffers = (data[0] & 1) != 0;
    pos = 1;
  }
  for (int i = 0; i < 64; i++) {
    sv::Verb v;
    std::string why;
    if (r.Next(&v, &why) != 0) break;
    if (const sv::Layout* l = sv::FindLayout(v.code)) {
      for (uint8_t k = 0; k < l->nVars; k++) {
        std::string s = v.Str(l->vars[k].off);
        // A checked field always lies inside the verb.
        if (s.size() > v.len) __builtin_trap();
        (void)sv::WildMatch(s, "/home/user/file");
      }
    }
  }
  return 0;
}

#ifdef STANDIN_FUZZ_MAIN
// Runs the entry point on every file of the folders given.
int main(int argc, char** argv) {
  int files = 0;
  for (int i = 1; i < argc; i++) {
    DIR* d = opendir(argv[i]);
    if (!d) {
      fprintf(stderr, "cannot open %s\n", argv[i]);
      return 1;
    }
    while (dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      std::string path = std::string(argv[i]) + "/" + e->d_name;
      std::ifstream in(path, std::ios::binary);
      std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
      files++;
    }
    closedir(d);
  }
  printf("ran %d inputs\n", files);
  return files > 0 ? 0 : 1;
}
#endif
