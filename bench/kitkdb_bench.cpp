// The key database file plug-in, in the same run as its baselines:
//  - a certificate looked up by label in a 10,000-record key database through the
//    key-database store's label index, against the same look-up by walking the store's
//    certificates and comparing labels (the walk stops at the record, 7,777 of 10,000);
//  - one certificate inserted into a 5,000-record database (the whole file written anew
//    beside it, synced and renamed), and the open of that database (hashes checked and
//    every index built; the close is left out of both), against the floor every change
//    and every open implies: one read of the whole file and HMAC-SHA1 over it, plus (for
//    the insert) a synced write of the file's bytes.
// The databases are made in one pass by the format tests' fixture generator (the tests
// check in a tiny size that its files equal the plug-in's); version 4 headers.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/zorbench.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/keystore/ntxdbdatastore.h"
#include "kit/core/keystore/ntxdbutility.h"

namespace {

using CI = NTXDBConnectInfo;

std::string gDir;
const char kPassword[] = "bench-password";

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

NTXDBConnectInfo::FILE descriptor(const std::string& base, CI::AccessMode mode) {
  return NTXDBConnectInfo::FILE(NTXConstString(base.c_str()),
                                NTXASNCBuffer(reinterpret_cast<const unsigned char*>(kPassword), sizeof kPassword - 1),
                                CI::OPEN_FIPS, mode, nullptr);
}

NTXBuffer bytes(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

// ---- look-up by label

std::unique_ptr<NTXDBManager> gLookupDb;
std::unique_ptr<NTXDBDataStore> gLookupStore;

void BM_LabelByIndex(benchmark::State& state) {
  NTXASNUTF8String label;
  label.set_value(reinterpret_cast<const unsigned char*>("rec7777"), 7);
  for (auto _ : state) {
    std::unique_ptr<NTXCertItem> item(gLookupStore->getItem(NTXDataStore::CERT_INDEX_LABEL, label));
    if (!item) state.SkipWithError("not found");
  }
}

void BM_LabelByWalk(benchmark::State& state) {
  for (auto _ : state) {
    std::unique_ptr<NTXDataStore::Iterator> it(gLookupStore->getCertIterator());
    bool found = false;
    while (std::unique_ptr<NTXCertItem> item{gLookupStore->getNextCertItem(*it)})
      if (item->getLabelAsString().compare("rec7777") == 0) {
        found = true;
        break;
      }
    if (!found) state.SkipWithError("not found");
  }
}

// ---- insert and open against the floor

std::string gMaster;  // the 5,000-record database as made
std::string gCert;    // one more certificate

void restore() {
  std::ofstream(gDir + "/w.kdb", std::ios::binary | std::ios::trunc) << gMaster;
}

void BM_InsertInto5000(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    restore();
    std::unique_ptr<NTXDBManager> db(NTXDBManager::connectDB(descriptor(gDir + "/w", CI::READ_WRITE)));
    NTXCertItem item(bytes(gCert), bytes("extra"));
    NTXASNKeyRecord record;
    NTXDBUtility::buildASNRecord(item, record);
    state.ResumeTiming();
    db->insertKey(record);
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  state.counters["bytes"] = static_cast<double>(gMaster.size());
}

void BM_Open5000(benchmark::State& state) {
  restore();
  for (auto _ : state) {
    std::unique_ptr<NTXDBManager> db(NTXDBManager::connectDB(descriptor(gDir + "/w", CI::READ_ONLY)));
    benchmark::DoNotOptimize(db.get());
    state.PauseTiming();  // the close (the indexes freed) is not the open
    db.reset();
    state.ResumeTiming();
  }
}

// One read of the whole file and HMAC-SHA1 over it.
void readAndHash(benchmark::State& state) {
  const int fd = open((gDir + "/w.kdb").c_str(), O_RDONLY);
  std::vector<unsigned char> b(gMaster.size());
  if (fd < 0 || read(fd, b.data(), b.size()) != static_cast<ssize_t>(b.size())) state.SkipWithError("read");
  close(fd);
  unsigned char mac[EVP_MAX_MD_SIZE];
  size_t n = 0;
  EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA1", nullptr, kPassword, sizeof kPassword - 1, b.data(), b.size(), mac,
            sizeof mac, &n);
  benchmark::DoNotOptimize(mac);
}

void BM_FloorReadAndHmac(benchmark::State& state) {
  restore();
  for (auto _ : state) readAndHash(state);
}

void BM_FloorReadHmacAndSyncedWrite(benchmark::State& state) {
  restore();
  const std::string path = gDir + "/floor";
  for (auto _ : state) {
    readAndHash(state);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, gMaster.data(), gMaster.size()) != static_cast<ssize_t>(gMaster.size()) || fsync(fd) != 0)
      state.SkipWithError("write");
    close(fd);
  }
}

}  // namespace

BENCHMARK(BM_LabelByIndex)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LabelByWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InsertInto5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Open5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorReadAndHmac)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloorReadHmacAndSyncedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

int zorBenchSetUp() {
  char tmpl[] = "/var/tmp/kitkdb_bench.XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  const std::string pw = "62656e63682d70617373776f7264";  // kPassword in hex
  if (!run("cd '" + gDir + "' && openssl ecparam -name prime256v1 -genkey -noout -out k.pem 2>/dev/null && "
           "openssl req -x509 -new -key k.pem -subj '/CN=Bench' -days 30 -outform DER -out t.der 2>/dev/null && "
           "openssl req -x509 -new -key k.pem -subj '/CN=Extra' -days 30 -outform DER -out x.der 2>/dev/null"))
    return 2;
  const std::string maker = std::string(ZOR_PYTHON3) + " " + KDBGEN;
  if (!run(maker + " '" + gDir + "/l.kdb' --table key --version 4 --password-hex " + pw + " --synthetic 10000:'" +
           gDir + "/t.der'") ||
      !run(maker + " '" + gDir + "/m.kdb' --table key --version 4 --password-hex " + pw + " --synthetic 5000:'" +
           gDir + "/t.der'"))
    return 3;
  gMaster = readAll(gDir + "/m.kdb");
  gCert = readAll(gDir + "/x.der");
  try {
    gLookupDb.reset(NTXDBManager::connectDB(descriptor(gDir + "/l", CI::READ_ONLY)));
    gLookupStore.reset(new NTXDBDataStore(*gLookupDb, bytes(kPassword)));
  } catch (const NTXException& e) {
    std::fprintf(stderr, "open: %d %s\n", e.getError(), e.getMessage().c_str());
    return 4;
  }
  return 0;
}

void zorBenchTearDown() {
  gLookupStore.reset();
  gLookupDb.reset();
  if (!gDir.empty()) run("rm -rf '" + gDir + "'");
}
