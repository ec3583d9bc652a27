// The GSS-API/IDUP library, each figure in the same run as its baseline, over one MiB
// with the same RSA-2048 key and certificate:
//  - protect as signed data (SHA-256), enveloped data (AES-256-CBC) and both, against
//    libcrypto's CMS_sign, CMS_encrypt and the two in a row in this process;
//  - unprotect of those messages against CMS_verify (the CA as trust store) and
//    CMS_decrypt;
//  - the openssl cms command on the same file and on an empty one (its start-up), so
//    the command's own work is the difference;
//  - protect of 100 MiB as signed data, with the peak resident size it reached.
#include <benchmark/benchmark.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "bench/zorbench.h"
#include "kit/core/keystore/ntxusagerule.h"
#include "kit/idup/include/vexaidup.h"

namespace {

// These globals are the state shared by the whole run: zorBenchSetUp assigns them, the benchmarks
// use them without checking for null, and zorBenchTearDown releases them. Set-up must therefore
// have returned 0 before a benchmark runs.
std::string gDir;
gss_buffer_t gCc = nullptr;
gss_cred_id_t gCred = nullptr;
idup_env_t gEnv = nullptr;
idup_target_info gTargets = nullptr;
std::string gData;
// Slot 0 stays empty, so a service number indexes the array directly.
std::string gMessages[4];  // by service 1, 2, 3
X509* gCert = nullptr;
EVP_PKEY* gKey = nullptr;
X509_STORE* gStore = nullptr;

// Callback handed to vexa_establish_creds in set-up; it supplies the value for each pid through
// ntx_usage_answer and reports success with 0.
int answer(OM_uint32 pid, OM_uint32* a) {
  *a = ntx_usage_answer(pid);
  return 0;
}

// Runs one message through gEnv: service 1 signs, 2 envelopes, 3 does both. The message is copied
// to out only on success and only if out is given; set-up collects messages that way, while the
// benchmarks pass null to leave the copy out of the timing. The buffer and the options are
// released on success and failure alike.
bool protect(int service, const std::string& data, std::string* out) {
  OM_uint32 minor = 0;
  idup_se_protect_options opt = idup_se_alloc_protect_options(&minor);
  opt->service = service;
  // Each service needs its own pair of values: service 1 gets 0x400 and 0x1F00, service 2 gets
  // 0xF00 and 0x800, service 3 gets 0x400 and 0x800.
  opt->integ_qop = service == 2 ? 0xF00 : 0x400;
  opt->conf_qop = service == 1 ? 0x1F00 : 0x800;
  gss_buffer_desc in{data.size(), const_cast<char*>(data.data())}, msg{0, nullptr};
  // Signing alone has no recipient, so service 1 passes no targets; the other two encrypt to
  // gTargets.
  const bool ok = idup_se_singlebuffer_protect(gEnv, opt, service == 1 ? nullptr : gTargets, &in, &minor, &msg,
                                               nullptr) == GSS_S_COMPLETE;
  if (ok && out) out->assign(static_cast<char*>(msg.value), msg.length);
  gss_release_buffer(&minor, &msg);
  idup_se_release_protect_options(&minor, &opt);
  return ok;
}

// Success also requires the output to be as long as gData, so this works only for messages made
// from gData, such as those in gMessages.
bool unprotect(const std::string& message) {
  OM_uint32 minor = 0;
  idup_se_pidu_information info = idup_se_alloc_pidu_information(&minor);
  gss_buffer_desc msg{message.size(), const_cast<char*>(message.data())}, out{0, nullptr};
  const bool ok = idup_se_singlebuffer_unprotect(gEnv, &msg, nullptr, &minor, &out, info) == GSS_S_COMPLETE &&
                  out.length == gData.size();
  gss_release_buffer(&minor, &out);
  idup_se_release_pidu_information(&minor, &info);
  return ok;
}

// libcrypto's CMS over the same bytes; DER out.
std::string cmsDer(CMS_ContentInfo* cms) {
  unsigned char* p = nullptr;
  // With p null the encoder allocates the buffer itself, which is why it is freed with
  // OPENSSL_free. A negative n, the encoder's failure result, gives an empty string.
  const int n = i2d_CMS_ContentInfo(cms, &p);
  std::string s(reinterpret_cast<char*>(p), n > 0 ? n : 0);
  OPENSSL_free(p);
  return s;
}
CMS_ContentInfo* cmsSign(const std::string& data) {
  BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  // CMS_PARTIAL leaves the structure open so that the signer can be added with an explicit
  // SHA-256; CMS_final then digests the data and signs. CMS_BINARY is needed because gData holds
  // arbitrary bytes, which text mode would alter at line ends. The caller frees the result.
  CMS_ContentInfo* cms = CMS_sign(nullptr, nullptr, nullptr, nullptr, CMS_BINARY | CMS_PARTIAL);
  CMS_add1_signer(cms, gCert, gKey, EVP_sha256(), 0);
  CMS_final(cms, in, nullptr, CMS_BINARY);
  BIO_free(in);
  return cms;
}
CMS_ContentInfo* cmsEncrypt(const std::string& data) {
  BIO* in = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
  STACK_OF(X509)* to = sk_X509_new_null();
  sk_X509_push(to, gCert);
  CMS_ContentInfo* cms = CMS_encrypt(to, in, EVP_aes_256_cbc(), CMS_BINARY);
  // Frees the stack alone: the push took no reference, so gCert stays owned by the global and
  // usable in the next iteration.
  sk_X509_free(to);
  BIO_free(in);
  return cms;
}

void BM_IdupProtectSigned(benchmark::State& state) {
  for (auto _ : state)
    if (!protect(1, gData, nullptr)) state.SkipWithError("protect");
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_LibcryptoCmsSign(benchmark::State& state) {
  for (auto _ : state) {
    CMS_ContentInfo* cms = cmsSign(gData);
    // The DER encoding is inside the timed loop because protect, too, delivers a finished message.
    benchmark::DoNotOptimize(cmsDer(cms));
    CMS_ContentInfo_free(cms);
  }
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_IdupProtectEnveloped(benchmark::State& state) {
  for (auto _ : state)
    if (!protect(2, gData, nullptr)) state.SkipWithError("protect");
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_LibcryptoCmsEncrypt(benchmark::State& state) {
  for (auto _ : state) {
    CMS_ContentInfo* cms = cmsEncrypt(gData);
    benchmark::DoNotOptimize(cmsDer(cms));
    CMS_ContentInfo_free(cms);
  }
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_IdupProtectSignThenEncrypt(benchmark::State& state) {
  for (auto _ : state)
    if (!protect(3, gData, nullptr)) state.SkipWithError("protect");
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_LibcryptoCmsSignThenEncrypt(benchmark::State& state) {
  for (auto _ : state) {
    CMS_ContentInfo* s = cmsSign(gData);
    // The signed message is encoded first, and its DER bytes become the content to encrypt.
    CMS_ContentInfo* e = cmsEncrypt(cmsDer(s));
    benchmark::DoNotOptimize(cmsDer(e));
    CMS_ContentInfo_free(e);
    CMS_ContentInfo_free(s);
  }
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_IdupUnprotect(benchmark::State& state) {
  // The argument is the service number, 1 to 3. Throughput is counted in bytes of gData, not of
  // the longer message.
  const std::string& m = gMessages[state.range(0)];
  for (auto _ : state)
    if (!unprotect(m)) state.SkipWithError("unprotect");
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_LibcryptoCmsVerify(benchmark::State& state) {
  // The message is made once before the loop, so the timing covers parsing, verifying and freeing.
  CMS_ContentInfo* s = cmsSign(gData);
  const std::string der = cmsDer(s);
  CMS_ContentInfo_free(s);
  for (auto _ : state) {
    // d2i moves p past what it has read, so p must be set back to the start in each iteration.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    BIO* out = BIO_new(BIO_s_mem());
    // No certificates are passed in: the signer's is found in the message, where CMS_add1_signer
    // put it, and is checked against gStore.
    if (CMS_verify(cms, nullptr, gStore, nullptr, out, CMS_BINARY) != 1) state.SkipWithError("verify");
    BIO_free(out);
    CMS_ContentInfo_free(cms);
  }
  state.SetBytesProcessed(state.iterations() * gData.size());
}
void BM_LibcryptoCmsDecrypt(benchmark::State& state) {
  CMS_ContentInfo* e = cmsEncrypt(gData);
  const std::string der = cmsDer(e);
  CMS_ContentInfo_free(e);
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size()));
    BIO* out = BIO_new(BIO_s_mem());
    // Passing gCert along with the key lets the library pick the matching recipient entry.
    if (CMS_decrypt(cms, gKey, gCert, nullptr, out, CMS_BINARY) != 1) state.SkipWithError("decrypt");
    BIO_free(out);
    CMS_ContentInfo_free(cms);
  }
  state.SetBytesProcessed(state.iterations() * gData.size());
}
// The openssl command on the one-MiB file (range 1) or on an empty one (range 0).
void BM_OpensslCommand(benchmark::State& state) {
  // The first argument picks the command, 0 to sign and 1 to encrypt; -nodetach embeds the
  // content, as cmsSign does.
  static const char* const kCommands[] = {
      "openssl cms -sign -binary -nodetach -md sha256 -outform DER -signer user.pem -inkey user.key",
      "openssl cms -encrypt -aes256 -binary -outform DER -recip user.pem"};
  const std::string in = state.range(1) ? "data.bin" : "empty.bin";
  const std::string cmd = "cd '" + gDir + "' && " + kCommands[state.range(0)] + " -in " + in + " -out cmd.out";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("openssl");
}
void BM_IdupProtectSigned100MiB(benchmark::State& state) {
  const std::string big(100u << 20, 'b');
  for (auto _ : state)
    if (!protect(1, big, nullptr)) state.SkipWithError("protect");
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  // Linux gives ru_maxrss in KiB, so 102,400 becomes 100 MiB. It is the high-water mark of the
  // whole process since its start, and includes the 100 MiB input itself.
  state.counters["peak_rss_MiB"] = static_cast<double>(ru.ru_maxrss) / 1024.0;
  state.SetBytesProcessed(state.iterations() * big.size());
}

}  // namespace

BENCHMARK(BM_IdupProtectSigned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcryptoCmsSign)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdupProtectEnveloped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcryptoCmsEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdupProtectSignThenEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcryptoCmsSignThenEncrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdupUnprotect)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcryptoCmsVerify)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibcryptoCmsDecrypt)->Unit(benchmark::kMillisecond);
// Real time is used because the work happens in a child process, whose CPU time is not counted as
// this process's own.
BENCHMARK(BM_OpensslCommand)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_IdupProtectSigned100MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

// Returns 0, or a different number from 1 to 7 for each step that can fail. The order matters:
// credentials come first, then the environment and targets, and only then the messages, which need
// both.
int zorBenchSetUp() {
  char tmpl[] = "/var/tmp/kitidup_bench.XXXXXX";
  // mkdtemp writes the final name into its argument, so the template must be a writable array.
  if (!mkdtemp(tmpl)) return 1;
  gDir = tmpl;
  if (std::system((std::string(IDUP_FIXTURE) + " '" + gDir + "'").c_str()) != 0) return 2;
  gData.resize(1u << 20);
  // Since 131 is odd, every run of 256 bytes holds each value once: 7, 138, then 269, which wraps
  // to 13. Line-end bytes are thus among the data.
  for (std::size_t i = 0; i < gData.size(); ++i) gData[i] = static_cast<char>(i * 131 + 7);
  std::ofstream(gDir + "/data.bin", std::ios::binary) << gData;
  // Opening the stream and letting it close at once is enough to create the empty file.
  std::ofstream(gDir + "/empty.bin", std::ios::binary);
  OM_uint32 minor = 0, timeRec = 0;
  int reserved = 0;
  const std::string kdb = gDir + "/id.kdb", pw = "kdb-pass-1", label = kdb + "\nuser";
  gss_buffer_desc name{kdb.size(), const_cast<char*>(kdb.data())}, pass{pw.size(), const_cast<char*>(pw.data())};
  if (vexa_establish_creds(answer, &name, &pass, &reserved, &minor, &gCc) != GSS_S_COMPLETE) return 3;
  gss_buffer_desc lb{label.size(), const_cast<char*>(label.data())};
  gss_name_t desired = nullptr;
  gss_import_name(&minor, &lb, nullptr, &desired);
  gss_OID_set mechs = nullptr, granted = nullptr;
  gss_buffer_t usage = nullptr;
  if (idup_acquire_cred_with_auth(desired, gCc, GSS_C_INDEFINITE, nullptr, nullptr, &minor, &gCred, &mechs, &usage,
                                  &timeRec) != GSS_S_COMPLETE)
    return 4;
  idup_release_buffer(&minor, &usage);
  gss_release_oid_set(&minor, &mechs);
  gss_create_empty_oid_set(&minor, &granted);
  gss_OID m1, m2;
  int64_t when;
  if (idup_establish_env(gCred, nullptr, nullptr, nullptr, nullptr, &minor, &gEnv, &m1, &m2, &when, granted)) return 5;
  gss_release_oid_set(&minor, &granted);
  gTargets = idup_alloc_target_info(&minor);
  OM_uint32 index = 0;
  // The target is the credential's own name, so the same environment can open the enveloped
  // messages in unprotect.
  idup_add_name_set_member(gTargets->target_names, desired, &minor, &index);
  gss_release_name(&minor, &desired);
  for (int s = 1; s <= 3; ++s)
    if (!protect(s, gData, &gMessages[s])) return 6;
  FILE* f = std::fopen((gDir + "/user.pem").c_str(), "r");
  gCert = f ? PEM_read_X509(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  f = std::fopen((gDir + "/user.key").c_str(), "r");
  gKey = f ? PEM_read_PrivateKey(f, nullptr, nullptr, nullptr) : nullptr;
  if (f) std::fclose(f);
  gStore = X509_STORE_new();
  X509_STORE_load_file(gStore, (gDir + "/ca.pem").c_str());
  // Replaces the S/MIME signing purpose that CMS_verify would otherwise require of the signer's
  // certificate.
  X509_STORE_set_purpose(gStore, X509_PURPOSE_ANY);
  return gCert && gKey ? 0 : 7;
}

// Also copes with a set-up that stopped half-way: the GSS handles are tested first, and the
// libcrypto free functions accept null. Handles go in reverse order of creation, the environment
// before the credential it was established with.
void zorBenchTearDown() {
  OM_uint32 minor;
  if (gTargets) idup_release_target_info(&minor, &gTargets);
  if (gEnv) idup_abolish_env(&gEnv, &minor);
  if (gCred) gss_release_cred(&minor, &gCred);
  if (gCc) vexa_abolish_creds(&gCc, &minor);
  X509_free(gCert);
  EVP_PKEY_free(gKey);
  X509_STORE_free(gStore);
  if (!gDir.empty()) std::system(("rm -rf '" + gDir + "'").c_str());
}
