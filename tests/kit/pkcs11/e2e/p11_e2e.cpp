// What a user of the key-management library runs against a PKCS#11 token, linked only
// with the kit's libraries: each phase is one process.
//   labels MODULE                          the module's token labels
//   open MODULE LABEL PIN                  the refused opens, then the token's entries
//   import MODULE LABEL PIN FILE PASSWORD  a PKCS#12 file into the token
//   store MODULE LABEL PIN DER NAME        a CA certificate into the token
//   delete MODULE LABEL PIN NAME           an entry and its objects
//   count MODULE LABEL PIN NAME            how often the entry's label is listed
//   chain KDB ROOT INTER LEAF              ROOT trusted in a new KDB; the chain validated
//   ring DIR                               a pair, a CA and a request in DIR/a.kdb, through
//                                          a key ring into DIR/b.kdb (when keys can go into a
//                                          key ring; else DIR/c.kdb with the CA into d.kdb):
//                                          each listed and exported to DIR/<name>.p12
// Failures print the step and its code and exit 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmreq.h"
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

const char kDbPassword[] = "Kdb-Passw0rd-e2e";

NTXKM_CertItem* certOf(const char* path) {
  const std::string der = readAll(path);
  NTXKM_CertItem* item = nullptr;
  must("extract", NTXKM_ExtractCertItem(reinterpret_cast<const unsigned char*>(der.data()), static_cast<int>(der.size()),
                                        &item));
  return item;
}

int chain(const char* kdb, const char* root, const char* inter, const char* leaf) {
  int h = 0;
  must("create", NTXKM_CreateNewKeyDb(kdb, kDbPassword, 0, &h));
  const std::string rootDer = readAll(root);
  must("store root", NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(rootDer.data()),
                                       static_cast<int>(rootDer.size()), "root"));
  for (int method : {1, 2}) {
    QEMVALManager* v = nullptr;
    must("validator", NTXKM_CreateCertChainValidator(h, method, &v));
    NTXKM_CertItemList* list = nullptr;
    must("append", NTXKM_AppendCertItem(&list, certOf(inter)));
    must("append", NTXKM_AppendCertItem(&list, certOf(leaf)));
    unsigned char valid = 0;
    const int rc = NTXKM_ValidateCertChainList(v, list, &valid);
    std::printf("method %d rc=%d valid=%d\n", method, rc, valid);
    // Without the intermediate the leaf has no path to the root.
    NTXKM_CertItemList* alone = nullptr;
    must("append", NTXKM_AppendCertItem(&alone, certOf(leaf)));
    valid = 0;
    std::printf("method %d alone valid=%d\n", method, NTXKM_ValidateCertChainList(v, alone, &valid) == 0 && valid);
    NTXKM_FreeCertItemList(list);
    NTXKM_FreeCertItemList(alone);
    NTXKM_FreeCertChainValidator(&v);
  }
  return NTXKM_CloseKeyDb(h);
}

std::string hexOf(const unsigned char* p, uint32_t n) {
  std::string out;
  char b[3];
  for (uint32_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", p[i]);
    out += b;
  }
  return out;
}

void describe(const char* name, int h) {
  NTXKM_LabelList* labels = nullptr;
  must("labels", NTXKM_GetKeyDbLabelList(h, &labels));
  for (NTXKM_LabelList* l = labels; l; l = l->next) {
    NTXKM_KeyItem* item = nullptr;
    must("item", NTXKM_GetKeyItemByLabel(h, l->label, &item));
    const NTXKM_CertItem* c = item->certList ? item->certList->item : nullptr;
    std::printf("%s entry %s key=%d cert=%s\n", name, l->label, item->hasPrivateKey,
                c ? hexOf(c->der, c->derLength).c_str() : "-");
    NTXKM_FreeKeyItem(item);
  }
  NTXKM_FreeLabelList(labels);
  must("request labels", NTXKM_GetReqKeyDbLabelList(h, &labels));
  for (NTXKM_LabelList* l = labels; l; l = l->next) {
    NTXKM_ReqKeyItem* item = nullptr;
    must("request", NTXKM_GetReqKeyItemByLabel(h, l->label, &item));
    std::printf("%s request %s req=%s\n", name, l->label,
                item->certReq ? hexOf(item->certReq->der, item->certReq->derLength).c_str() : "-");
    NTXKM_FreeReqKeyItem(item);
  }
  NTXKM_FreeLabelList(labels);
}

bool exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// a.kdb (and a.p12) -> a.kyr -> b.kdb (and b.p12); the key ring's exit code, else 0.
int roundTrip(const std::string& dir, const char* a, const char* b) {
  const std::string from = dir + "/" + a + ".kdb", to = dir + "/" + b + ".kdb", kyr = dir + "/" + a + ".kyr";
  int h = 0;
  must("open", NTXKM_OpenKeyDb(from.c_str(), kDbPassword, &h));
  describe(a, h);
  must("export", NTXKM_ExportKeysEx(h, 1, (dir + "/" + a + ".p12").c_str(), "Exp-pass", nullptr, 0));
  must("close", NTXKM_CloseKeyDb(h));
  const int rc = NTXKM_Kdb2Kyr(from.c_str(), kDbPassword, kyr.c_str(), "RingPass");
  std::printf("%s to ring rc=%d written=%d\n", a, rc, exists(kyr) ? 1 : 0);
  if (rc != 0) return rc;
  must("from ring", NTXKM_Kyr2Kdb(kyr.c_str(), "RingPass", to.c_str(), kDbPassword));
  must("open", NTXKM_OpenKeyDb(to.c_str(), kDbPassword, &h));
  describe(b, h);
  must("export", NTXKM_ExportKeysEx(h, 1, (dir + "/" + b + ".p12").c_str(), "Exp-pass", nullptr, 0));
  return NTXKM_CloseKeyDb(h);
}

int ring(const std::string& dir) {
  const std::string ca = readAll((dir + "/ca.der").c_str());
  int h = 0;
  for (const char* name : {"a", "c"}) {
    must("create", NTXKM_CreateNewKeyDb((dir + "/" + name + ".kdb").c_str(), kDbPassword, 0, &h));
    must("ca", NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(ca.data()), static_cast<int>(ca.size()),
                                 "ca"));
    if (name[0] == 'a') {
      _ntxkm_dnitem me{};
      me.commonName = const_cast<char*>("Ring Pair");
      must("pair", NTXKM_CreateSelfSignedCertSigExt(h, "pair", 1, 2, 1024, &me, 30, KM_SIG_SHA256_RSA, nullptr, 0,
                                                    (dir + "/pair.der").c_str(), 0));
      me.commonName = const_cast<char*>("Ring Request");
      unsigned char* req = nullptr;
      int reqLength = 0;
      must("request", NTXKM_CreateNewCertReq(h, "req", 1024, &me, (dir + "/req.csr").c_str(), &req, &reqLength));
      NTXKM_Free(req);
    }
    must("close", NTXKM_CloseKeyDb(h));
  }
  // Keys travel under the ring's own MD2-based scheme: without MD2 in the crypto library
  // only the certificates' database (c) goes through.
  const int rc = roundTrip(dir, "a", "b");
  if (rc != 0) return roundTrip(dir, "c", "d");
  return 0;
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
  if (phase == "ring") return ring(argv[2]);
  if (phase == "chain" && argc == 6) return chain(argv[2], argv[3], argv[4], argv[5]);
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
