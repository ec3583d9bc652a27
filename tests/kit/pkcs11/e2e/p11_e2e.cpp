// What a user of the key-management library runs against a PKCS#11 token, linked only
// with the kit's libraries: each phase is one process.
//   labels MODULE                          the module's token labels
//   open MODULE LABEL PIN                  the refused opens, then the token's entries
//   import MODULE LABEL PIN FILE PASSWORD  a PKCS#12 file into the token
//   store MODULE LABEL PIN DER NAME        a CA certificate into the token
//   delete MODULE LABEL PIN NAME           an entry and its objects
//   count MODULE LABEL PIN NAME            how often the entry's label is listed
// Failures print the step and its code and exit 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmrecv.h"

namespace {

void must(const char* step, int rc) {
  if (rc == 0) return;
  std::printf("FAILED %s: %d\n", step, rc);
  std::exit(1);
}

std::string readAll(const char* path) {
  std::string out;
  if (FILE* f = std::fopen(path, "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

NTXKM_KeyDbInfo tokenInfo(const char* module, const char* label, const char* pin) {
  NTXKM_KeyDbInfo info{};
  info.dbType = 2;
  info.moduleName = module;
  info.tokenLabel = label;
  info.password = pin;
  return info;
}

int openToken(const char* module, const char* label, const char* pin) {
  const NTXKM_KeyDbInfo info = tokenInfo(module, label, pin);
  int h = 0;
  must("open token", NTXKM_OpenKeyDbX(&info, &h));
  return h;
}

void listEntries(int h) {
  NTXKM_LabelList* entries = nullptr;
  must("entries", NTXKM_GetKeyDbLabelList(h, &entries));
  for (NTXKM_LabelList* l = entries; l; l = l->next) {
    unsigned char key = 0;
    must("key question", NTXKM_IsPrivateKeyPresent(h, l->label, &key));
    std::printf("entry %s key=%d\n", l->label, key);
  }
  NTXKM_FreeLabelList(entries);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  must("init", NTXKM_Init());
  const std::string phase = argv[1];
  if (phase == "labels") {
    NTXKM_LabelList* labels = nullptr;
    must("token labels", NTXKM_GetCryptoTokenLabelList(argv[2], &labels));
    for (NTXKM_LabelList* l = labels; l; l = l->next) std::printf("token %s\n", l->label);
    NTXKM_FreeLabelList(labels);
    return 0;
  }
  if (argc < 5) return 2;
  const char* module = argv[2];
  const char* label = argv[3];
  const char* pin = argv[4];
  if (phase == "open") {
    int h = 0;
    NTXKM_KeyDbInfo wrong = tokenInfo(module, label, "Wrong-Pin-0000aaaa");
    std::printf("wrong pin=%d handle=%d\n", NTXKM_OpenKeyDbX(&wrong, &h), h);
    NTXKM_KeyDbInfo broken = tokenInfo(module, label, "1");
    std::printf("broken pin=%d handle=%d\n", NTXKM_OpenKeyDbX(&broken, &h), h);
    NTXKM_KeyDbInfo bad = tokenInfo("/nonexistent/module.so", label, pin);
    std::printf("bad module=%d\n", NTXKM_OpenKeyDbX(&bad, &h));
    NTXKM_KeyDbInfo unknown = tokenInfo(module, "no such token", pin);
    std::printf("unknown label=%d\n", NTXKM_OpenKeyDbX(&unknown, &h));
    h = openToken(module, label, pin);
    std::printf("handle=%d\n", h != 0 ? 1 : 0);
    listEntries(h);
    must("close", NTXKM_CloseKeyDb(h));
    return 0;
  }
  if (phase == "import" && argc == 7) {
    const int h = openToken(module, label, pin);
    must("import", NTXKM_ImportKeys(h, argv[5], argv[6], nullptr));
    std::printf("imported\n");
    return NTXKM_CloseKeyDb(h);
  }
  if (phase == "store" && argc == 7) {
    const int h = openToken(module, label, pin);
    const std::string der = readAll(argv[5]);
    must("store", NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                                    argv[6]));
    std::printf("stored\n");
    return NTXKM_CloseKeyDb(h);
  }
  if (phase == "delete" && argc == 6) {
    const int h = openToken(module, label, pin);
    must("delete", NTXKM_DeleteKey(h, argv[5]));
    std::printf("deleted\n");
    return NTXKM_CloseKeyDb(h);
  }
  if (phase == "count" && argc == 6) {
    const int h = openToken(module, label, pin);
    NTXKM_LabelList* entries = nullptr;
    must("entries", NTXKM_GetKeyDbLabelList(h, &entries));
    int n = 0;
    for (NTXKM_LabelList* l = entries; l; l = l->next) n += std::strcmp(l->label, argv[5]) == 0;
    NTXKM_FreeLabelList(entries);
    std::printf("count=%d\n", n);
    return NTXKM_CloseKeyDb(h);
  }
  return 2;
}
