// Runs a fuzz entry point over every file of the directories or files given.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Replays saved inputs through the one fuzz entry point linked in, all in a single process, so
// statics a target sets up carry over from one input to the next. main hands each file to runFile,
// which reads it whole before the call; a target that traps ends the run at that input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int runFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    return 1;
  }
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int failures = 0, runs = 0;
  for (int i = 1; i < argc; ++i) {
    struct stat st;
    if (stat(argv[i], &st) != 0) {
      std::fprintf(stderr, "no such input %s\n", argv[i]);
      return 1;
    }
    if (!S_ISDIR(st.st_mode)) {
      failures += runFile(argv[i]);
      ++runs;
      continue;
    }
    DIR* d = opendir(argv[i]);
    if (!d) return 1;
    while (dirent* e = readdir(d)) {
      // The leading-dot test drops "." and ".." and with them any hidden file.
      if (e->d_name[0] == '.') continue;
      failures += runFile(std::string(argv[i]) + "/" + e->d_name);
      ++runs;
    }
    closedir(d);
  }
  std::printf("%d inputs run\n", runs);
  // Only files that could not be opened count as failures, though runs includes them too.
  return failures ? 1 : 0;
}
