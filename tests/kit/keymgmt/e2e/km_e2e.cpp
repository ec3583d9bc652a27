// What a user of the library runs, in separate processes, linked only with the
// shared library.  "make DIR ROOT_DER": a new key database DIR/keys.kdb (DIR/keys.p12
// with KM_E2E_P12 in the environment) with an
// expiry, the root stored as a CA, a self-signed default entry, a request issued by
// the CA entry of DIR/ca.kdb and received, the password stashed.  "use DIR": opened
// through the stash alone, the personal entry exported to DIR/personal.p12, DIR/peer.p12
// and the chain DIR/chain.p7b imported, every label printed with its flags, the
// password changed.
// Any failure prints the step and its code and exits 1.  KM_E2E_DEBUGLOG in the
// environment turns the library's debug log on (in the working directory).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmkeys.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmrecv.h"
#include "kit/keymgmt/ntxkmreq.h"
#include "kit/keymgmt/ntxkmval.h"

namespace {

constexpr const char* kPassword = "Strong-Passw0rd!x";

void must(const char* step, int rc) {
  if (rc == 0) return;
  std::printf("FAILED %s: %d\n", step, rc);
  std::exit(1);
}

std::string readAll(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// The database file of the run: a key-database file, or a PKCS#12 file.
std::string keysOf(const std::string& dir) { return dir + (std::getenv("KM_E2E_P12") ? "/keys.p12" : "/keys.kdb"); }

const unsigned char kCaTrue[] = {0x30, 0x11, 0x30, 0x0F, 0x06, 0x03, 0x55, 0x1D, 0x13, 0x01,
                                 0x01, 0xFF, 0x04, 0x05, 0x30, 0x03, 0x01, 0x01, 0xFF};

int make(const std::string& dir, const std::string& rootFile) {
  const std::string keys = keysOf(dir), ca = dir + "/ca.kdb";
  must("strength", NTXKM_CheckPasswordStrength(kPassword) == 1 ? 0 : 154);
  int h = 0, caH = 0;
  must("create", NTXKM_CreateNewKeyDb(keys.c_str(), kPassword, static_cast<long>(std::time(nullptr)) + 30 * 86400, &h));
  const std::string root = readAll(rootFile);
  must("store root", NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(root.data()),
                                       static_cast<int>(root.size()), "openssl root"));
  _ntxkm_dnitem me{};
  me.commonName = const_cast<char*>("End To End");
  me.organization = const_cast<char*>("Kit Users");
  must("self-signed", NTXKM_CreateSelfSignedCertSigExt(h, "personal", 1, 2, 2048, &me, 365, KM_SIG_SHA256_RSA,
                                                       nullptr, 0, (dir + "/personal.pem").c_str(), 1));
  unsigned char* req = nullptr;
  int reqLength = 0;
  me.commonName = const_cast<char*>("End To End Server");
  must("request", NTXKM_CreateNewCertReqSigExt(h, "server", 0, &me, KM_SIG_ECDSA_SHA256, nullptr, 0,
                                               (dir + "/server.csr").c_str(), &req, &reqLength));
  // The CA database issues the certificate.
  must("create ca", NTXKM_CreateNewKeyDb(ca.c_str(), "Ca-Database-Pw1", 0, &caH));
  _ntxkm_dnitem caName{};
  caName.commonName = const_cast<char*>("End To End CA");
  must("ca entry", NTXKM_CreateSelfSignedCertSigExt(caH, "ca", 1, 2, 0, &caName, 365, KM_SIG_SHA256_RSA, kCaTrue,
                                                    sizeof kCaTrue, (dir + "/ca.pem").c_str(), 0));
  unsigned char* cert = nullptr;
  int certLength = 0;
  must("issue", NTXKM_IssueCert(caH, req, reqLength, "ca", 2, "0x0e2e", 90, nullptr, 0, &cert, &certLength));
  NTXKM_Free(req);
  const std::string caDer = readAll(dir + "/ca.pem");
  must("store ca", NTXKM_StoreCACert(h, reinterpret_cast<const unsigned char*>(caDer.data()),
                                     static_cast<int>(caDer.size()), "e2e ca"));
  must("receive", NTXKM_ReceiveCert(h, cert, certLength, 0));
  NTXKM_Free(cert);
  must("close", NTXKM_CloseKeyDb(h));
  must("close ca", NTXKM_CloseKeyDb(caH));
  must("stash", NTXKM_StashKeyDbPwd(keys.c_str(), kPassword));
  return 0;
}

int use(const std::string& dir) {
  const std::string keys = keysOf(dir);
  int h = 0;
  must("open by stash", NTXKM_OpenKeyDbMode(keys.c_str(), nullptr, "rw", &h));
  NTXKM_LabelList personal{const_cast<char*>("personal"), nullptr};
  must("export", NTXKM_ExportKeysEx(h, 1, (dir + "/personal.p12").c_str(), "Export-Passw0rd", &personal, 0));
  must("import p12", NTXKM_ImportKeysFromPFXFile(h, (dir + "/peer.p12").c_str(), "Peer-Passw0rd"));
  must("import chain", NTXKM_ImportKeysFromPFXFile(h, (dir + "/chain.p7b").c_str(), nullptr));
  NTXKM_LabelList* labels = nullptr;
  must("labels", NTXKM_GetKeyDbLabelList(h, &labels));
  for (NTXKM_LabelList* l = labels; l; l = l->next) {
    _ntxkm_KeyItem* k = nullptr;
    must("entry", NTXKM_GetKeyItemByLabel(h, l->label, &k));
    std::printf("%s trusted=%d default=%d key=%d\n", l->label, k->isTrusted, k->isDefault, k->hasPrivateKey);
    NTXKM_FreeKeyItem(k);
  }
  NTXKM_FreeLabelList(labels);
  NTXKM_LabelList* requests = nullptr;
  must("requests", NTXKM_GetReqKeyDbLabelList(h, &requests));
  std::printf("requests=%s\n", requests ? requests->label : "none");
  NTXKM_FreeLabelList(requests);
  must("close", NTXKM_CloseKeyDb(h));
  long expiry = 0;
  must("expiry", NTXKM_GetKeyDbPwdExpireTime(keys.c_str(), kPassword, &expiry));
  std::printf("expires=%s\n", expiry > std::time(nullptr) ? "later" : "now");
  must("change", NTXKM_ChangeKeyDbPwd(keys.c_str(), kPassword, "Another-Passw0rd!y", 0));
  must("open new", NTXKM_OpenKeyDb(keys.c_str(), "Another-Passw0rd!y", &h));
  must("close new", NTXKM_CloseKeyDb(h));
  return 0;
}

// "token MODULE LABEL PIN": the module's token labels, the opens that must fail, the
// token opened as a database and its entries listed, the labels listed again (the
// module managers dropped) with the token still in use, the PIN changed and back.
int token(const char* module, const char* label, const char* pin) {
  NTXKM_LabelList* labels = nullptr;
  must("token labels", NTXKM_GetCryptoTokenLabelList(module, &labels));
  for (NTXKM_LabelList* l = labels; l; l = l->next) std::printf("token %s\n", l->label);
  NTXKM_FreeLabelList(labels);
  NTXKM_KeyDbInfo info{};
  info.dbType = 2;
  info.moduleName = module;
  info.tokenLabel = label;
  bool required = false;
  must("password question", NTXKM_IsPasswordRequired(&info, &required));
  std::printf("password required=%d\n", required ? 1 : 0);
  int h = 0;
  info.password = "0000";
  std::printf("wrong pin=%d handle=%d\n", NTXKM_OpenKeyDbX(&info, &h), h);
  NTXKM_KeyDbInfo bad = info;
  bad.moduleName = "/nonexistent/module.so";
  std::printf("bad module=%d\n", NTXKM_OpenKeyDbX(&bad, &h));
  bad = info;
  bad.tokenLabel = "no such token";
  std::printf("unknown label=%d\n", NTXKM_OpenKeyDbX(&bad, &h));
  info.password = pin;
  must("open token", NTXKM_OpenKeyDbX(&info, &h));
  auto list = [&](const char* what) {
    NTXKM_LabelList* entries = nullptr;
    must(what, NTXKM_GetKeyDbLabelList(h, &entries));
    for (NTXKM_LabelList* l = entries; l; l = l->next) {
      unsigned char key = 0, trusted = 0;
      must("key question", NTXKM_IsPrivateKeyPresent(h, l->label, &key));
      must("trust question", NTXKM_IsTrusted(h, l->label, &trusted));
      std::printf("%s %s key=%d trusted=%d\n", what, l->label, key, trusted);
    }
    NTXKM_FreeLabelList(entries);
  };
  list("entry");
  must("labels again", NTXKM_GetCryptoTokenLabelList(module, &labels));
  NTXKM_FreeLabelList(labels);
  list("still");
  must("close token", NTXKM_CloseKeyDb(h));
  info.password = pin;
  info.secondString = "87654321";
  must("change pin", NTXKM_ChangeKeyDbPwdX(&info));
  info.password = "87654321";
  info.secondString = pin;
  must("change back", NTXKM_ChangeKeyDbPwdX(&info));
  NTXKM_CleanAll();
  return 0;
}

// "tokenca MODULE LABEL PIN DIR": a token holding the CA entry "ca" and its root: DIR/ca.der, DIR/leaf.der and DIR/other.der validated against the
// token, a request made on the token issued by the token's CA into DIR/issued.der and
// received.
int tokenCa(const char* module, const char* label, const char* pin, const std::string& dir) {
  NTXKM_KeyDbInfo info{};
  info.dbType = 2;
  info.moduleName = module;
  info.tokenLabel = label;
  info.password = pin;
  int h = 0;
  must("open token", NTXKM_OpenKeyDbX(&info, &h));
  for (const char* name : {"ca", "leaf", "other"}) {
    const std::string der = readAll(dir + "/" + name + ".der");
    std::string list(3, '\0');
    list[0] = static_cast<char>(der.size() >> 16);
    list[1] = static_cast<char>(der.size() >> 8);
    list[2] = static_cast<char>(der.size());
    list += der;
    unsigned char valid = 9;
    const int rc = NTXKM_ValidateCertChain(h, reinterpret_cast<const unsigned char*>(list.data()),
                                           static_cast<int>(list.size()), &valid);
    std::printf("validate %s rc=%d valid=%d\n", name, rc, valid);
  }
  _ntxkm_dnitem user{};
  user.commonName = const_cast<char*>("Token User");
  unsigned char* req = nullptr;
  int reqLength = 0;
  must("request", NTXKM_CreateNewCertReqSigExt(h, "user", 2048, &user, KM_SIG_SHA256_RSA, nullptr, 0,
                                               (dir + "/user.csr").c_str(), &req, &reqLength));
  unsigned char* cert = nullptr;
  int certLength = 0;
  must("issue", NTXKM_IssueCert(h, req, reqLength, "ca", 2, "0x7001", 30, (dir + "/issued.der").c_str(), 0, &cert,
                                &certLength));
  NTXKM_Free(req);
  must("receive", NTXKM_ReceiveCert(h, cert, certLength, 0));
  NTXKM_Free(cert);
  NTXKM_LabelList* entries = nullptr;
  must("entries", NTXKM_GetKeyDbLabelList(h, &entries));
  for (NTXKM_LabelList* l = entries; l; l = l->next) {
    unsigned char key = 0;
    must("key question", NTXKM_IsPrivateKeyPresent(h, l->label, &key));
    std::printf("entry %s key=%d\n", l->label, key);
  }
  NTXKM_FreeLabelList(entries);
  must("close token", NTXKM_CloseKeyDb(h));
  NTXKM_CleanAll();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  must("init", NTXKM_Init());
  if (std::getenv("KM_E2E_DEBUGLOG")) must("debug log", NTXKM_StartTrace("quietSwitchMarkerWords", "qemcdbg.log", 8, 0x1000));
  const std::string phase = argv[1];
  if (phase == "make" && argc == 4) return make(argv[2], argv[3]);
  if (phase == "use") return use(argv[2]);
  if (phase == "token" && argc == 5) return token(argv[2], argv[3], argv[4]);
  if (phase == "tokenca" && argc == 6) return tokenCa(argv[2], argv[3], argv[4], argv[5]);
  return 2;
}
