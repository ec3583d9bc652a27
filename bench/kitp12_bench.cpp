// The PKCS#12 store, in the same run as OpenSSL over the same file and password:
//  - open a 500-pair file the kit wrote (128-bit RC4 bags, 1024 iterations), list every
//    key-and-certificate item with its certificate and decrypted key, and close it,
//    against OSSL_STORE_open and OSSL_STORE_load over the file, which decrypt the same
//    bags (the legacy provider loaded; its PKCS#12 loader decrypts every key bag but
//    hands out the first key only, and every certificate);
//  - one look-up by label in the open store (the store decodes the whole file per
//    look-up) against the same OpenSSL load plus a linear search of the friendly names;
//  - one certificate inserted and committed (the file written anew beside the old one,
//    synced and renamed) against one synced write of the same file's bytes; and the
//    commit alone, to show what the insert's duplicate checks cost.
// The pairs share one RSA-2048 key; each has a certificate of its own, made with OpenSSL.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/store.h>
#include <openssl/ui.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/zorbench.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxp12datastore.h"
#include "kit/core/kry/ntxkryutility.h"

namespace {

using CI = NTXDBConnectInfo;

const int kPairs = 500;
const char kPassword[] = "bench-password";
const char kLabel[] = "pair 250";
std::string gDir;
std::string gMaster;  // the 500-pair file as the kit wrote it
std::string gExtra;   // one more certificate

NTXBuffer bytes(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

NTXDBConnectInfo::FILE descriptor(const std::string& file, CI::AccessMode mode) {
  return NTXDBConnectInfo::FILE(NTXConstString(file.c_str()),
                                NTXASNCBuffer(reinterpret_cast<const unsigned char*>(kPassword), sizeof kPassword - 1),
                                CI::OPEN, mode, nullptr, "", "", "");
}

const NTXASNOID::Type kRc4 = NTXASNOID::PKCS12pbeWithSHA1And128BitRC4;

std::string der(X509* x) {
  unsigned char* p = nullptr;
  const int n = i2d_X509(x, &p);
  std::string out(reinterpret_cast<char*>(p), n > 0 ? static_cast<size_t>(n) : 0);
  OPENSSL_free(p);
  return out;
}

std::string certificate(EVP_PKEY* key, int serial) {
  X509* x = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
  X509_gmtime_adj(X509_getm_notBefore(x), 0);
  X509_gmtime_adj(X509_getm_notAfter(x), 86400);
  X509_NAME* name = X509_get_subject_name(x);
  const std::string cn = "Bench " + std::to_string(serial);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  X509_set_issuer_name(x, name);
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  std::string out = der(x);
  X509_free(x);
  return out;
}

void writeFile(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

void restore() { writeFile(gDir + "/s.p12", gMaster); }

// ---- open, list and close

void BM_KitOpenListClose(benchmark::State& state) {
  restore();
  size_t keyBytes = 0;
  for (auto _ : state) {
    NTXP12DataStore store(kRc4, descriptor(gDir + "/s.p12", CI::READ_ONLY));
    std::unique_ptr<NTXDataStore::Iterator> it(store.getKeyCertIterator());
    int n = 0;
    while (std::unique_ptr<NTXKeyCertItem> item{store.getNextKeyCertItem(*it)}) {
      keyBytes += item->getKey().getKeyBlob().getLength();
      benchmark::DoNotOptimize(item->getCertificateDER().getLength());
      ++n;
    }
    if (n != kPairs) state.SkipWithError("not every pair listed");
  }
  benchmark::DoNotOptimize(keyBytes);
}

int passwordCallback(char* buf, int size, int, void*) {
  const int n = static_cast<int>(sizeof kPassword - 1);
  if (n > size) return -1;
  std::memcpy(buf, kPassword, static_cast<size_t>(n));
  return n;
}

// Every object of the file through OSSL_STORE; the number of keys and certificates, and
// whether a certificate carries the friendly name wanted.
struct Loaded {
  int keys = 0, certs = 0;
  bool found = false;
};

Loaded opensslLoad(const char* wanted) {
  Loaded out;
  UI_METHOD* ui = UI_UTIL_wrap_read_pem_callback(passwordCallback, 0);
  OSSL_STORE_CTX* ctx = OSSL_STORE_open((gDir + "/s.p12").c_str(), ui, nullptr, nullptr, nullptr);
  while (ctx && !OSSL_STORE_eof(ctx)) {
    OSSL_STORE_INFO* info = OSSL_STORE_load(ctx);
    if (!info) continue;
    switch (OSSL_STORE_INFO_get_type(info)) {
      case OSSL_STORE_INFO_PKEY: ++out.keys; break;
      case OSSL_STORE_INFO_CERT: {
        ++out.certs;
        int n = 0;
        const unsigned char* alias = X509_alias_get0(OSSL_STORE_INFO_get0_CERT(info), &n);
        if (wanted && !out.found && alias && n == static_cast<int>(std::strlen(wanted)) &&
            std::memcmp(alias, wanted, static_cast<size_t>(n)) == 0)
          out.found = true;
        break;
      }
      default: break;
    }
    OSSL_STORE_INFO_free(info);
  }
  if (ctx) OSSL_STORE_close(ctx);
  UI_destroy_method(ui);
  return out;
}

void BM_OpensslStoreLoad(benchmark::State& state) {
  restore();
  for (auto _ : state) {
    const Loaded l = opensslLoad(nullptr);
    if (l.keys != 1 || l.certs != kPairs) state.SkipWithError("OpenSSL did not load every certificate");
  }
}

// ---- one look-up by label

void BM_KitLabelLookup(benchmark::State& state) {
  restore();
  NTXP12DataStore store(kRc4, descriptor(gDir + "/s.p12", CI::READ_ONLY));
  NTXASNUTF8String label;
  label.set_value(reinterpret_cast<const unsigned char*>(kLabel), sizeof kLabel - 1);
  for (auto _ : state) {
    std::unique_ptr<NTXKeyCertItem> item(store.getItem(NTXDataStore::KEYCERT_INDEX_LABEL, label));
    if (!item) state.SkipWithError("not found");
  }
}

void BM_OpensslLoadAndSearch(benchmark::State& state) {
  restore();
  for (auto _ : state)
    if (!opensslLoad(kLabel).found) state.SkipWithError("OpenSSL found no such name");
}

// ---- one insert and commit against a synced write

void BM_KitInsertCommit(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    restore();
    std::unique_ptr<NTXP12DataStore> store(new NTXP12DataStore(kRc4, descriptor(gDir + "/s.p12", CI::READ_WRITE)));
    const NTXCertItem item(bytes(gExtra), bytes("extra"));
    state.ResumeTiming();
    if (store->insertItem(item) != 1) state.SkipWithError("not inserted");
    store->commitCurrentVersion();
    state.PauseTiming();
    store.reset();  // commits once more on closing: not part of the change
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(gMaster.size());
}

// The commit alone (the whole file encoded and written), to show the insert's share.
void BM_KitCommitOnly(benchmark::State& state) {
  restore();
  NTXP12DataStore store(kRc4, descriptor(gDir + "/s.p12", CI::READ_WRITE));
  for (auto _ : state) store.commitCurrentVersion();
}

void BM_FloorSyncedWrite(benchmark::State& state) {
  const std::string path = gDir + "/floor";
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, gMaster.data(), gMaster.size()) != static_cast<ssize_t>(gMaster.size()) || fsync(fd) != 0)
      state.SkipWithError("write");
    close(fd);
  }
}

}  // namespace

BENCHMARK(BM_KitOpenListClose)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslStoreLoad)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KitLabelLookup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensslLoadAndSearch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KitInsertCommit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KitCommitOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorSyncedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

int zorBenchSetUp() {
  char tmpl[] = "/var/tmp/kitp12_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  if (!OSSL_PROVIDER_load(nullptr, "legacy") || !OSSL_PROVIDER_load(nullptr, "default")) return 2;
  EVP_PKEY* key = EVP_RSA_gen(2048);
  if (!key) return 3;
  unsigned char* p8 = nullptr;
  PKCS8_PRIV_KEY_INFO* info = EVP_PKEY2PKCS8(key);
  const int p8Length = info ? i2d_PKCS8_PRIV_KEY_INFO(info, &p8) : -1;
  PKCS8_PRIV_KEY_INFO_free(info);
  if (p8Length <= 0) return 4;
  const std::string keyDer(reinterpret_cast<char*>(p8), static_cast<size_t>(p8Length));
  OPENSSL_free(p8);
  try {
    NTXASNPrivateKeyInfo keyInfo(NTXASN_SENSITIVE);
    NTXASNUtility::setDEREncoding(
        NTXASNCBuffer(reinterpret_cast<const unsigned char*>(keyDer.data()), static_cast<unsigned>(keyDer.size())),
        keyInfo);
    const NTXKRYKey kitKey = NTXKRYUtility::convertPrivateKey(keyInfo);
    NTXP12DataStore store(bytes(kPassword), kRc4);
    for (int i = 0; i < kPairs; ++i) {
      const NTXKeyCertItem pair(kitKey, bytes(certificate(key, i + 1)), bytes("pair " + std::to_string(i)));
      if (store.insertItem(pair) != 1) return 5;
    }
    NTXBuffer out;
    store.write(out, kRc4);
    gMaster.assign(reinterpret_cast<const char*>(out.getValue()), out.getLength());
  } catch (const NTXException& e) {
    std::fprintf(stderr, "making the file: %d %s\n", e.getError(), e.getMessage().c_str());
    return 6;
  }
  gExtra = certificate(key, 9999);
  EVP_PKEY_free(key);
  restore();
  // OpenSSL must read the same file before any figure means anything.
  const Loaded l = opensslLoad(kLabel);
  if (l.keys != 1 || l.certs != kPairs || !l.found) {
    std::fprintf(stderr, "OpenSSL read %d keys and %d certificates\n", l.keys, l.certs);
    return 7;
  }
  return 0;
}

void zorBenchTearDown() {
  if (!gDir.empty()) std::system(("rm -rf '" + gDir + "'").c_str());
}
