// The kit's ASN.1 engine against OpenSSL on the same bytes, in the same run:
// decoding and re-encoding a 2048-bit RSA certificate with six v3 extensions as
// NTXASNx509Certificate and through a generic engine tree (SEQUENCE and ANY members).
// Each has a baseline doing the same work: the generic tree against OpenSSL's generic
// SEQUENCE OF ANY on the same two levels, and the typed certificate, which keeps the
// key as its bit string, against d2i_X509 and i2d_X509 of the certificate with a key
// algorithm OpenSSL does not know, so that it leaves the key undecoded too.  d2i_X509
// and i2d_X509 of the certificate as it is (with the RSA key decoded) are shown as well.
// A CRL of 100,000 entries searched for its last
// serial in the kept form against d2i_X509_CRL and X509_CRL_get0_by_serial, and
// decoded whole at 10,000 and 100,000 entries; and encoding a SEQUENCE OF 100,000 OCTET STRINGs of 32 bytes against
// i2d_ASN1_SEQUENCE_ANY: built element by element, decoded and written, written
// straight after a fresh decode, and re-encoded.
#include <benchmark/benchmark.h>
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "kit/core/asn1/ntxasncomposite.h"
#include "kit/core/asn1/ntxasnprimitive.h"
#include "kit/core/asn1/x509/ntxasncrl.h"

namespace {

// The shared main repeats every benchmark and reports median, min and max.
#define KIT_BENCH_IN(fn, unit) BENCHMARK(fn)->Unit(unit)

#define KIT_BENCH(fn) KIT_BENCH_IN(fn, benchmark::kMillisecond)

// The certificate, made once by the openssl command in a temporary folder.
const std::string& certificate() {
  static const std::string der = [] {
    char dir[] = "/tmp/ntxbench.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    const std::string d(dir), key = d + "/k.pem", cert = d + "/c.der";
    const std::string cnf = d + "/c.cnf";
    std::ofstream(cnf) << "[req]\ndistinguished_name = dn\nx509_extensions = ext\nprompt = no\n"
                          "[dn]\nC = DE\nST = Hessen\nL = Frankfurt\nO = Kit Bench\nOU = Engine\nCN = bench.example\n"
                          "[ext]\nbasicConstraints = critical,CA:FALSE\n"
                          "keyUsage = critical,digitalSignature,keyEncipherment\n"
                          "extendedKeyUsage = serverAuth,clientAuth\n"
                          "subjectAltName = DNS:bench.example,DNS:www.bench.example\n"
                          "subjectKeyIdentifier = hash\nauthorityKeyIdentifier = keyid\n";
    const std::string cmd = "openssl req -config " + cnf + " -x509 -newkey rsa:2048 -nodes -keyout " + key +
                            " -out " + cert + " -outform DER -days 365 >/dev/null 2>&1";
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

// Decodes and re-encodes the certificate into a fresh Cert each round.
template <class Cert>
void certificateRoundTrip(benchmark::State& state) {
  const std::string& der = certificate();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  for (auto _ : state) {
    Cert cert;
    NTXASNCBuffer in(p, static_cast<unsigned>(der.size()));
    if (cert.read(in) != 0) state.SkipWithError("decode failed");
    NTXASNBuffer out;
    if (cert.write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.get_storage());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}

void BM_CertificateEngine(benchmark::State& state) { certificateRoundTrip<CertTree>(state); }
KIT_BENCH_IN(BM_CertificateEngine, benchmark::kMicrosecond);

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
KIT_BENCH_IN(BM_CertificateOpenssl, benchmark::kMicrosecond);

void BM_CertificateTyped(benchmark::State& state) { certificateRoundTrip<NTXASNx509Certificate>(state); }
KIT_BENCH_IN(BM_CertificateTyped, benchmark::kMicrosecond);

// The generic tree's baseline: the certificate and its TBSCertificate each decoded as a
// SEQUENCE OF ANY, the TBSCertificate re-encoded into its member of the outer sequence,
// and the outer sequence encoded.
void BM_CertificateOpensslGeneric(benchmark::State& state) {
  const std::string& der = certificate();
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    STACK_OF(ASN1_TYPE)* cert = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    ASN1_TYPE* tbsAny = cert && sk_ASN1_TYPE_num(cert) == 3 ? sk_ASN1_TYPE_value(cert, 0) : nullptr;
    if (!tbsAny || tbsAny->type != V_ASN1_SEQUENCE) {
      state.SkipWithError("d2i_ASN1_SEQUENCE_ANY of the certificate failed");
      sk_ASN1_TYPE_pop_free(cert, ASN1_TYPE_free);
      break;
    }
    const unsigned char* q = tbsAny->value.sequence->data;
    STACK_OF(ASN1_TYPE)* tbs = d2i_ASN1_SEQUENCE_ANY(nullptr, &q, tbsAny->value.sequence->length);
    unsigned char* tbsOut = nullptr;
    const int tbsLen = tbs && sk_ASN1_TYPE_num(tbs) == 8 ? i2d_ASN1_SEQUENCE_ANY(tbs, &tbsOut) : -1;
    if (tbsLen != tbsAny->value.sequence->length || !ASN1_STRING_set(tbsAny->value.sequence, tbsOut, tbsLen))
      state.SkipWithError("the TBSCertificate did not round-trip");
    unsigned char* out = nullptr;
    const int n = i2d_ASN1_SEQUENCE_ANY(cert, &out);
    if (n != static_cast<int>(der.size())) state.SkipWithError("i2d_ASN1_SEQUENCE_ANY failed");
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
    OPENSSL_free(tbsOut);
    sk_ASN1_TYPE_pop_free(tbs, ASN1_TYPE_free);
    sk_ASN1_TYPE_pop_free(cert, ASN1_TYPE_free);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
KIT_BENCH_IN(BM_CertificateOpensslGeneric, benchmark::kMicrosecond);

// The certificate with the last arc of its key's algorithm (rsaEncryption,
// 1.2.840.113549.1.1.1) changed to one no key type has: the same size and layout.
const std::string& certificateUnknownKey() {
  static const std::string der = [] {
    std::string d = certificate();
    static const unsigned char rsa[] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    // The first occurrence is the key's: the signature algorithms are sha256WithRSAEncryption.
    const size_t at = d.find(std::string(reinterpret_cast<const char*>(rsa), sizeof rsa));
    if (at == std::string::npos) throw std::runtime_error("no rsaEncryption in the certificate");
    d[at + sizeof rsa - 1] = 0x7F;
    return d;
  }();
  return der;
}

// The typed certificate's baseline: OpenSSL's certificate decode and encode without the
// key decode.
void BM_CertificateOpensslNoKey(benchmark::State& state) {
  const std::string& der = certificateUnknownKey();
  {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    const bool keyless = x != nullptr && X509_get0_pubkey(x) == nullptr;
    X509_free(x);
    if (!keyless) {
      state.SkipWithError("d2i_X509 failed or decoded the key");
      return;
    }
  }
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509* x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!x) state.SkipWithError("d2i_X509 failed");
    unsigned char* out = nullptr;
    const int n = i2d_X509(x, &out);
    if (n != static_cast<int>(der.size())) state.SkipWithError("i2d_X509 failed");
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
    X509_free(x);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(der.size()));
}
KIT_BENCH_IN(BM_CertificateOpensslNoKey, benchmark::kMicrosecond);

// A signed CRL of n entries (serials 1 to n, every other one with a reason code),
// made with OpenSSL's API.
std::string makeCrl(long n) {
  EVP_PKEY* key = EVP_RSA_gen(2048);
  X509_CRL* crl = X509_CRL_new();
  X509_CRL_set_version(crl, 1);
  X509_NAME* issuer = X509_NAME_new();
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Bench CA"), -1, -1, 0);
  X509_CRL_set_issuer_name(crl, issuer);
  ASN1_TIME* now = ASN1_TIME_set(nullptr, 1700000000);
  X509_CRL_set1_lastUpdate(crl, now);
  for (long i = 1; i <= n; ++i) {
    X509_REVOKED* r = X509_REVOKED_new();
    ASN1_INTEGER* serial = ASN1_INTEGER_new();
    ASN1_INTEGER_set(serial, i);
    X509_REVOKED_set_serialNumber(r, serial);
    X509_REVOKED_set_revocationDate(r, now);
    if (i % 2) {
      ASN1_ENUMERATED* reason = ASN1_ENUMERATED_new();
      ASN1_ENUMERATED_set(reason, 1);
      X509_REVOKED_add1_ext_i2d(r, NID_crl_reason, reason, 0, 0);
      ASN1_ENUMERATED_free(reason);
    }
    X509_CRL_add0_revoked(crl, r);
    ASN1_INTEGER_free(serial);
  }
  X509_CRL_sign(crl, key, EVP_sha256());
  unsigned char* out = nullptr;
  const int len = i2d_X509_CRL(crl, &out);
  std::string der(reinterpret_cast<char*>(out), static_cast<size_t>(len));
  OPENSSL_free(out);
  ASN1_TIME_free(now);
  X509_NAME_free(issuer);
  X509_CRL_free(crl);
  EVP_PKEY_free(key);
  return der;
}

const std::string& crl(long n) {
  static std::string big = makeCrl(100000), small = makeCrl(10000);
  return n == 100000 ? big : small;
}

void BM_CrlKeptFindLastEngine(benchmark::State& state) {
  const std::string& der = crl(100000);
  NTXASNInteger last;
  last.set_value(100000L);
  for (auto _ : state) {
    NTXASNCertificateList list;
    NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()));
    if (list.read(in) != 0) state.SkipWithError("decode failed");
    NTXASNRevokedCertificate entry;
    NTXASNx500Name none;
    if (!list.tbsCertList.findRevokedCertificate(last, entry, false, none)) state.SkipWithError("not found");
  }
}
KIT_BENCH(BM_CrlKeptFindLastEngine);

void BM_CrlFindLastOpenssl(benchmark::State& state) {
  const std::string& der = crl(100000);
  ASN1_INTEGER* last = ASN1_INTEGER_new();
  ASN1_INTEGER_set(last, 100000);
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509_CRL* c = d2i_X509_CRL(nullptr, &p, static_cast<long>(der.size()));
    X509_REVOKED* r = nullptr;
    if (!c || X509_CRL_get0_by_serial(c, &r, last) != 1) state.SkipWithError("not found");
    X509_CRL_free(c);
  }
  ASN1_INTEGER_free(last);
}
KIT_BENCH(BM_CrlFindLastOpenssl);

// Decoding every entry (the decoded form): time per CRL at 10,000 and 100,000.
void BM_CrlDecodedEngine(benchmark::State& state) {
  const std::string& der = crl(state.range(0));
  for (auto _ : state) {
    auto* list = new NTXASNCertificateListEx;
    NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()));
    if (list->read(in) != 0 || list->tbsCertList.revokedCertificates.get_child_count() != state.range(0))
      state.SkipWithError("decode failed");
    state.PauseTiming();
    delete list;
    state.ResumeTiming();
  }
}
KIT_BENCH(BM_CrlDecodedEngine)->Arg(10000)->Arg(100000);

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

void fillBytes(unsigned char* bytes, int i) {
  for (int k = 0; k < kStringBytes; ++k) bytes[k] = static_cast<unsigned char>(i * 31 + k);
}

// Building the list element by element (add_child, then the element's setter) and
// encoding it, against building OpenSSL's stack of the same values and i2d.
void BM_SequenceOfBuildEngine(benchmark::State& state) {
  const std::string& der = octetList();
  unsigned char bytes[kStringBytes];
  for (auto _ : state) {
    auto* list = new NTXASNSequenceOf<NTXASNOctetString>;
    for (int i = 0; i < kStrings; ++i) {
      fillBytes(bytes, i);
      list->add_child()->set_value(bytes, kStringBytes);
    }
    NTXASNBuffer out;
    if (list->write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.get_storage());
    state.PauseTiming();
    delete list;
    state.ResumeTiming();
  }
}
KIT_BENCH(BM_SequenceOfBuildEngine);

void BM_SequenceOfBuildOpenssl(benchmark::State& state) {
  const std::string& der = octetList();
  unsigned char bytes[kStringBytes];
  for (auto _ : state) {
    STACK_OF(ASN1_TYPE)* sk = sk_ASN1_TYPE_new_null();
    for (int i = 0; i < kStrings; ++i) {
      fillBytes(bytes, i);
      ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_new();
      ASN1_OCTET_STRING_set(os, bytes, kStringBytes);
      ASN1_TYPE* t = ASN1_TYPE_new();
      ASN1_TYPE_set(t, V_ASN1_OCTET_STRING, os);
      sk_ASN1_TYPE_push(sk, t);
    }
    unsigned char* out = nullptr;
    int n = i2d_ASN1_SEQUENCE_ANY(sk, &out);
    if (n != static_cast<int>(der.size())) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
    state.PauseTiming();
    sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
    state.ResumeTiming();
  }
}
KIT_BENCH(BM_SequenceOfBuildOpenssl);

// Decoding into a fresh list and writing it, against d2i and i2d.
void BM_SequenceOfDecodeWriteEngine(benchmark::State& state) {
  const std::string& der = octetList();
  for (auto _ : state) {
    auto* list = new NTXASNSequenceOf<NTXASNOctetString>;
    NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()));
    if (list->read(in) != 0) state.SkipWithError("decode failed");
    NTXASNBuffer out;
    if (list->write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.get_storage());
    state.PauseTiming();
    delete list;
    state.ResumeTiming();
  }
}
KIT_BENCH(BM_SequenceOfDecodeWriteEngine);

void BM_SequenceOfDecodeWriteOpenssl(benchmark::State& state) {
  const std::string& der = octetList();
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    STACK_OF(ASN1_TYPE)* sk = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
    if (!sk) state.SkipWithError("decode failed");
    unsigned char* out = nullptr;
    int n = i2d_ASN1_SEQUENCE_ANY(sk, &out);
    if (n != static_cast<int>(der.size())) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out);
    OPENSSL_free(out);
    state.PauseTiming();
    sk_ASN1_TYPE_pop_free(sk, ASN1_TYPE_free);
    state.ResumeTiming();
  }
}
KIT_BENCH(BM_SequenceOfDecodeWriteOpenssl);

// The first write straight after a fresh decode (the decode is not timed), against
// i2d of the decoded stack.
void BM_SequenceOfFirstWriteEngine(benchmark::State& state) {
  const std::string& der = octetList();
  for (auto _ : state) {
    state.PauseTiming();
    auto* list = new NTXASNSequenceOf<NTXASNOctetString>;
    NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()));
    if (list->read(in) != 0) state.SkipWithError("decode failed");
    state.ResumeTiming();
    NTXASNBuffer out;
    if (list->write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.get_storage());
    state.PauseTiming();
    delete list;
    state.ResumeTiming();
  }
}
KIT_BENCH(BM_SequenceOfFirstWriteEngine);

// Re-encoding the decoded list after every element's value was marked changed.
void BM_SequenceOfRewriteEngine(benchmark::State& state) {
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
KIT_BENCH(BM_SequenceOfRewriteEngine);

// OpenSSL's i2d of a decoded stack: the baseline of the first write and the rewrite.
void BM_SequenceOfWriteOpenssl(benchmark::State& state) {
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
KIT_BENCH(BM_SequenceOfWriteOpenssl);

}  // namespace


