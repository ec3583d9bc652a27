// The kit's validation helpers against baselines doing the same work in the same run:
// - the LRU cache against a std::unordered_map plus std::list LRU under one mutex,
//   the same capacity and the same entry copies in and out, at 1,000 and 100,000
//   requested entries, with 90 % hits and with half the operations inserting new
//   keys, on one thread and on eight threads sharing one cache;
// - a 200 KB GET from a loopback server thread through the CRL client (Content-Length,
//   and chunked in 1 KiB chunks) against a plain recv loop into a vector from the same
//   server (the raw bytes, chunk lines included);
// - decoding and re-encoding an openssl OCSP response (the basic response decoded
//   too) against d2i_OCSP_RESPONSE, OCSP_response_get1_basic and i2d_OCSP_RESPONSE;
// - validating a three-certificate RSA-2048 chain through NTXVALManager (the root in
//   a trust-point source, the intermediate in a certificate source; the provider
//   plug-in, and the default provider) against X509_verify_cert with the root in an
//   X509_STORE, the intermediate untrusted and a fresh X509_STORE_CTX per call; the
//   same with the intermediate's CRL of 1,000 entries and the root's CRL, cached by
//   the CRL cache, against X509_V_FLAG_CRL_CHECK with both CRLs in the store (and
//   X509_V_FLAG_CRL_CHECK_ALL, since the validators check the intermediate too);
// - checking an issuer-signed OCSP response (validateNotRevoked) against
//   OCSP_basic_verify plus OCSP_resp_find_status;
// - answering one OCSP request from that CRL (generate, which counts a CRL only when
//   it verifies under the CA's key) against X509_CRL_verify, a CRL look-up,
//   OCSP_basic_add1_status and OCSP_basic_sign;
// - one certificate signature check through the crypto layer against X509_verify,
//   the share of the signature checks in a chain's time.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <list>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/keystore/ntxmemdatasrc.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/val/ntxcrlcachemgr.h"
#include "kit/core/val/ntxvalmanager.h"
#include "kit/core/val/ntxlrucache.h"
#include "kit/core/val/ntxocsp.h"
#include "zorbench.h"

namespace {
// A cache element identified by key alone; the payload only gives each copy in and out a realistic
// size. The default argument makes the type default constructible, with key 0.
struct Entry {
  Entry(int k = 0) : key(k) { std::fill(payload, payload + sizeof payload, static_cast<char>(k)); }
  // The multiplier is odd, so keys that differ in their low bits still differ in the same number
  // of low bits after hashing; runs of consecutive keys therefore do not collapse onto one value.
  unsigned long Hash() const { return static_cast<unsigned long>(key) * 2654435761UL; }
  // Equality must look only at what Hash uses, which is the key; a probe Entry built from just a
  // key then matches a stored one.
  bool Compare(const Entry& o) const { return key == o.key; }
  bool Valid() const { return true; }
  int key;
  char payload[48];
};

// The baseline: capacity entries, LRU order in a list, an index by key, one mutex.
class MapLru {
 public:
  // The capacity must be at least 1, because Insert evicts from the back of the list once the size
  // equals it. Reserving twice the capacity up front keeps the index from rehashing during a run.
  explicit MapLru(size_t capacity) : d_capacity(capacity) { d_index.reserve(capacity * 2); }
  // On a hit this copies the stored entry over e and makes it the most recently used; on a miss e
  // is left untouched. Even a look-up changes the list order, so it needs the exclusive lock.
  bool Find(Entry& e) {
    std::lock_guard<std::mutex> lock(d_mutex);
    auto it = d_index.find(e.key);
    if (it == d_index.end()) return false;
    // Splicing moves the node without copying or reallocating it, so the iterator held in the
    // index stays valid and the index needs no update.
    d_order.splice(d_order.begin(), d_order, it->second);
    e = *it->second;
    return true;
  }
  // Returns false for a key that is already present, leaving the stored payload and its place in
  // the order as they were. Otherwise the new entry becomes the most recent, after the oldest one
  // is evicted if the cache is full.
  bool Insert(const Entry& e) {
    std::lock_guard<std::mutex> lock(d_mutex);
    if (d_index.count(e.key)) return false;
    if (d_order.size() == d_capacity) {
      // The index entry has to go first, since its key is read from the list node that the next
      // line destroys.
      d_index.erase(d_order.back().key);
      d_order.pop_back();
    }
    d_order.push_front(e);
    d_index[e.key] = d_order.begin();
    return true;
  }

 private:
  // Guards both containers. Between calls they hold the same keys, at most d_capacity of them,
  // with the most recently used at the front of the list.
  std::mutex d_mutex;
  size_t d_capacity;
  std::list<Entry> d_order;
  // Maps a key to its list node. This relies on std::list iterators surviving insertions and
  // removals of other nodes.
  std::unordered_map<int, std::list<Entry>::iterator> d_index;
};

// Capacity of the kit cache for a requested size: the greatest power of two.
size_t capacityOf(unsigned long requested) {
  // Doubles p while the next power still fits: 1000 gives 512, because 1024 is too large, and
  // 100000 gives 65536. A request of 0 gives 1.
  size_t p = 1;
  while (p * 2 <= requested) p *= 2;
  return p;
}

// Declared but not defined for the general case, so only the two cache types specialised below can
// be used with lruMix; another type would fail to link.
template <class Cache>
Cache& sharedCache(unsigned long requested);
template <>
NTXTLRUCache<Entry>& sharedCache(unsigned long requested) {
  // Function statics are initialised once, even when eight benchmark threads arrive together, and
  // all threads then share the same object. They also outlive a run, so a later run with the same
  // size starts with the entries left by the earlier one.
  static NTXTLRUCache<Entry> small(1000, 16, 2), large(100000, 16, 2);
  // Any size other than 1000 selects the large cache, so a new size in LRU_ARGS needs its own
  // instance here.
  return requested == 1000 ? small : large;
}
template <>
MapLru& sharedCache(unsigned long requested) {
  // The baseline is given the rounded capacity (512 and 65536) so that it is compared at the size
  // stated for the kit cache, not at the requested one.
  static MapLru small(capacityOf(1000)), large(capacityOf(100000));
  return requested == 1000 ? small : large;
}

// These overloads hide the differing Find signatures, letting lruMix run the same loop over both
// caches.
bool findIn(NTXTLRUCache<Entry>& c, Entry& e) { return c.Find(e, true); }
bool findIn(MapLru& c, Entry& e) { return c.Find(e); }

// Range 0: requested size; range 1: percent of operations that are lookups of keys
// within the capacity (90) or inserts of fresh keys (50 lookups, 50 inserts).
template <class Cache>
void lruMix(benchmark::State& state) {
  const unsigned long requested = static_cast<unsigned long>(state.range(0));
  // Only the value 90 selects the look-up path that inserts on a miss; any other percentage falls
  // into the half look-up, half insert path.
  const bool hits = state.range(1) == 90;
  Cache& cache = sharedCache<Cache>(requested);
  const int capacity = static_cast<int>(capacityOf(requested));
  // The seed depends only on the thread index, so both caches see the same key sequence per
  // thread, while the threads differ from one another.
  std::mt19937 rng(static_cast<unsigned>(state.thread_index() + 1));
  // One counter per cache type, shared by its threads and carried on across runs. It starts at
  // 16777216, far above the largest look-up key (below 65536), so the two key ranges do not meet.
  static std::atomic<int> fresh(1 << 24);  // keys never inserted before
  for (auto _ : state) {
    // A batch of 1000 operations per iteration makes the cost of the benchmark loop itself
    // negligible; the item count below multiplies by the same 1000, so both must change together.
    for (int i = 0; i < 1000; ++i) {
      const unsigned r = rng();
      if (hits) {
        // 90 % of the keys drawn fit the capacity; the rest are misses that insert.
        Entry e(static_cast<int>(r % static_cast<unsigned>(capacity * 10 / 9 / 2)));
        // Find and Insert lock separately, so another thread may add the same key in between.
        // MapLru then refuses the duplicate, and the ignored result makes that harmless to the
        // loop.
        if (!findIn(cache, e)) cache.Insert(e);
      } else if (r & 1) {
        Entry e(static_cast<int>(r % static_cast<unsigned>(capacity)));
        benchmark::DoNotOptimize(findIn(cache, e));
      } else {
        // Relaxed order is enough: the atomic increment alone guarantees that no two threads
        // receive the same key, and nothing else is published through the counter.
        cache.Insert(Entry(fresh.fetch_add(1, std::memory_order_relaxed)));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void LruKit(benchmark::State& state) { lruMix<NTXTLRUCache<Entry>>(state); }
void LruMapBaseline(benchmark::State& state) { lruMix<MapLru>(state); }
// Four argument pairs times two thread counts give eight runs for each cache. Wall-clock time is
// used because threads waiting on a mutex burn little CPU time, which would hide the contention.
#define LRU_ARGS ->Args({1000, 90})->Args({1000, 50})->Args({100000, 90})->Args({100000, 50})->Threads(1)->Threads(8)->UseRealTime()
BENCHMARK(LruKit) LRU_ARGS;
BENCHMARK(LruMapBaseline) LRU_ARGS;

// A loopback server thread: every connection reads the request head and gets the
// reply (the chunked one or the Content-Length one by the request's path), then close.
class BodyServer {
 public:
  // Builds both replies completely before the thread starts; the thread only reads them
  // afterwards, so they need no lock.
  BodyServer() {
    std::string body(200 * 1024, 'c');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    d_length = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    d_chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The chunk size line is the fixed text 400, hexadecimal for 1024, so the body length must
    // remain a multiple of 1024. Here 204800 bytes make exactly 200 full chunks, followed by the
    // empty chunk that ends the body.
    for (size_t i = 0; i < body.size(); i += 1024) d_chunked += "400\r\n" + body.substr(i, 1024) + "\r\n";
    d_chunked += "0\r\n\r\n";
    d_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(d_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zero initialisation leaves the port at 0, which asks the kernel for a free one; getsockname
    // reads back the port chosen, so parallel runs do not clash.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Listening starts before the thread does and before port() can be read, so a client that
    // connects early waits in the backlog instead of being refused.
    if (::bind(d_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(d_fd, 64) != 0)
      throw std::runtime_error("listen");
    socklen_t len = sizeof a;
    ::getsockname(d_fd, reinterpret_cast<sockaddr*>(&a), &len);
    d_port = ntohs(a.sin_port);
    // One thread serves connections strictly one after another. It reaches the replies through
    // this, so the object must not move and must stay alive while requests come in; server() keeps
    // it in a static for that reason.
    d_thread = std::thread([this] {
      for (;;) {
        const int c = ::accept4(d_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::string head;
        char buf[2048];
        // The blank line that ends the head may be split over two reads, so the search runs over
        // everything gathered so far. A peer that closes early ends the loop too.
        while (head.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        const std::string& reply = head.find("/chunked") != std::string::npos ? d_chunked : d_length;
        size_t off = 0;
        while (off < reply.size()) {
          // send may accept only part of the 200 KB, hence the offset. MSG_NOSIGNAL turns a
          // connection closed by the client into an error return instead of a SIGPIPE that would
          // end the whole process.
          const ssize_t n = ::send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += static_cast<size_t>(n);
        }
        ::close(c);
      }
    });
    // Detached because the accept loop has no stop signal to wait for, and destroying a
    // std::thread that is still joinable calls std::terminate.
    d_thread.detach();
  }
  int port() const { return d_port; }

 private:
  int d_fd = -1, d_port = 0;
  std::string d_length, d_chunked;
  std::thread d_thread;
};

BodyServer& server() {
  static BodyServer s;
  return s;
}

// Range 0: 1 chunked, 0 Content-Length.
void HttpGetKit(benchmark::State& state) {
  // Asking for the port starts the server on first use, and here that happens before the timed
  // loop.
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server().port()) + (state.range(0) ? "/chunked" : "/length");
  NTXHttpCRLClient client(1 << 20, 30);
  const NTXBuffer target(url.data(), url.size());
  for (auto _ : state) {
    // A new buffer each time, so every iteration pays for receiving the body from scratch, as the
    // baseline does with its vector. The length must be exactly 204800 in both modes, which for
    // the chunked reply shows that the chunk lines were removed.
    NTXBuffer body;
    if (client.getHttpResponse(target, NTXBuffer(), body, false) != 0 || body.getLength() != 200 * 1024)
      state.SkipWithError("GET failed");
    benchmark::DoNotOptimize(body.getValue());
  }
  state.SetBytesProcessed(state.iterations() * 200 * 1024);
}

// Opens one connection per request and reads until the server closes it, with no parsing of the
// reply. It is thus a lower bound on the transfer cost rather than an equivalent HTTP client.
void HttpGetRecvBaseline(benchmark::State& state) {
  const std::string request = std::string("GET ") + (state.range(0) ? "/chunked" : "/length") +
                              " HTTP/1.1\r\nHOST: 127.0.0.1\r\n\r\n";
  for (auto _ : state) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(server().port()));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) state.SkipWithError("connect");
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) state.SkipWithError("send");
    std::vector<char> bytes;
    char buf[10240];
    for (;;) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      bytes.insert(bytes.end(), buf, buf + n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  // Counts only the 204800 body bytes, although the head and any chunk lines were read too, so the
  // rate is directly comparable with the kit's.
  state.SetBytesProcessed(state.iterations() * 200 * 1024);
}
// Wall-clock time again: the server works on its own thread, whose CPU time would not be counted
// for the benchmark thread.
BENCHMARK(HttpGetKit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(HttpGetRecvBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An openssl response to three certificates, made once.
const std::string& ocspResponse() {
  // The lambda runs on the first call only. If it throws, the static stays uninitialised and the
  // next call tries again.
  static const std::string der = [] {
    // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/ntxbench.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    const std::string d(dir);
    const std::string cmd =
        "cd " + d + " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -subj /CN=BenchCA "
        "-days 30 && for n in 1 2 3; do openssl req -new -newkey rsa:2048 -nodes -keyout k$n -out r$n -subj /CN=c$n "
        "&& openssl x509 -req -in r$n -CA ca.pem -CAkey ca.key -set_serial 10$n -days 30 -out c$n.pem; done "
        "&& printf 'V\\t301231000000Z\\t\\t0101\\tunknown\\t/CN=c1\\n' > index.txt "
        "&& openssl ocsp -issuer ca.pem -cert c1.pem -cert c2.pem -cert c3.pem -reqout req.der "
        "&& openssl ocsp -index index.txt -CA ca.pem -rsigner ca.pem -rkey ca.key -reqin req.der -ndays 1 "
        "-respout resp.der";
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("openssl failed");
    std::ifstream in(d + "/resp.der", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The directory can go at once because the response is now in memory; chainMaterial keeps its
    // own directory, since a benchmark reads a key file from it later.
    std::system(("rm -rf " + d).c_str());
    return bytes;
  }();
  return der;
}

void OcspDecodeEncodeKit(benchmark::State& state) {
  const std::string& der = ocspResponse();
  for (auto _ : state) {
    NTXASNOcspResponse resp;
    NTXASNCBuffer in(reinterpret_cast<const unsigned char*>(der.data()), static_cast<unsigned>(der.size()));
    if (resp.read(in) != 0) state.SkipWithError("decode");
    unsigned char* octets = nullptr;
    unsigned n = 0;
    // An OCSP response carries the basic response as DER inside an octet string, so the outer
    // decode yields only bytes and a second decode is needed for the content.
    resp.responseBytes.inner.response.get_value(octets, n);
    NTXASNOcspBasicResponse basic;
    NTXASNCBuffer b(octets, n);
    if (basic.read(b) != 0) state.SkipWithError("basic");
    NTXASNBuffer out;
    // Re-encoding must reproduce the input length, a cheap check that the decode kept everything.
    if (resp.write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode");
    benchmark::DoNotOptimize(out.get_storage());
  }
}

void OcspDecodeEncodeOpenssl(benchmark::State& state) {
  const std::string& der = ocspResponse();
  for (auto _ : state) {
    // Set afresh in each iteration because d2i_OCSP_RESPONSE advances the pointer past what it has
    // read.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    OCSP_BASICRESP* basic = resp ? OCSP_response_get1_basic(resp) : nullptr;
    // A null output pointer makes i2d_OCSP_RESPONSE allocate the buffer, which is then released
    // with OPENSSL_free. The free calls below accept null, so a failed decode needs no separate
    // path.
    unsigned char* out = nullptr;
    const int n = resp ? i2d_OCSP_RESPONSE(resp, &out) : -1;
    if (!basic || n != static_cast<int>(der.size())) state.SkipWithError("openssl");
    OPENSSL_free(out);
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(resp);
  }
}
BENCHMARK(OcspDecodeEncodeKit)->Unit(benchmark::kMicrosecond);
BENCHMARK(OcspDecodeEncodeOpenssl)->Unit(benchmark::kMicrosecond);
}  // namespace

namespace {
// A root, an intermediate with a CRL of 1,000 revoked serials, a leaf and an OCSP
// request and issuer-signed response for the leaf, made once with openssl.
struct ChainMaterial {
  std::string dir;
  // All are raw DER bytes; interKeyP8 is the intermediate's private key as unencrypted PKCS#8.
  std::string root, inter, leaf, crl, rootCrl, request, response, interKeyP8;
  std::string file(const std::string& n) const {
    // A file that cannot be opened yields an empty string, not an error.
    std::ifstream in(dir + "/" + n, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
};

const ChainMaterial& chainMaterial() {
  static const ChainMaterial m = [] {
    ChainMaterial c;
    char dir[] = "/tmp/ntxbench.XXXXXX";
    if (!mkdtemp(dir)) throw std::runtime_error("mkdtemp");
    c.dir = dir;
    std::string index;
    for (int i = 0; i < 1000; ++i) {
      char line[128];
      // Serials run from 2000 to 23E7 in hexadecimal (0x2000 + 999). The leaf's serial, 0x100,
      // lies outside that range, so the CRL does not revoke it and the chain stays valid.
      std::snprintf(line, sizeof line, "R\t351231000000Z\t250101000000Z\t%04X\tunknown\t/CN=r%d\n", 0x2000 + i, i);
      index += line;
    }
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before the openssl commands read it; the same holds for ca.cnf.
    std::ofstream(c.dir + "/index.txt") << index;
    std::ofstream(c.dir + "/ca.cnf")
        << "[ca]\ndefault_ca=int\n[req]\ndistinguished_name=dn\n[dn]\n[int]\ndatabase=index.txt\ncrlnumber=crlnumber\n"
           "certificate=int.pem\nprivate_key=int.key\ndefault_md=sha256\ndefault_crl_days=30\n"
           "[root]\ndatabase=rootindex.txt\ncrlnumber=crlnumber\ncertificate=root.pem\nprivate_key=root.key\n"
           "default_md=sha256\ndefault_crl_days=30\n"
           "[v3ca]\nbasicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n"
           "[v3leaf]\nbasicConstraints=CA:FALSE\n";
    // The order matters: each certificate needs its issuer's key, and the CRLs need the index
    // files. The root's index is empty, so its CRL revokes nothing. The leaf is listed as valid
    // under 0100, matching its serial 0x100, so the OCSP answer is good. With -resp_no_certs the
    // response omits its signer, and a verifier has to be given the intermediate separately.
    const std::string cmd =
        "cd " + c.dir + " && echo 1000 > crlnumber"
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout root.key -out root.pem -subj /CN=BenchRoot -days 30"
        " -config ca.cnf -extensions v3ca"
        " && openssl req -new -newkey rsa:2048 -nodes -keyout int.key -out int.csr -subj /CN=BenchInt"
        " && openssl x509 -req -in int.csr -CA root.pem -CAkey root.key -set_serial 2 -days 30 -extfile ca.cnf"
        " -extensions v3ca -out int.pem"
        " && openssl req -new -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=BenchLeaf"
        " && openssl x509 -req -in leaf.csr -CA int.pem -CAkey int.key -set_serial 0x100 -days 30 -extfile ca.cnf"
        " -extensions v3leaf -out leaf.pem"
        " && openssl ca -config ca.cnf -gencrl -out int.crl.pem"
        " && openssl crl -in int.crl.pem -outform DER -out int.crl"
        " && : > rootindex.txt && openssl ca -config ca.cnf -name root -gencrl -out root.crl.pem"
        " && openssl crl -in root.crl.pem -outform DER -out root.crl"
        " && for n in root int leaf; do openssl x509 -in $n.pem -outform DER -out $n.der; done"
        " && openssl pkcs8 -topk8 -nocrypt -in int.key -outform DER -out int.p8"
        " && openssl ocsp -issuer int.pem -cert leaf.pem -no_nonce -reqout req.der"
        " && printf 'V\\t351231000000Z\\t\\t0100\\tunknown\\t/CN=BenchLeaf\\n' > leafindex.txt"
        " && openssl ocsp -index leafindex.txt -CA int.pem -rsigner int.pem -rkey int.key -reqin req.der -ndays 1"
        " -resp_no_certs -respout resp.der";
    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("openssl failed");
    c.root = c.file("root.der");
    c.inter = c.file("int.der");
    c.leaf = c.file("leaf.der");
    c.crl = c.file("int.crl");
    c.rootCrl = c.file("root.crl");
    c.request = c.file("req.der");
    c.response = c.file("resp.der");
    c.interKeyP8 = c.file("int.p8");
    return c;
  }();
  return m;
}

NTXASNCBuffer view(const std::string& s) {
  // The size is narrowed to unsigned, so this suits inputs below 4 GiB. The strings passed in live
  // in the static material, so the pointer stays valid for the whole program.
  return NTXASNCBuffer(reinterpret_cast<const unsigned char*>(s.data()), static_cast<unsigned>(s.size()));
}
template <class T>
T* decoded(const std::string& der) {
  // The caller owns the returned object: it goes either into a container created as owner or into
  // a unique_ptr.
  T* o = new T;
  NTXASNUtility::setDEREncoding(view(der), *o);
  return o;
}

// A manager of one validator over the material; crl adds the CRL cache.
struct KitChain {
  KitChain(bool pluginProvider, bool crl) {
    const ChainMaterial& m = chainMaterial();
    NTXASNCertificateContainer* roots = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
    roots->push_back(decoded<NTXASNx509Certificate>(m.root));
    NTXASNCertificateContainer* ints = new NTXASNCertificateContainer(NTXOWNERSHIP_OWNER);
    ints->push_back(decoded<NTXASNx509Certificate>(m.inter));
    NTXASNCRLContainer* crls = new NTXASNCRLContainer(NTXOWNERSHIP_OWNER);
    crls->push_back(decoded<NTXASNCertificateList>(m.crl));
    crls->push_back(decoded<NTXASNCertificateList>(m.rootCrl));
    trust.reset(new NTXMemoryDataSource(roots, nullptr));
    certs.reset(new NTXMemoryDataSource(ints, nullptr));
    directory.reset(new NTXMemoryDataSource(nullptr, crls));
    // The cache is built over the directory source by reference, so directory must be set first
    // and outlive it.
    cache.reset(new NTXCRLCacheManager(*directory, 0, 0));
    NTXDataSourceSet t, c, r;
    t.insert(trust.get());
    c.insert(certs.get());
    // Without the CRL option the revocation set stays empty. The CRLs are decoded either way, so
    // only this wiring differs between the two variants.
    if (crl) r.insert(cache.get());
    const NTXKRYAlgorithmFactory* f = pluginProvider ? &NTXKRYUtility::getDefaultNonFIPSAlgorithmFactory() : nullptr;
    NTXVALMethod::PKIX method(&t, &c, &r, f);
    NTXValidatorContainer* list = new NTXValidatorContainer(1);
    list->set.insert(NTXValidator::create(method));
    manager.reset(new NTXVALManager(list, NTXVALManager::OWNER));
    leaf.reset(decoded<NTXASNx509Certificate>(m.leaf));
  }
  // Declaration order matters: members are destroyed in reverse, so the manager goes before the
  // sources its validator was set up with, and the cache before the directory it refers to.
  std::unique_ptr<NTXDataSource> trust, certs, directory, cache;
  std::unique_ptr<NTXVALManager> manager;
  std::unique_ptr<NTXASNx509Certificate> leaf;
};

void ChainKit(benchmark::State& state) {
  // Decoding and wiring are done outside the loop, so the time covers validation alone; repeated
  // calls use the same manager and CRL cache.
  KitChain k(state.range(0) == 1, state.range(1) == 1);
  for (auto _ : state)
    if (k.manager->validateCertificate(*k.leaf, nullptr) != 0) state.SkipWithError("not valid");
}

X509* x509Of(const std::string& der) {
  // d2i_X509 moves the pointer it is given, so it gets a local copy. The caller frees the result,
  // which is null if decoding fails.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  return d2i_X509(nullptr, &p, static_cast<long>(der.size()));
}

void ChainOpenssl(benchmark::State& state) {
  const ChainMaterial& m = chainMaterial();
  X509* root = x509Of(m.root);
  X509* inter = x509Of(m.inter);
  X509* leaf = x509Of(m.leaf);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(m.crl.data());
  X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(m.crl.size()));
  const unsigned char* r = reinterpret_cast<const unsigned char*>(m.rootCrl.data());
  X509_CRL* rootCrl = d2i_X509_CRL(nullptr, &r, static_cast<long>(m.rootCrl.size()));
  X509_STORE* store = X509_STORE_new();
  // The store takes its own reference, so root still has to be freed at the end; the same applies
  // to the CRLs added below.
  X509_STORE_add_cert(store, root);
  if (state.range(1)) {
    X509_STORE_add_crl(store, crl);
    X509_STORE_add_crl(store, rootCrl);
    // CRL_CHECK_ALL only takes effect together with CRL_CHECK and extends the check from the leaf
    // to the intermediate, which is why the root's CRL must be in the store as well.
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
  }
  STACK_OF(X509)* untrusted = sk_X509_new_null();
  // Pushing takes no reference, so the stack is released with sk_X509_free, which leaves the
  // certificate alone, and inter is freed on its own.
  sk_X509_push(untrusted, inter);
  for (auto _ : state) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE_CTX_init(ctx, store, leaf, untrusted);
    if (X509_verify_cert(ctx) != 1) state.SkipWithError("openssl: not valid");
    X509_STORE_CTX_free(ctx);
  }
  sk_X509_free(untrusted);
  X509_STORE_free(store);
  X509_CRL_free(rootCrl);
  X509_CRL_free(crl);
  X509_free(leaf);
  X509_free(inter);
  X509_free(root);
}
// Arguments: provider (1 the provider plug-in, 0 the default), CRL check.
BENCHMARK(ChainKit)->Args({1, 0})->Args({0, 0})->Args({1, 1})->Args({0, 1})->Unit(benchmark::kMicrosecond);
// Only the second argument is read here; the first keeps the rows aligned with those of ChainKit.
BENCHMARK(ChainOpenssl)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

void OcspCheckKit(benchmark::State& state) {
  const ChainMaterial& m = chainMaterial();
  KitChain k(true, false);
  std::unique_ptr<NTXASNOcspRequest> request(decoded<NTXASNOcspRequest>(m.request));
  std::unique_ptr<NTXASNOcspResponse> response(decoded<NTXASNOcspResponse>(m.response));
  std::unique_ptr<NTXASNx509Certificate> issuer(decoded<NTXASNx509Certificate>(m.inter));
  // KitChain puts exactly one validator in its list, so index 0 is the one built over the root and
  // the intermediate.
  NTXValidator* v = k.manager->list->set[0];
  const NTXKRYAlgorithmFactory* f = &NTXKRYUtility::getDefaultNonFIPSAlgorithmFactory();
  for (auto _ : state)
    if (response->validateNotRevoked(*request, *k.leaf, *issuer, v, f) != 0) state.SkipWithError("not good");
}

void OcspCheckOpenssl(benchmark::State& state) {
  const ChainMaterial& m = chainMaterial();
  X509* inter = x509Of(m.inter);
  X509* root = x509Of(m.root);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(m.response.data());
  OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(m.response.size()));
  const unsigned char* q = reinterpret_cast<const unsigned char*>(m.request.data());
  OCSP_REQUEST* req = d2i_OCSP_REQUEST(nullptr, &q, static_cast<long>(m.request.size()));
  // The get0 calls return pointers into req, so the identifier is duplicated to have a copy that
  // is freed separately.
  OCSP_CERTID* id = OCSP_CERTID_dup(OCSP_onereq_get0_id(OCSP_request_onereq_get0(req, 0)));
  X509_STORE* store = X509_STORE_new();
  X509_STORE_add_cert(store, root);
  STACK_OF(X509)* certs = sk_X509_new_null();
  sk_X509_push(certs, inter);
  for (auto _ : state) {
    // Extracting the basic response decodes it anew, so that cost is part of each iteration. The
    // dates that OCSP_resp_find_status fills in point into basic and are not freed separately.
    OCSP_BASICRESP* basic = OCSP_response_get1_basic(resp);
    int status = -1, reason = 0;
    ASN1_GENERALIZEDTIME *rev = nullptr, *thisupd = nullptr, *nextupd = nullptr;
    // The order of the tests protects the later ones: a null basic is never verified, and status
    // is compared only after the look-up has found the identifier. The signer comes from certs and
    // is chained to the root in store.
    if (!basic || OCSP_basic_verify(basic, certs, store, 0) != 1 ||
        !OCSP_resp_find_status(basic, id, &status, &reason, &rev, &thisupd, &nextupd) ||
        status != V_OCSP_CERTSTATUS_GOOD)
      state.SkipWithError("openssl: not good");
    OCSP_BASICRESP_free(basic);
  }
  sk_X509_free(certs);
  X509_STORE_free(store);
  OCSP_CERTID_free(id);
  OCSP_REQUEST_free(req);
  OCSP_RESPONSE_free(resp);
  X509_free(root);
  X509_free(inter);
}
BENCHMARK(OcspCheckKit)->Unit(benchmark::kMicrosecond);
BENCHMARK(OcspCheckOpenssl)->Unit(benchmark::kMicrosecond);

void OcspGenerateKit(benchmark::State& state) {
  const ChainMaterial& m = chainMaterial();
  KitChain k(true, false);
  std::unique_ptr<NTXASNx509Certificate> issuer(decoded<NTXASNx509Certificate>(m.inter));
  NTXASNPrivateKeyInfo info(NTXASN_SENSITIVE);
  NTXASNUtility::setDEREncoding(view(m.interKeyP8), info);
  const NTXKRYKey key = NTXKRYUtility::convertPrivateKey(info);
  NTXASNAlgorithmID alg;
  // The 7 is the number of arcs in the object identifier for SHA-256 with RSA,
  // 1.2.840.113549.1.1.11.
  alg.algorithm.set_value(NTXASNOID::VALUE_SHA256WithRSASignature, 7);
  std::unique_ptr<NTXASNCRLContainer> crls(new NTXASNCRLContainer(NTXOWNERSHIP_OWNER));
  crls->push_back(decoded<NTXASNCertificateList>(m.crl));
  const NTXBuffer request(m.request.data(), m.request.size());
  const NTXKRYAlgorithmFactory* f = &NTXKRYUtility::getDefaultNonFIPSAlgorithmFactory();
  NTXValidator* v = k.manager->list->set[0];
  // A fresh response object per request, so its CA map is built each time too.
  for (auto _ : state) {
    NTXASNOcspResponse responder;
    // A response that only reports an error status carries no response bytes, so their presence is
    // required in addition to a zero return.
    if (responder.generate(request, *issuer, key, alg, *issuer, alg, v, f, crls.get()) != 0 ||
        !responder.responseBytes.is_present())
      state.SkipWithError("generate");
  }
}

void OcspGenerateOpenssl(benchmark::State& state) {
  const ChainMaterial& m = chainMaterial();
  X509* inter = x509Of(m.inter);
  const unsigned char* p = reinterpret_cast<const unsigned char*>(m.crl.data());
  X509_CRL* crl = d2i_X509_CRL(nullptr, &p, static_cast<long>(m.crl.size()));
  const unsigned char* q = reinterpret_cast<const unsigned char*>(m.request.data());
  OCSP_REQUEST* req = d2i_OCSP_REQUEST(nullptr, &q, static_cast<long>(m.request.size()));
  // Reads the PEM key from the directory that chainMaterial left in place; deleting that directory
  // earlier would break this benchmark.
  FILE* kf = std::fopen((m.dir + "/int.key").c_str(), "r");
  EVP_PKEY* key = PEM_read_PrivateKey(kf, nullptr, nullptr, nullptr);
  std::fclose(kf);
  for (auto _ : state) {
    OCSP_BASICRESP* basic = OCSP_BASICRESP_new();
    // Both the identifier and the serial taken from it belong to req, so neither is freed here.
    OCSP_CERTID* id = OCSP_onereq_get0_id(OCSP_request_onereq_get0(req, 0));
    ASN1_INTEGER* serial = nullptr;
    OCSP_id_get0_info(nullptr, nullptr, nullptr, &serial, id);
    if (X509_CRL_verify(crl, X509_get0_pubkey(inter)) != 1) state.SkipWithError("openssl: CRL signature");
    X509_REVOKED* entry = nullptr;
    // Only a return of 1 means revoked; 0 is not found and 2 marks an entry with reason
    // removeFromCRL. For serial 0x100 the result is 0, so the answer given is good.
    const int revoked = X509_CRL_get0_by_serial(crl, &entry, serial) == 1;
    ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
    // The status call copies the times it is given, so now is still freed below and the CRL keeps
    // its own dates. The casts only satisfy the parameter types.
    if (!OCSP_basic_add1_status(basic, id, revoked ? V_OCSP_CERTSTATUS_REVOKED : V_OCSP_CERTSTATUS_GOOD, 0,
                                revoked ? const_cast<ASN1_TIME*>(X509_REVOKED_get0_revocationDate(entry)) : nullptr, now,
                                const_cast<ASN1_TIME*>(X509_CRL_get0_nextUpdate(crl))) ||
        !OCSP_basic_sign(basic, inter, key, EVP_sha256(), nullptr, 0))
      state.SkipWithError("openssl: sign");
    // The basic response is encoded into the new object, not handed over, so both are freed
    // separately.
    OCSP_RESPONSE* resp = OCSP_response_create(OCSP_RESPONSE_STATUS_SUCCESSFUL, basic);
    unsigned char* out = nullptr;
    benchmark::DoNotOptimize(i2d_OCSP_RESPONSE(resp, &out));
    OPENSSL_free(out);
    OCSP_RESPONSE_free(resp);
    ASN1_TIME_free(now);
    OCSP_BASICRESP_free(basic);
  }
  EVP_PKEY_free(key);
  OCSP_REQUEST_free(req);
  X509_CRL_free(crl);
  X509_free(inter);
}
BENCHMARK(OcspGenerateKit)->Unit(benchmark::kMicrosecond);
BENCHMARK(OcspGenerateOpenssl)->Unit(benchmark::kMicrosecond);
}  // namespace
namespace {
// Where a chain validation's time goes: one certificate signature check through the
// crypto layer (the provider plug-in) against X509_verify with the issuer's key.
void CertSignatureKit(benchmark::State& state) {
  const ChainMaterial& m = chainMaterial();
  // Both certificates are decoded before the loop, so only the signature check through the chosen
  // factory is timed.
  std::unique_ptr<NTXASNx509Certificate> leaf(decoded<NTXASNx509Certificate>(m.leaf));
  std::unique_ptr<NTXASNx509Certificate> inter(decoded<NTXASNx509Certificate>(m.inter));
  const NTXKRYAlgorithmFactory* f = &NTXKRYUtility::getDefaultNonFIPSAlgorithmFactory();
  for (auto _ : state)
    if (!NTXKRYUtility::isSignedBy(*leaf, *inter, f)) state.SkipWithError("not signed");
}

void CertSignatureOpenssl(benchmark::State& state) {
  const ChainMaterial& m = chainMaterial();
  X509* leaf = x509Of(m.leaf);
  X509* inter = x509Of(m.inter);
  // The key belongs to inter, so it is not freed and inter must outlive the loop.
  EVP_PKEY* key = X509_get0_pubkey(inter);
  for (auto _ : state)
    if (X509_verify(leaf, key) != 1) state.SkipWithError("openssl: not signed");
  X509_free(inter);
  X509_free(leaf);
}
BENCHMARK(CertSignatureKit)->Unit(benchmark::kMicrosecond);
BENCHMARK(CertSignatureOpenssl)->Unit(benchmark::kMicrosecond);
}  // namespace
