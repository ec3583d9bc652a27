// Feeds arbitrary bytes as the password file "KVT.PWD" to its record reader, the look-ups
// of every kind and a rewrite.  The input is written to a private temporary folder.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/com/pswd/pspswd.h"
#include "common/ut/llist.h"
#include "common/com/pswd/pswdf.h"

namespace {
char gDir[] = "/tmp/zor_fuzz_pwdfile.XXXXXX";
std::string gFile;
void removeAll() {
  unlink(gFile.c_str());
  unlink((std::string(gDir) + "/kvtpswd.lck").c_str());
  rmdir(gDir);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 16384) return 0;
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    gFile = std::string(gDir) + "/KVT.PWD";
    atexit(removeAll);
    return true;
  }();
  (void)made;
  FILE* f = fopen(gFile.c_str(), "wb");
  if (!f) return 0;
  if (size) fwrite(data, 1, size, f);
  fclose(f);
  psPasswordFile pf(gFile.c_str());
  // The record reader on its own.
  if (FILE* r = fopen(gFile.c_str(), "rb")) {
    fseek(r, 71, SEEK_SET);
    pwfRecordData rec;
    for (int i = 0; i < 300 && pwfReadRecord(r, &rec) == PWF_REC_OK; ++i) {
    }
    fclose(r);
  }
  char out[192], node[65] = "NODE", user[65] = "";
  for (char type : {0, 1, 3}) {
    char* n = type == 3 ? user : node;
    pf.readPassword(type, out, n, "SRV", nullptr, type == 1);
  }
  LinkedList_t* list = nullptr;
  pf.readEncrkeyList(node, "SRV", nullptr, &list, true);
  if (list) delete_LinkedList(list);
  pf.writePassword(1, "new-key", "NODE", "SRV", nullptr);
  pf.deletePassword(0, "NODE", "SRV");
  return 0;
}
