// The key database file reader: the input is one database file.  The first byte picks
// the table (low two bits: key, request, CRL) and, with bit 2, has the harness compute
// the header's two hashes for the password "pw" over the bytes as given (so that the
// slots are read past the password checks).  The file is opened read-only through
// the registry-loaded manager, every record listed by index and by iterator, counted,
// and closed: nothing may fail otherwise than by a kit exception.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/fuzz_util.h"
#include "kit/core/asn1/pkcs/ntxasnkeyrecord.h"
#include "kit/core/keystore/ntxdbmanager.h"

namespace {

uint32_t get32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// The header hashes of the file format for the password, over what the bytes hold.
void fixHashes(std::string& f) {
  const std::string pw = "pw";
  const bool v3 = f.size() > 2 && f[2] == 3;
  const size_t h = v3 ? 80 : 88, hs = v3 ? 16 : 20;
  if (f.size() < h) return;
  auto* b = reinterpret_cast<unsigned char*>(&f[0]);
  const uint64_t n = get32(b + 20), length = get32(b + 16);
  const uint64_t slots = length ? std::min<uint64_t>(n, (f.size() - h) / length) : 0;
  unsigned char hh[EVP_MAX_MD_SIZE], dh[EVP_MAX_MD_SIZE];
  unsigned len = 0;
  if (v3) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_md5(), nullptr);
    EVP_DigestUpdate(c, b, 48);
    EVP_DigestUpdate(c, pw.data(), pw.size());
    EVP_DigestFinal_ex(c, hh, &len);
    EVP_DigestInit_ex(c, EVP_md5(), nullptr);
    EVP_DigestUpdate(c, b, 48);
    EVP_DigestUpdate(c, hh, 16);
    EVP_DigestUpdate(c, pw.data(), pw.size());
    EVP_DigestFinal_ex(c, dh, &len);
    for (uint64_t i = 0; i < slots; ++i) {
      unsigned char d[16];
      EVP_DigestInit_ex(c, EVP_md5(), nullptr);
      EVP_DigestUpdate(c, b + h + i * length, length);
      EVP_DigestUpdate(c, pw.data(), pw.size());
      EVP_DigestFinal_ex(c, d, &len);
      for (int k = 0; k < 16; ++k) dh[k] ^= d[k];
    }
    EVP_MD_CTX_free(c);
  } else {
    size_t out = 0;
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, pw.data(), pw.size(), b, 48, hh, sizeof hh, &out);
    std::string covered(reinterpret_cast<const char*>(b), 48);
    covered.append(reinterpret_cast<const char*>(hh), 20);
    covered.append(reinterpret_cast<const char*>(b + h), slots * length);
    EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, pw.data(), pw.size(),
              reinterpret_cast<const unsigned char*>(covered.data()), covered.size(), dh, sizeof dh, &out);
  }
  std::memcpy(b + 48, hh, hs);
  std::memcpy(b + 48 + hs, dh, hs);
}

template <class List>
void drop(List* l) {
  delete l;
}

void readAll(NTXDBManager& m) {
  const NTXASNNull all;
  if (m.isKeyEnabled()) {
    drop(m.getKeyByIndex(DBKEY_MULTI_ALL, all));
    m.getKeyCountByIndex(DBKEY_MULTI_ALL, all);
    std::unique_ptr<NTXDBIterator> it(m.getKeyIterator());
    while (std::unique_ptr<NTXASNKeyRecord> r{m.getKeyNextRecord(*it)}) {
      try {
        drop(m.getKeyByIndex(DBKEY_MULTI_SUBJECT_NAME, r->getCertificate().tbsCertificate.subject));
      } catch (const NTXException&) {
      }
    }
  }
  if (m.isKeyPairEnabled()) {
    drop(m.getKeyPairByIndex(DBKEYPAIR_MULTI_ALL, all));
    std::unique_ptr<NTXDBIterator> it(m.getKeyPairIterator());
    while (std::unique_ptr<NTXASNKeyPairRecord> r{m.getKeyPairNextRecord(*it)}) {
    }
  }
  if (m.isCRLEnabled()) {
    drop(m.getCRLByIndex(DBCRL_MULTI_ALL, all));
    std::unique_ptr<NTXDBIterator> it(m.getCRLIterator());
    while (std::unique_ptr<NTXASNCRLRecord> r{m.getCRLNextRecord(*it)}) {
      try {
        drop(m.getCRLByIndex(DBCRL_MULTI_ISSUER_NAME, r->crl.tbsCertList.issuer));
      } catch (const NTXException&) {
      }
    }
  }
  m.getDBLabel();
  m.getDBVersion();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string& dir = zorfuzz::TempDir("kitkdbfile");
  static const char* const kExt[4] = {".kdb", ".rdb", ".crl", ".kdb"};
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 4) fixHashes(file);
  const std::string base = dir + "/db";
  for (const char* e : {".kdb", ".rdb", ".crl"}) unlink((base + e).c_str());
  // The key table is needed to connect: another table's file goes beside an empty one.
  if ((data[0] & 3) == 1 || (data[0] & 3) == 2) {
    try {
      NTXDBConnectInfo::FILE create(NTXConstString(base.c_str()),
                                    NTXASNCBuffer(reinterpret_cast<const unsigned char*>("pw"), 2),
                                    NTXDBConnectInfo::CREATE, NTXDBConnectInfo::READ_WRITE, nullptr);
      delete NTXDBManager::connectDB(create);
    } catch (const NTXException&) {
      __builtin_trap();
    }
  }
  if (!zorfuzz::WriteFile(base + kExt[data[0] & 3], file.data(), file.size())) return 0;
  try {
    NTXDBConnectInfo::FILE d(NTXConstString(base.c_str()), NTXASNCBuffer(reinterpret_cast<const unsigned char*>("pw"), 2),
                             NTXDBConnectInfo::OPEN, NTXDBConnectInfo::READ_ONLY, nullptr);
    std::unique_ptr<NTXDBManager> m(NTXDBManager::connectDB(d));
    readAll(*m);
  } catch (const NTXException&) {
  }
  return 0;
}
