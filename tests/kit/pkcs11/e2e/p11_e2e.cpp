// What a user of the key-management library runs against a PKCS#11 token, linked only
// with the kit's libraries: each phase is one process.
//   labels MODULE                          the module's token labels
//   open MODULE LABEL PIN                  the refused opens, then the token's entries
//   import MODULE LABEL PIN FILE PASSWORD  a PKCS#12 file into the token
//   store MODULE LABEL PIN DER NAME        a CA certificate into the token
//   delete MODULE LABEL PIN NAME           an entry and its objects
//   count MODULE LABEL PIN NAME            how often the entry's label is listed
//   sign MODULE LABEL PIN KEY rsa|ec N DATA SIG [PUB]
//                                          N signatures of DATA with the token key KEY through
//                                          a composite provider with the token attached; the
//                                          last in SIG, the key's public half in PUB
//   forksign MODULE LABEL PIN KEY DATA TRACE
//                                          a signature, a child that signs without a PIN
//                                          (its trace in TRACE), the parent signing again
//   request MODULE LABEL PIN NAME CSR      a key pair made on the token, its request in CSR
//   receive MODULE LABEL PIN NAME CERT     the certificate issued for the request NAME
//   chain KDB ROOT INTER LEAF              ROOT trusted in a new KDB; the chain validated
//   ring DIR                               a pair, a CA and a request in DIR/a.kdb, through
//                                          a key ring into DIR/b.kdb (when keys can go into a
//                                          key ring; else DIR/c.kdb with the CA into d.kdb):
//                                          each listed and exported to DIR/<name>.p12
// Failures print the step and its code and exit 1.  P11_E2E_TRACE names a trace file.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/keystore/ntxitemcontainer.h"
#include "kit/core/keystore/ntxpkcs11manager.h"
#include "kit/core/keystore/ntxslotmanager.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxtrace.h"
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

bool writeAll(const std::string& path, const unsigned char* p, size_t n) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(p, 1, n, f) == n;
  return std::fclose(f) == 0 && ok;
}

struct Label : NTXASNUTF8String {
  explicit Label(const char* text) { set_value_C(text); }
};

// A token's slot manager, logged in, and a composite provider with the token attached.
struct TokenSigner {
  TokenSigner(const char* module, const char* label, const char* pin) : pinBuffer(pin, std::strlen(pin)) {
    // A module started while another process holds the token's keystore locked for a moment
    // (a login's PIN check) reads no label for it until it is started again: start it anew
    // and look again, for up to 30 s on a loaded machine, before giving up.
    for (int attempt = 0; attempt < 300 && !slot; ++attempt) {
      if (attempt > 0) usleep(100 * 1000);
      manager.reset();
      manager.reset(NTXPKCS11Manager::connectPKCS11(module));
      std::vector<unsigned long> ids;
      manager->getSlotIds(ids);
      for (unsigned long id : ids) {
        std::unique_ptr<NTXSlotManager> s;
        try {
          s.reset(manager->getSlotManager(id, 1));
          if (!s->isTokenPresent() || std::strcmp(s->getLabel().c_str(), label) != 0) continue;
        } catch (const NTXException&) {
          continue;
        }
        slot = std::move(s);
        slotId = id;
        break;
      }
    }
    if (!slot) must("token slot", 137);
    slot->login(pinBuffer);
    if (!composite.attachImpl(NTXKRYAttachInfo::PKCS11(module, slotId, pinBuffer))) must("attach token", 65);
  }
  NTXKRYKey key(const char* keyLabel, NTXKRYKey::Type type) {
    std::unique_ptr<NTXKeyItemContainer> keys(slot->getItems(NTXSlotManager::KEY_INDEX_ALL, Label(keyLabel)));
    for (uint64_t i = 0; i < keys->size(); ++i)
      if ((*keys)[i]->getKey().getType() == type && std::strcmp((*keys)[i]->getLabelAsString().c_str(), keyLabel) == 0)
        return (*keys)[i]->getKey();
    must("token key", 57);
    return NTXKRYKey();
  }
  NTXBuffer sign(const NTXKRYKey& key, bool ec, const std::string& data) {
    const NTXBuffer in(data.data(), data.size());
    return ec ? NTXKRYUtility::signData_ECDSAWithSHA256(key, in.get(), &composite)
              : NTXKRYUtility::signData_SHA256WithRSA(key, in.get(), &composite);
  }
  NTXBuffer pinBuffer;
  std::unique_ptr<NTXPKCS11Manager> manager;
  std::unique_ptr<NTXSlotManager> slot;
  unsigned long slotId = 0;
  NTXKRYCompositeAlgorithmFactory composite;
};

// Kit exceptions end the phase with their code.
template <class F>
int kitPhase(const char* step, F f) {
  try {
    return f();
  } catch (const NTXException& e) {
    std::printf("FAILED %s: %d %s\n", step, e.getError(), e.getMessage().c_str());
    return 1;
  }
}

int signPhase(char** argv, int argc) {
  return kitPhase("sign", [&] {
    TokenSigner t(argv[2], argv[3], argv[4]);
    const bool ec = std::strcmp(argv[6], "ec") == 0;
    const int n = std::atoi(argv[7]);
    const std::string data = readAll(argv[8]);
    const NTXKRYKey key = t.key(argv[5], NTXKRYKey::TYPE_PRIVATE);
    std::printf("ready\n");
    std::fflush(stdout);
    NTXBuffer sig, first;
    int differing = 0;
    for (int i = 0; i < n; ++i) {
      sig = t.sign(key, ec, data);
      if (i == 0) first = sig;
      // PKCS#1 v1.5 signatures of one message are all the same.
      if (!ec && sig.compare(first) != 0) ++differing;
    }
    std::printf("differing %d\n", differing);
    if (!writeAll(argv[9], sig.getValue(), sig.getLength())) must("write signature", 89);
    if (argc > 10) {
      const NTXKRYKey pub = t.key(argv[5], NTXKRYKey::TYPE_PUBLIC);
      if (!writeAll(argv[10], pub.getKeyBlob().getValue(), pub.getKeyBlob().getLength())) must("write key", 89);
    }
    std::printf("signed %d\n", n);
    return 0;
  });
}

int forkSignPhase(char** argv) {
  return kitPhase("forksign", [&] {
    TokenSigner t(argv[2], argv[3], argv[4]);
    const std::string data = readAll(argv[6]);
    const NTXKRYKey key = t.key(argv[5], NTXKRYKey::TYPE_PRIVATE);
    t.sign(key, false, data);
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
      NTXTrace::s_defaultTracePtr->turnOn(0, 0xFFFFFFFFu, 0xFFFFFFFFu, argv[7]);
      int rc = 0;
      try {
        const NTXBuffer sig = t.sign(key, false, data);
        rc = sig.getLength() == 256 ? 0 : 3;
      } catch (const NTXException& e) {
        std::printf("child: %d %s\n", e.getError(), e.getMessage().c_str());
        rc = 4;
      }
      NTXTrace::s_defaultTracePtr->turnOff();
      std::fflush(stdout);
      _exit(rc);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) must("child", 5);
    std::printf("child exit=%d\n", WEXITSTATUS(status));
    const NTXBuffer again = t.sign(key, false, data);
    std::printf("parent signed=%d\n", again.getLength() == 256 ? 1 : 0);
    return 0;
  });
}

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
  // P11_E2E_TRACE names a file for the kit's trace of the run.
  if (const char* trace = std::getenv("P11_E2E_TRACE")) NTXKM_StartTrace("e2e", trace, 0xFFFFFFFFul, 0xFFFFFFFFul);
  const std::string phase = argv[1];
  if (phase == "labels") {
    NTXKM_LabelList* labels = nullptr;
    must("token labels", NTXKM_GetCryptoTokenLabelList(argv[2], &labels));
    for (NTXKM_LabelList* l = labels; l; l = l->next) std::printf("token %s\n", l->label);
    NTXKM_FreeLabelList(labels);
    return 0;
  }
  if (phase == "ring") return ring(argv[2]);
  if (phase == "sign" && argc >= 10) return signPhase(argv, argc);
  if (phase == "forksign" && argc == 8) return forkSignPhase(argv);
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
  if (phase == "request" && argc == 7) {
    const int h = openToken(module, label, pin);
    _ntxkm_dnitem dn{};
    dn.commonName = const_cast<char*>("E2E Token Request");
    dn.organization = const_cast<char*>("Kit Users");
    unsigned char* req = nullptr;
    int reqLength = 0;
    must("request", NTXKM_CreateNewCertReq(h, argv[5], 2048, &dn, nullptr, &req, &reqLength));
    if (!writeAll(argv[6], req, static_cast<size_t>(reqLength))) must("write request", 89);
    NTXKM_Free(req);
    std::printf("requested\n");
    return NTXKM_CloseKeyDb(h);
  }
  if (phase == "receive" && argc == 7) {
    // The key-management library validates what it receives against key databases only:
    // the token's slot store takes the certificate for its request.
    return kitPhase("receive", [&] {
      TokenSigner t(module, label, pin);
      const std::string der = readAll(argv[6]);
      std::unique_ptr<NTXKeyCertReqItem> request(t.slot->getItem(NTXSlotManager::KEYCERTREQ_INDEX_LABEL, Label(argv[5])));
      if (!request) must("request on the token", 57);
      const NTXBuffer cert(der.data(), der.size());
      must("receive", t.slot->updateItem(*request, NTXCertItem(cert, NTXBuffer(argv[5], std::strlen(argv[5])))) == 1 ? 0 : 1);
      std::printf("received\n");
      return 0;
    });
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
