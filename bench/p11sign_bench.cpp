// RSA-2048 SHA256WithRSA signatures of 1 KiB on a token: the kit's composite provider
// with the token attached through the PKCS#11 plug-in, against OpenSSL 3 signing with
// the same key object of the same module through its pkcs11 engine
// (ENGINE_load_private_key on the key's pkcs11: URI, then EVP_DigestSign); on SoftHSM2
// and on the crypto binding's token, with 1 and 4 threads.  Each signature of the
// candidate is checked once against openssl before the figures count.  The end of the
// run prints the candidate-to-baseline ratio of the median rates (for the one-call
// utility, which makes an algorithm object a signature, and for one algorithm object a
// thread), and as figures the module calls a signature and the time of one
// pkcs11-tool --sign run (one process per signature).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <benchmark/benchmark.h>

#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/zorbench.h"
#include "kit/core/asn1/pkcs/ntxpkcs11asnkeyrecord.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "p11_fixture.h"

namespace {

const char kEngineSo[] = "/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so";
// OpenSC's logging module: forwards to the module named in PKCS11SPY and writes every
// call to PKCS11SPY_OUTPUT.
const char kSpySo[] = "/usr/lib/x86_64-linux-gnu/pkcs11-spy.so";
const std::string kData(1024, 's');

struct Setup {
  std::unique_ptr<p11fix::Token> token;
  std::unique_ptr<NTXKRYCompositeAlgorithmFactory> composite;
  NTXKRYKey key;
  EVP_PKEY* engineKey = nullptr;
  double toolSeconds = 0;
  double callsPerSignature = 0;
};
std::map<p11fix::Module, Setup> gSetups;
char** gArgv = nullptr;

// The program's arguments, for the per-module runs.
__attribute__((constructor)) void keepArguments(int, char** argv) { gArgv = argv; }

std::mutex gRatesLock;
std::map<std::string, std::vector<double>> gRates;   // "<module>/<threads>/<side>" -> rates

NTXBuffer buf(const std::string& s) { return NTXBuffer(s.data(), s.size()); }

// A pkcs11 engine of its own (one module an engine), not on OpenSSL's engine list.
ENGINE* loadEngine() {
  ENGINE_load_dynamic();
  ENGINE* e = ENGINE_by_id("dynamic");
  if (e == nullptr || !ENGINE_ctrl_cmd_string(e, "SO_PATH", kEngineSo, 0) ||
      !ENGINE_ctrl_cmd_string(e, "ID", "pkcs11", 0) || !ENGINE_ctrl_cmd_string(e, "LIST_ADD", "0", 0) ||
      !ENGINE_ctrl_cmd_string(e, "LOAD", nullptr, 0))
    return nullptr;
  return e;
}

// Module calls of one signature through the composite, counted on a second
// attachment of the token through the logging module.
double countCalls(Setup& s) {
  const std::string log = s.token->file("spy.log");
  setenv("PKCS11SPY", s.token->module.c_str(), 1);
  setenv("PKCS11SPY_OUTPUT", log.c_str(), 1);
  NTXKRYCompositeAlgorithmFactory counted;
  counted.attachImpl(NTXKRYAttachInfo::PKCS11(kSpySo, s.token->slot, buf(p11fix::kUserPin)));
  counted.attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  // The logging module buffers its output: flushing every stream of the process
  // writes it out.
  auto calls = [&] {
    std::fflush(nullptr);
    std::FILE* f = std::fopen(log.c_str(), "r");
    if (f == nullptr) return 0L;
    long n = 0;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      char* p = line;
      while (*p >= '0' && *p <= '9') ++p;
      if (p != line && std::strncmp(p, ": C_", 4) == 0) ++n;
    }
    std::fclose(f);
    return n;
  };
  NTXKRYUtility::signData_SHA256WithRSA(s.key, buf(kData).get(), &counted);
  const long before = calls();
  const int signatures = 20;
  for (int i = 0; i < signatures; ++i) NTXKRYUtility::signData_SHA256WithRSA(s.key, buf(kData).get(), &counted);
  return static_cast<double>(calls() - before) / signatures;
}

bool prepare(p11fix::Module m) {
  Setup& s = gSetups[m];
  s.token.reset(new p11fix::Token(m, "bench token"));
  s.token->keyPair("rsa:2048", "b1", "bench key");
  const unsigned char id = 0xb1;
  NTXPKCS11ASNKeyRecord record("bench token", NTXBuffer(&id, 1), 2048, NTXBuffer());
  s.key = NTXKRYKey(NTXKRYKey::TYPE_PRIVATE, NTXKRYKey::ALGORITHM_RSA, NTXKRYKey::FORMAT_PKCS11,
                    record.getBuffer().get());
  // The module calls a signature.  The module and the logging module both export the
  // C_ entry points: the module goes in first with local symbols, so that neither
  // binds its own entries to the other's.
  dlopen(s.token->module.c_str(), RTLD_NOW | RTLD_LOCAL);
  s.callsPerSignature = countCalls(s);
  // The engine next: the module is then initialised by OpenSSL's side, and the
  // plug-in's binding takes it as initialised by another user.
  ENGINE* e = loadEngine();
  if (e == nullptr || !ENGINE_ctrl_cmd_string(e, "MODULE_PATH", s.token->module.c_str(), 0) || !ENGINE_init(e)) {
    std::fprintf(stderr, "the pkcs11 engine does not load the module\n");
    ERR_print_errors_fp(stderr);
    return false;
  }
  s.composite.reset(new NTXKRYCompositeAlgorithmFactory());
  s.composite->attachImpl(NTXKRYAttachInfo::PKCS11(s.token->module.c_str(), s.token->slot, buf(p11fix::kUserPin)));
  s.composite->attachImpl(NTXKRYAttachInfo::SOFTWARE(false, 0, 0, false));
  // The crypto binding's token shows private objects only after a login and does not
  // flag that it needs one, so the engine would never log in: the plug-in's login
  // (attached above, for the whole application) lets it find the key.
  const std::string uri =
      "pkcs11:token=bench%20token;id=%b1;type=private;pin-value=" + p11fix::kUserPin;
  s.engineKey = ENGINE_load_private_key(e, uri.c_str(), nullptr, nullptr);
  if (s.engineKey == nullptr) {
    std::fprintf(stderr, "the engine does not find the key\n");
    ERR_print_errors_fp(stderr);
    return false;
  }
  // The candidate's signature is the engine's (PKCS#1 v1.5 is deterministic).
  const NTXBuffer ours = NTXKRYUtility::signData_SHA256WithRSA(s.key, buf(kData).get(), s.composite.get());
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  size_t len = 0;
  std::vector<unsigned char> theirs(512);
  EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, s.engineKey);
  len = theirs.size();
  const int ok = EVP_DigestSign(c, theirs.data(), &len, reinterpret_cast<const unsigned char*>(kData.data()),
                                kData.size());
  EVP_MD_CTX_free(c);
  if (!ok || len != ours.getLength() || !std::equal(theirs.begin(), theirs.begin() + len, ours.getValue())) {
    std::fprintf(stderr, "the two signatures differ\n");
    return false;
  }
  // pkcs11-tool --sign, one process a signature.
  const std::string in = s.token->file("in.bin"), out = s.token->file("sig.bin");
  FILE* f = std::fopen(in.c_str(), "wb");
  std::fwrite(kData.data(), 1, kData.size(), f);
  std::fclose(f);
  const int runs = 5;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < runs; ++i)
    s.token->userTool({"--sign", "-m", "SHA256-RSA-PKCS", "--id", "b1", "-i", in, "-o", out});
  s.toolSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / runs;
  return true;
}

// Signatures a second of one repetition, all threads together (thread 0's wall time).
void record(benchmark::State& state, const char* side, p11fix::Module m, std::chrono::steady_clock::time_point start) {
  if (state.thread_index() != 0) return;
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (seconds <= 0) return;
  std::lock_guard<std::mutex> lock(gRatesLock);
  gRates[std::string(p11fix::moduleName(m)) + " " + std::to_string(state.threads()) + " thread(s) " + side].push_back(
      static_cast<double>(state.iterations()) * state.threads() / seconds);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void BM_KitComposite(benchmark::State& state, p11fix::Module m) {
  Setup& s = gSetups[m];
  const NTXBuffer data = buf(kData);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    NTXBuffer sig = NTXKRYUtility::signData_SHA256WithRSA(s.key, data.get(), s.composite.get());
    benchmark::DoNotOptimize(sig.getValue());
  }
  record(state, "kit", m, start);
  state.counters["sig_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// One algorithm object per thread from the composite, signing again and again (it
// keeps the key object's handle while the session stays).
void BM_KitAlgorithmObject(benchmark::State& state, p11fix::Module m) {
  Setup& s = gSetups[m];
  const NTXBuffer data = buf(kData);
  std::unique_ptr<NTXKRYSignatureAlgorithm> a(s.composite->make_SHA256WithRSA_SignatureAlgorithm(s.key));
  if (!a) {
    state.SkipWithError("no token signature object");
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    NTXBuffer sig = a->signData(data.get());
    benchmark::DoNotOptimize(sig.getValue());
  }
  record(state, "kit object", m, start);
  state.counters["sig_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_OpensslEngine(benchmark::State& state, p11fix::Module m) {
  Setup& s = gSetups[m];
  std::vector<unsigned char> sig(512);
  EVP_MD_CTX* c = EVP_MD_CTX_new();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    size_t len = sig.size();
    EVP_DigestSignInit(c, nullptr, EVP_sha256(), nullptr, s.engineKey);
    EVP_DigestSign(c, sig.data(), &len, reinterpret_cast<const unsigned char*>(kData.data()), kData.size());
    benchmark::DoNotOptimize(sig.data());
  }
  EVP_MD_CTX_free(c);
  record(state, "openssl", m, start);
  state.counters["sig_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

// OpenSSL's pkcs11 engine binds one module per process, so each module runs in a
// child of its own: this program runs itself once per module with P11SIGN_MODULE set.
int zorBenchSetUp() {
  const char* only = std::getenv("P11SIGN_MODULE");
  if (only == nullptr) {
    int worst = 0;
    for (p11fix::Module m : p11fix::modules()) {
      std::fflush(stdout);
      const pid_t child = fork();
      if (child == 0) {
        setenv("P11SIGN_MODULE", p11fix::moduleName(m), 1);
        execv("/proc/self/exe", gArgv);
        _exit(127);
      }
      int status = 0;
      if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the %s run failed\n", p11fix::moduleName(m));
        worst = 1;
      }
    }
    return worst;
  }
  for (p11fix::Module m : p11fix::modules()) {
    const std::string name = p11fix::moduleName(m);
    if (name != only) continue;
    if (!prepare(m)) return 1;
    for (int threads : {1, 4}) {
      benchmark::RegisterBenchmark(("BM_KitComposite/" + name).c_str(), BM_KitComposite, m)
          ->Threads(threads)
          ->UseRealTime()
          ->MinTime(0.5);
      benchmark::RegisterBenchmark(("BM_KitAlgorithmObject/" + name).c_str(), BM_KitAlgorithmObject, m)
          ->Threads(threads)
          ->UseRealTime()
          ->MinTime(0.5);
      benchmark::RegisterBenchmark(("BM_OpensslEngine/" + name).c_str(), BM_OpensslEngine, m)
          ->Threads(threads)
          ->UseRealTime()
          ->MinTime(0.5);
    }
  }
  return 0;
}

void zorBenchTearDown() {
  if (!gRates.empty())
    std::printf("\nSignatures a second (median of the repetitions) and the ratio to openssl: the one-call\n"
                "utility (an algorithm object each signature) and one algorithm object a thread\n");
  for (const auto& [name, rates] : gRates) {
    const std::string::size_type at = name.rfind(" openssl");
    if (at == std::string::npos || at + 8 != name.size()) continue;
    const std::string base = name.substr(0, at);
    const double openssl = median(rates), kit = median(gRates[base + " kit"]),
                 object = median(gRates[base + " kit object"]);
    std::printf("  %-24s openssl %8.1f  kit one-call %8.1f (%.2f)  kit object %8.1f (%.2f)\n", base.c_str(), openssl,
                kit, openssl > 0 ? kit / openssl : 0.0, object, openssl > 0 ? object / openssl : 0.0);
  }
  for (auto& [m, s] : gSetups) {
    std::printf("pkcs11-tool --sign on %s: %.1f ms a signature (one process each)\n", p11fix::moduleName(m),
                s.toolSeconds * 1000);
    std::printf("module calls a signature through the composite on %s: %.1f\n", p11fix::moduleName(m),
                s.callsPerSignature);
    if (s.engineKey) EVP_PKEY_free(s.engineKey);
    s.composite.reset();
  }
}
