// Key stores for the API tests: a key database with an RSA 2048 and a P-256 key and
// their CA (all made by openssl), its stash file, and a PKCS#12 file.
#pragma once

#include <sys/stat.h>

#include <string>

#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/core/keystore/ntxstashmask.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit_kdb.h"
#include "kit_openssl.h"

inline NTXKRYKey sslPrivateKeyOf(const std::string& p8) {
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(kdbView(p8), info);
  return NTXKRYUtility::convertPrivateKey(info);
}

// The stash file of a password: each of 129 bytes masked, the password then a zero.
inline std::string sslStashBytes(const std::string& password, unsigned char mask = NTX_STASH_MASK) {
  std::string plain = password;
  plain.push_back('\0');
  plain.resize(NTX_STASH_LENGTH, 'q');
  for (char& c : plain) c = static_cast<char>(static_cast<unsigned char>(c) ^ mask);
  return plain;
}

struct SslKdbFixture {
  KitTempDir dir;
  std::string base = dir.file("keys");
  std::string kdb = base + ".kdb";
  std::string sth = base + ".sth";
  std::string password = "kdb-pw";
  // caTrusted false: the CA is stored untrusted, so no own key's chain can be built.
  explicit SslKdbFixture(bool caTrusted = true) {
    const KdbMaterial& k = kdbMaterial();
    {
      auto manager = kdbConnect(base, password, NTXDBConnectInfo::CREATE);
      NTXDBDataStore store(*manager, kdbBuf(password));
      NTXCertItem ca(kdbBuf(k.caDer), kdbBuf("ca"));
      ca.setTrusted(caTrusted);
      store.insertItem(ca);
      store.insertItem(NTXKeyCertItem(sslPrivateKeyOf(k.rsaKeyP8), kdbBuf(k.rsaDer), kdbBuf("rsa key")));
      store.insertItem(NTXKeyCertItem(sslPrivateKeyOf(k.leafKeyP8[0]), kdbBuf(k.leafDer[0]), kdbBuf("ec key")));
    }
    writeStash(sslStashBytes(password));
  }
  void writeStash(const std::string& bytes) const {
    kitWriteFile(sth, bytes);
    ::chmod(sth.c_str(), 0600);
  }
};
