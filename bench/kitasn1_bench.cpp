// The kit's ASN.1 engine against OpenSSL on the same bytes, in the same run:
// decoding and re-encoding a 2048-bit RSA certificate with the usual v3 extensions
// through a generic engine tree (SEQUENCE and ANY members) against d2i_X509 and
// i2d_X509, and encoding a SEQUENCE OF 100,000 OCTET STRINGs of 32 bytes against
// i2d_ASN1_SEQUENCE_ANY.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnprimitive.h"

namespace {

// The certificate, made once by the openssl command in a temporary folder.
const std::string& certificate() {
  static const std::string der = [] {
    char dir[] = "/tmp/ntxbench.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    const std::string d(dir), key = d + "/k.pem", cert = d + "/c.der";
    const std::string cmd =
        "openssl req -x509 -newkey rsa:2048 -nodes -keyout " + key + " -out " + cert +
        " -outform DER -days 365 -subj '/C=DE/ST=Hessen/L=Frankfurt/O=Kit Bench/OU=Engine/CN=bench.example'"
        " -addext 'keyUsage=critical,digitalSignature,keyEncipherment'"
        " -addext 'extendedKeyUsage=serverAuth,clientAuth'"
        " -addext 'subjectAltName=DNS:bench.example,DNS:www.bench.example' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("openssl req failed");
    std::ifstream in(cert, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::system(("rm -rf " + d).c_str());
    return bytes;
  }();
  return der;
}

// TBSCertificate with every member kept as an ANY.
struct TbsTree : NTXASNSequence {
  NTXASNAny version, serial, signature, issuer, validity, subject, spki, extensions;
  explicit TbsTree(NTXASNSecurityType s = NTXASN_ORDINARY) : NTXASNSequence(s) {
    for (NTXASNObject* m : {static_cast<NTXASNObject*>(&version), static_cast<NTXASNObject*>(&serial),
                            static_cast<NTXASNObject*>(&signature), static_cast<NTXASNObject*>(&issuer),
                            static_cast<NTXASNObject*>(&validity), static_cast<NTXASNObject*>(&subject),
                            static_cast<NTXASNObject*>(&spki), static_cast<NTXASNObject*>(&extensions)})
      register_child(m);
  }
};

struct CertTree : NTXASNSequence {
  TbsTree tbs;
  NTXASNAny algorithm, signature;
  CertTree() {
    register_child(&tbs);
    register_child(&algorithm);
    register_child(&signature);
  }
};

void BM_CertificateEngine(benchmark::State& state) {
  const std::string& der = certificate();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  for (auto _ : state) {
    CertTree cert;
    NTXASNCBuffer in(p, static_cast<unsigned>(der.size()));
    if (cert.read(in) != 0) state.SkipWithError("decode failed");
    NTXASNBuffer out;
    if (cert.write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.get_storage());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
BENCHMARK(BM_CertificateEngine);

void BM_CertificateOpenssl(benchmark::State& state) {
  const std::string& der = certificate();
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) state.SkipWithError("d2i_X509 failed");
    unsigned char* out = nullptr;
    int n = i2d_X509(x, &out);
    if (n != static_cast<int>(der.size())) state.SkipWithError("i2d_X509 failed");
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
    X509_free(x);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
BENCHMARK(BM_CertificateOpenssl);

constexpr int kStrings = 100000;
constexpr int kStringBytes = 32;

// The DER of the list, made by OpenSSL (also the engine's input).
const std::string& octetList() {
  static const std::string der = [] {
    STACK_OF(ASN1_TYPE)* sk = sk_ASN1_TYPE_new_null();
    unsigned char bytes[kStringBytes];
    for (int i = 0; i < kStrings; ++i) {
      for (int k = 0; k < kStringBytes; ++k) bytes[k] = static_cast<unsigned char>(i * 31 + k);
      ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(os, bytes, kStringBytes);
      ASN1_TYPE* t = ASN1_TYPE_new();
      ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, os);
      sk_ASN1_TYPE_push(sk, t);
    }
    unsigned char* out = nullptr;
    int n = i2d_ASN1_SEQUENCE_ANY(sk, &out);
    std::string s(reinterpret_cast<char*>(out), static_cast<size_t>(n));
    OPENSSL_free(out);
    sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
    return s;
  }();
  return der;
}

// Re-encoding the decoded list after every element's value was marked changed: each
// element and the list encode again from the values, into buffers that keep their
// storage (as the engine's buffers do), like i2d from OpenSSL's in-memory structure.
void BM_SequenceOfOctetsEngine(benchmark::State& state) {
  const std::string& der = octetList();
  NTXASNSequenceOf<NTXASNOctetString> list;
  NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()));
  if (list.read(in) != 0) state.SkipWithError("decode failed");
  const unsigned count = static_cast<unsigned>(list.get_child_count());
  for (auto _ : state) {
    state.PauseTiming();
    for (unsigned i = 0; i < count; ++i) list.get_element(i)->invalidate_encoding();
    state.ResumeTiming();
    NTXASNBuffer out;
    if (list.write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.get_storage());
  }
}
BENCHMARK(BM_SequenceOfOctetsEngine)->Unit(benchmark::kMillisecond);

// The first write after a fresh decode, which also allocates every element's cache.
void BM_SequenceOfOctetsEngineFirstWrite(benchmark::State& state) {
  const std::string& der = octetList();
  NTXASNSequenceOf<NTXASNOctetString> list;
  for (auto _ : state) {
    state.PauseTiming();
    NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()));
    if (list.read(in) != 0) state.SkipWithError("decode failed");
    state.ResumeTiming();
    NTXASNBuffer out;
    if (list.write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.get_storage());
  }
}
BENCHMARK(BM_SequenceOfOctetsEngineFirstWrite)->Unit(benchmark::kMillisecond);

void BM_SequenceOfOctetsOpenssl(benchmark::State& state) {
  const std::string& der = octetList();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  STACK_OF(ASN1_TYPE)* sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
  for (auto _ : state) {
    unsigned char* out = nullptr;
    int n = i2d_ASN1_SEQUENCE_ANY(sk, &out);
    if (n != static_cast<int>(der.size())) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
  }
  sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
}
BENCHMARK(BM_SequenceOfOctetsOpenssl)->Unit(benchmark::kMillisecond);

}  // namespace


