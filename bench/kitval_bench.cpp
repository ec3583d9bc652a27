// The kit's validation helpers against baselines doing the same work in the same run:
// - the LRU cache against a std::unordered_map plus std::list LRU under one mutex,
//   the same capacity and the same entry copies in and out, at 1,000 and 100,000
//   requested entries, with 90 % hits and with half the operations inserting new
//   keys, on one thread and on eight threads sharing one cache;
// - a 200 KB GET from a loopback server thread through the CRL client (Content-Length,
//   and chunked in 1 KiB chunks) against a plain recv loop into a vector from the same
//   server (the raw bytes, chunk lines included);
// - decoding and re-encoding an openssl OCSP response (the basic response decoded
//   too) against d2i_OCSP_RESPONSE, OCSP_response_get1_basic and i2d_OCSP_RESPONSE.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <openssl/ocsp.h>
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

#include "kit/core/http/ntxhttpcrlclient.h"
#include "kit/core/val/ntxlrucache.h"
#include "kit/core/val/ntxocsp.h"
#include "zorbench.h"

namespace {
struct Entry {
  Entry(int k = 0) : key(k) { std::fill(payload, payload + sizeof payload, static_cast<char>(k)); }
  unsigned long Hash() const { return static_cast<unsigned long>(key) * 2654435761UL; }
  bool Compare(const Entry& o) const { return key == o.key; }
  bool Valid() const { return true; }
  int key;
  char payload[48];
};

// The baseline: capacity entries, LRU order in a list, an index by key, one mutex.
class MapLru {
 public:
  explicit MapLru(size_t capacity) : d_capacity(capacity) { d_index.reserve(capacity * 2); }
  bool Find(Entry& e) {
    std::lock_guard<std::mutex> lock(d_mutex);
    auto it = d_index.find(e.key);
    if (it == d_index.end()) return false;
    d_order.splice(d_order.begin(), d_order, it->second);
    e = *it->second;
    return true;
  }
  bool Insert(const Entry& e) {
    std::lock_guard<std::mutex> lock(d_mutex);
    if (d_index.count(e.key)) return false;
    if (d_order.size() == d_capacity) {
      d_index.erase(d_order.back().key);
      d_order.pop_back();
    }
    d_order.push_front(e);
    d_index[e.key] = d_order.begin();
    return true;
  }

 private:
  std::mutex d_mutex;
  size_t d_capacity;
  std::list<Entry> d_order;
  std::unordered_map<int, std::list<Entry>::iterator> d_index;
};

// Capacity of the kit cache for a requested size: the greatest power of two.
size_t capacityOf(unsigned long requested) {
  size_t p = 1;
  while (p * 2 <= requested) p *= 2;
  return p;
}

template <class Cache>
Cache& sharedCache(unsigned long requested);
template <>
NTXTLRUCache<Entry>& sharedCache(unsigned long requested) {
  static NTXTLRUCache<Entry> small(1000, 16, 2), large(100000, 16, 2);
  return requested == 1000 ? small : large;
}
template <>
MapLru& sharedCache(unsigned long requested) {
  static MapLru small(capacityOf(1000)), large(capacityOf(100000));
  return requested == 1000 ? small : large;
}

bool findIn(NTXTLRUCache<Entry>& c, Entry& e) { return c.Find(e, true); }
bool findIn(MapLru& c, Entry& e) { return c.Find(e); }

// Range 0: requested size; range 1: percent of operations that are lookups of keys
// within the capacity (90) or inserts of fresh keys (50 lookups, 50 inserts).
template <class Cache>
void lruMix(benchmark::State& state) {
  const unsigned long requested = static_cast<unsigned long>(state.range(0));
  const bool hits = state.range(1) == 90;
  Cache& cache = sharedCache<Cache>(requested);
  const int capacity = static_cast<int>(capacityOf(requested));
  std::mt19937 rng(static_cast<unsigned>(state.thread_index() + 1));
  static std::atomic<int> fresh(1 << 24);  // keys never inserted before
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const unsigned r = rng();
      if (hits) {
        // 90 % of the keys drawn fit the capacity; the rest are misses that insert.
        Entry e(static_cast<int>(r % static_cast<unsigned>(capacity * 10 / 9 / 2)));
        if (!findIn(cache, e)) cache.Insert(e);
      } else if (r & 1) {
        Entry e(static_cast<int>(r % static_cast<unsigned>(capacity)));
        benchmark::DoNotOptimize(findIn(cache, e));
      } else {
        cache.Insert(Entry(fresh.fetch_add(1, std::memory_order_relaxed)));
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}

void LruKit(benchmark::State& state) { lruMix<NTXTLRUCache<Entry>>(state); }
void LruMapBaseline(benchmark::State& state) { lruMix<MapLru>(state); }
#define LRU_ARGS ->Args({1000, 90})->Args({1000, 50})->Args({100000, 90})->Args({100000, 50})->Threads(1)->Threads(8)->UseRealTime()
BENCHMARK(LruKit) LRU_ARGS;
BENCHMARK(LruMapBaseline) LRU_ARGS;

// A loopback server thread: every connection reads the request head and gets the
// reply (the chunked one or the Content-Length one by the request's path), then close.
class BodyServer {
 public:
  BodyServer() {
    std::string body(200 * 1024, 'c');
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
    d_length = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    d_chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (size_t i = 0; i < body.size(); i += 1024) d_chunked += "400\r\n" + body.substr(i, 1024) + "\r\n";
    d_chunked += "0\r\n\r\n";
    d_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(d_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(d_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(d_fd, 64) != 0)
      throw std::runtime_error("listen");
    socklen_t len = sizeof a;
    ::getsockname(d_fd, reinterpret_cast<sockaddr*>(&a), &len);
    d_port = ntohs(a.sin_port);
    d_thread = std::thread([this] {
      for (;;) {
        const int c = ::accept4(d_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::string head;
        char buf[2048];
        while (head.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          head.append(buf, static_cast<size_t>(n));
        }
        const std::string& reply = head.find("/chunked") != std::string::npos ? d_chunked : d_length;
        size_t off = 0;
        while (off < reply.size()) {
          const ssize_t n = ::send(c, reply.data() + off, reply.size() - off, MSG_NOSIGNAL);
          if (n <= 0) break;
          off += static_cast<size_t>(n);
        }
        ::close(c);
      }
    });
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
  const std::string url =
      "http://127.0.0.1:" + std::to_string(server().port()) + (state.range(0) ? "/chunked" : "/length");
  NTXHttpCRLClient client(1 << 20, 30);
  const NTXBuffer target(url.data(), url.size());
  for (auto _ : state) {
    NTXBuffer body;
    if (client.getHttpResponse(target, NTXBuffer(), body, false) != 0 || body.getLength() != 200 * 1024)
      state.SkipWithError("GET failed");
    benchmark::DoNotOptimize(body.getValue());
  }
  state.SetBytesProcessed(state.iterations() * 200 * 1024);
}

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
  state.SetBytesProcessed(state.iterations() * 200 * 1024);
}
BENCHMARK(HttpGetKit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(HttpGetRecvBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An openssl response to three certificates, made once.
const std::string& ocspResponse() {
  static const std::string der = [] {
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
    resp.responseBytes.inner.response.get_value(octets, n);
    NTXASNOcspBasicResponse basic;
    NTXASNCBuffer b(octets, n);
    if (basic.read(b) != 0) state.SkipWithError("basic");
    NTXASNBuffer out;
    if (resp.write(out) != 0 || out.get_length() != der.size()) state.SkipWithError("encode");
    benchmark::DoNotOptimize(out.get_storage());
  }
}

void OcspDecodeEncodeOpenssl(benchmark::State& state) {
  const std::string& der = ocspResponse();
  for (auto _ : state) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    OCSP_RESPONSE* resp = d2i_OCSP_RESPONSE(nullptr, &p, static_cast<long>(der.size()));
    OCSP_BASICRESP* basic = resp ? OCSP_response_get1_basic(resp) : nullptr;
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
