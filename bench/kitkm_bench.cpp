// The key-management library, each figure in the same run as its baseline:
//  - the label list of a 10,000-entry key database, against a walk of the same store
//    with getNextCertItem collecting the labels;
//  - 1,000 entries as records by label, against the store's label look-up of the same
//    labels (the record conversion is the difference);
//  - the open of a key database with a 14-character password (proven by a read-only
//    test open first), against two opens of the file by the database manager;
//  - a self-signed RSA-2048 SHA-256 certificate made and stored, against libcrypto
//    making the key, building, signing and encoding the same certificate.
// The databases are made by the format tests' fixture generator.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/zorbench.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbmanager.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmcert.h"
#include "kit/keymgmt/ntxkmdb.h"
#include "kit/keymgmt/ntxkmlabel.h"
#include "kit/keymgmt/ntxkmreq.h"

namespace {

using CI = NTXDBConnectInfo;

std::string gDir;
const char kPassword[] = "bench-password";  // 14 characters
int gBig = 0;      // the 10,000-entry database, open
int gSigned = 0;   // the database the self-signed certificates go into
int gCounter = 0;

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

NTXDataStore* storeOf(int handle) { return DBList_get(handle)->dataStore; }

void BM_KmLabelList(benchmark::State& state) {
  for (auto _ : state) {
    NTXKM_LabelList* labels = nullptr;
    if (NTXKM_GetKeyDbLabelList(gBig, &labels) != 0 || !labels) state.SkipWithError("labels");
    NTXKM_FreeLabelList(labels);
  }
}

void BM_StoreLabelWalk(benchmark::State& state) {
  NTXDataStore* store = storeOf(gBig);
  for (auto _ : state) {
    std::vector<std::string> labels;
    std::unique_ptr<NTXDataStore::Iterator> it(store->getCertIterator());
    while (std::unique_ptr<NTXCertItem> item{store->getNextCertItem(*it)})
      labels.emplace_back(item->getLabelAsString().c_str());
    if (labels.size() != 10000) state.SkipWithError("walk");
  }
}

std::vector<std::string> thousandLabels() {
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) out.push_back("rec" + std::to_string(i * 10 + 7));
  return out;
}

void BM_KmKeyItemByLabel(benchmark::State& state) {
  const std::vector<std::string> labels = thousandLabels();
  for (auto _ : state)
    for (const std::string& l : labels) {
      _ntxkm_KeyItem* item = nullptr;
      if (NTXKM_GetKeyItemByLabel(gBig, l.c_str(), &item) != 0) state.SkipWithError("item");
      NTXKM_FreeKeyItem(item);
    }
}

void BM_StoreGetItemByLabel(benchmark::State& state) {
  const std::vector<std::string> labels = thousandLabels();
  NTXDataStore* store = storeOf(gBig);
  for (auto _ : state)
    for (const std::string& l : labels) {
      NTXASNUTF8String key;
      key.set_value_UTF8(l.c_str());
      std::unique_ptr<NTXCertItem> item(store->getItem(NTXDataStore::CERT_INDEX_LABEL, key));
      if (!item) state.SkipWithError("item");
    }
}

// The opens work on a copy of the database that nothing else holds open (the plug-in
// shares the storage of a file that is open already).
void BM_KmOpenKeyDb(benchmark::State& state) {
  const std::string name = gDir + "/o.kdb";
  for (auto _ : state) {
    int h = 0;
    if (NTXKM_OpenKeyDb(name.c_str(), kPassword, &h) != 0) state.SkipWithError("open");
    state.PauseTiming();
    NTXKM_CloseKeyDb(h);
    state.ResumeTiming();
  }
}

void BM_TwoManagerOpens(benchmark::State& state) {
  const NTXDBConnectInfo::FILE ro(NTXConstString((gDir + "/o").c_str()),
                                  NTXASNCBuffer(reinterpret_cast<const unsigned char*>(kPassword), sizeof kPassword - 1),
                                  CI::OPEN, CI::READ_ONLY, nullptr);
  const NTXDBConnectInfo::FILE rw(NTXConstString((gDir + "/o").c_str()),
                                  NTXASNCBuffer(reinterpret_cast<const unsigned char*>(kPassword), sizeof kPassword - 1),
                                  CI::OPEN, CI::READ_WRITE, nullptr);
  for (auto _ : state) {
    // Each open is asked one question, so that it has read and checked the file.
    std::unique_ptr<NTXDBManager> a(NTXDBManager::connectDB(ro));
    benchmark::DoNotOptimize(a->getDBPasswordExpirationTime());
    state.PauseTiming();
    a.reset();
    state.ResumeTiming();
    std::unique_ptr<NTXDBManager> b(NTXDBManager::connectDB(rw));
    benchmark::DoNotOptimize(b->getDBPasswordExpirationTime());
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
}

void BM_KmSelfSignedRsa2048(benchmark::State& state) {
  _ntxkm_dnitem me{};
  me.commonName = const_cast<char*>("Bench Self Signed");
  me.organization = const_cast<char*>("Bench");
  for (auto _ : state) {
    const std::string label = "ss" + std::to_string(gCounter++);
    if (NTXKM_CreateSelfSignedCertSigExt(gSigned, label.c_str(), 0, 2, 2048, &me, 365, KM_SIG_SHA256_RSA, nullptr, 0,
                                         nullptr, 0) != 0)
      state.SkipWithError("self-signed");
  }
}

void BM_LibcryptoSelfSignedRsa2048(benchmark::State& state) {
  for (auto _ : state) {
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), ++gCounter);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 86400);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Bench"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>("Bench Self Signed"), -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    if (!key || X509_sign(x, key, EVP_sha256()) <= 0) state.SkipWithError("sign");
    unsigned char* der = nullptr;
    const int n = i2d_X509(x, &der);
    benchmark::DoNotOptimize(n);
    OPENSSL_free(der);
    X509_free(x);
    EVP_PKEY_free(key);
  }
}

}  // namespace

BENCHMARK(BM_KmLabelList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreLabelWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmKeyItemByLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreGetItemByLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KmOpenKeyDb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TwoManagerOpens)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KmSelfSignedRsa2048)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();
BENCHMARK(BM_LibcryptoSelfSignedRsa2048)->Unit(benchmark::kMillisecond)->Iterations(200)->UseRealTime();

int zorBenchSetUp() {
  if (NTXKM_Init() != 0) return 1;
  char tmpl[] = "/var/tmp/kitkm_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  const std::string pw = "62656e63682d70617373776f7264";  // kPassword in hex
  if (!run("cd '" + gDir + "' && openssl ecparam -name prime256v1 -genkey -noout -out k.pem 2>/dev/null && "
           "openssl req -x509 -new -key k.pem -subj '/CN=Bench' -days 30 -outform DER -out t.der 2>/dev/null"))
    return 2;
  const std::string maker = std::string(ZOR_PYTHON3) + " " + KDBGEN;
  if (!run(maker + " '" + gDir + "/l.kdb' --table key --version 4 --password-hex " + pw + " --synthetic 10000:'" +
           gDir + "/t.der'"))
    return 3;
  if (!run("cp '" + gDir + "/l.kdb' '" + gDir + "/o.kdb'")) return 3;
  if (NTXKM_OpenKeyDb((gDir + "/l.kdb").c_str(), kPassword, &gBig) != 0) return 4;
  if (NTXKM_CreateNewKeyDbEx((gDir + "/s.kdb").c_str(), kPassword, 0, 1, false, false, &gSigned) != 0) return 5;
  return 0;
}

void zorBenchTearDown() {
  if (gBig) NTXKM_CloseKeyDb(gBig);
  if (gSigned) NTXKM_CloseKeyDb(gSigned);
  if (!gDir.empty()) run("rm -rf '" + gDir + "'");
}
