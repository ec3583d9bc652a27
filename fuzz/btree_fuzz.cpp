// Opens arbitrary database file images and walks, searches and changes them: every
// damage must end in a result code, never a crash or a hang.  A key the tree says it
// inserted must then be found with its data, and a deleted key must be gone.
#include <cstdint>
#include <cstring>
#include <string>

#include "common/db/jbbtreev.h"
#include "fuzz/fuzz_util.h"

namespace {

class Walker : public bTree {
 public:
  Walker() : bTree(8, 0) {}
  int visits = 0;
  int walkCallback(const char* key, const void* data) override {
    volatile char sink = key[0];
    (void)sink;
    std::memcpy(last, data, 8);
    return ++visits > 100000 ? 1 : 0;
  }
  unsigned char last[8];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 200000) return 0;
  static const std::string file = zorfuzz::TempDir("btree") + "/f.db";
  if (!zorfuzz::WriteFile(file, data, size)) return 0;
  Walker t;
  if (t.openBtDb(file.c_str(), 0) == 0) {
    t.WalkTree();
    t.WalkSubtree("k05");
    t.Search("k05");
    if (t.Insert("k05", "12345678") == 0) {
      const unsigned char* d = t.Search("k05");
      if (d == nullptr || std::memcmp(d, "12345678", 8) != 0) __builtin_trap();
    }
    if (t.Insert("zz", "abcdefgh") == 0 && t.Delete("zz") == 0 && t.Search("zz") != nullptr) __builtin_trap();
    t.Delete("k01");
    t.WalkTree();
    t.closeBtDb(nullptr, 0);
  }
  ctrlRec rec;
  btDbReadCtrlRec(file.c_str(), &rec, nullptr);
  return 0;
}
