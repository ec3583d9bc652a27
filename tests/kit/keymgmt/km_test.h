// Helpers of the key-management tests: the library initialised once per program, a
// fresh folder per case, cases run in a child process of their own where process
// state matters (the provider, the debug log, the working directory), and the stash
// file's bytes.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "kit/core/keystore/ntxstashmask.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/core/asn1/pkcs/ntxasnrequest.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdatastore.h"
#include "kit/core/kry/ntxkrykey.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/keystore/ntxstoreitem.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit_openssl.h"
#include "kit_test_util.h"

// The library is initialised once for the whole program.
inline void kmInit() {
  static const int rc = NTXKM_Init();
  ASSERT_EQ(rc, NTXKM_OK);
}

// Runs body in a forked child; its result is the child's exit code (0 passes), or -1
// when the child did not end by its own exit.
inline int kmInChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int rc = 99;
    try {
      rc = body();
    } catch (...) {
      rc = 98;
    }
    std::fflush(nullptr);
    _exit(rc);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the case KmChild.<name> of this program in a new process of its own (nothing
// of this process's library state carries over); its exit status, the output in *out.
inline int kmRunChild(const std::string& name, std::string* out = nullptr) {
  std::string cmd = "KM_CHILD=1 /proc/" + std::to_string(getpid()) + "/exe --gtest_filter='KmChild." + name + "' 2>&1";
  int status = 0;
  std::string output = kitRun(cmd, &status);
  if (out) *out = output;
  if (status != 0) ADD_FAILURE() << output;
  return status;
}

// The body of a KmChild case runs only when a parent case started it.
#define KM_CHILD_ONLY()                        \
  do {                                         \
    if (!std::getenv("KM_CHILD")) GTEST_SKIP(); \
  } while (0)

inline bool kmExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

inline mode_t kmMode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// A new key-database file under password; its handle is closed again.
inline void kmMakeKdb(const std::string& path, const std::string& password, long expiry = 0) {
  int h = 0;
  ASSERT_EQ(NTXKM_CreateNewKeyDbEx(path.c_str(), password.c_str(), expiry, 1, false, false, &h), NTXKM_OK) << path;
  ASSERT_NE(h, 0);
  ASSERT_EQ(NTXKM_CloseKeyDb(h), NTXKM_OK);
}

// The stash file bytes of plain padded with filler to length, masked, written mode.
inline void kmWriteStash(const std::string& path, const std::vector<unsigned char>& plain, std::size_t length,
                         mode_t mode = 0600) {
  std::string bytes(length, static_cast<char>(0x5A));
  for (std::size_t i = 0; i < length && i < plain.size(); ++i) bytes[i] = static_cast<char>(plain[i]);
  for (char& b : bytes) b = static_cast<char>(static_cast<unsigned char>(b) ^ NTX_STASH_MASK);
  ASSERT_TRUE(kitWriteFile(path, bytes));
  ASSERT_EQ(chmod(path.c_str(), mode), 0);
}

inline std::vector<unsigned char> kmText(const std::string& s) {
  std::vector<unsigned char> v(s.begin(), s.end());
  v.push_back(0);
  return v;
}

// The unmasked bytes of a stash file.
inline std::string kmUnmasked(const std::string& path) {
  std::string bytes = kitReadFile(path);
  for (char& b : bytes) b = static_cast<char>(static_cast<unsigned char>(b) ^ NTX_STASH_MASK);
  return bytes;
}

// A self-signed certificate made by openssl (DER), once per program.
inline const std::string& kmSelfSignedDer() {
  static const std::string der = [] {
    KitTempDir d;
    kitSh(d, "openssl req -x509 -newkey rsa:2048 -nodes -keyout k.pem -subj '/CN=Km Test' -days 30 -outform DER "
             "-out c.der");
    return kitFile(d, "c.der");
  }();
  return der;
}

// Stores the certificate under the label in the open database's store.
inline void kmStoreCert(int handle, const std::string& label) {
  NTXKM_DBEntry* e = DBList_get(handle);
  ASSERT_NE(e, nullptr);
  const std::string& der = kmSelfSignedDer();
  NTXCertItem item(NTXBuffer(der.data(), der.size()), NTXBuffer(label.data(), label.size()));
  ASSERT_TRUE(e->dataStore->insertItem(item));
}

// A certificate of its own and its private key (PKCS#8 DER), made by openssl: subject
// CN=<name>, self-signed.
struct KmCert {
  std::string der, keyP8, keyPem;
};
inline KmCert kmMakeCert(const std::string& name, const std::string& keyPem = "") {
  KitTempDir d;
  if (!keyPem.empty()) kitWriteFile(d.file("k.pem"), keyPem);
  const std::string key = keyPem.empty() ? "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout k.pem"
                                         : "-key k.pem";
  kitSh(d, "openssl req -x509 " + key + " -subj '/CN=" + name +
               "' -days 30 -outform DER -out c.der && openssl pkcs8 -topk8 -nocrypt -in k.pem -outform DER -out k.p8");
  return KmCert{kitFile(d, "c.der"), kitFile(d, "k.p8"), kitFile(d, "k.pem")};
}

// Stores a certificate entry (trusted as asked) under the label.
inline void kmStoreCertEntry(int handle, const std::string& label, const KmCert& c, bool trusted = false) {
  NTXCertItem item(NTXBuffer(c.der.data(), c.der.size()), NTXBuffer(label.data(), label.size()));
  item.setTrusted(trusted);
  ASSERT_TRUE(DBList_get(handle)->dataStore->insertItem(item)) << label;
}

// Stores a key entry: the certificate with its private key.
inline void kmStoreKeyEntry(int handle, const std::string& label, const KmCert& c, bool isDefault = false) {
  std::unique_ptr<NTXASNPrivateKeyInfo> info(new NTXASNPrivateKeyInfo);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(reinterpret_cast<const unsigned char*>(c.keyP8.data()),
                                              static_cast<unsigned>(c.keyP8.size())),
                                *info);
  const NTXBuffer l(label.data(), label.size());
  NTXKeyItem key(NTXKRYUtility::convertPrivateKey(*info), l);
  NTXCertItem cert(NTXBuffer(c.der.data(), c.der.size()), l);
  NTXKeyCertItem item(key, cert);
  item.setDefault(isDefault);
  ASSERT_TRUE(DBList_get(handle)->dataStore->insertItem(item)) << label;
}
