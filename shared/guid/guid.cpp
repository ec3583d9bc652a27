// GUID generator and utility functions.
#include "shared/guid/guid.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "shared/guid/guidmd5.h"

namespace {

constexpr uint64_t kGregorianOffset = 0x01B21DD213814000ull;  // 1582-10-15 to 1970-01-01
constexpr uint16_t kMaxAdjust = 0x7FFF;

// Each part of the generator's state under a mutex of its own.
std::mutex initMutex, createMutex, randomMutex, nodeMutex;

bool initialised = false;
uint64_t lastTime = 0;   // the clock at the last creation
uint64_t lastStamp = 0;  // the last stamp given out under the current clock sequence
uint16_t clockSeq = 0;
uint16_t timeAdjust = 0;

struct RandomState {
  uint32_t m, ia, ib, irand;
} rnd;

int (*clockFn)(struct timeval*) = nullptr;

bool haveNode = false;
unsigned char savedNode[6];

uint64_t currentTime() {
  struct timeval tv;
  int rc = clockFn ? clockFn(&tv) : gettimeofday(&tv, nullptr);
  if (rc != 0) {
    perror("uuid__get_os_time");
    exit(-1);
  }
  return static_cast<uint64_t>(tv.tv_sec) * 10000000ull + static_cast<uint64_t>(tv.tv_usec) * 10ull +
         kGregorianOffset;
}

void true_random_init() {
  std::lock_guard<std::mutex> g(randomMutex);
  uint64_t t = currentTime();
  uint32_t mix = static_cast<uint16_t>(t) ^ static_cast<uint16_t>(t >> 16) ^
                 static_cast<uint16_t>(t >> 32) ^ static_cast<uint16_t>(t >> 48);
  rnd.m = 971;
  rnd.ia = 11113;
  rnd.ib = 104322;
  rnd.irand = 4181 + static_cast<uint32_t>(getpid()) + mix;
}

uint16_t true_random() {
  std::lock_guard<std::mutex> g(randomMutex);
  rnd.m += 7;
  rnd.ia += 1907;
  rnd.ib += 73939;
  if (rnd.m >= 9973) rnd.m -= 9871;
  if (rnd.ia >= 99991) rnd.ia -= 89989;
  if (rnd.ib >= 224729) rnd.ib -= 96233;
  rnd.irand = rnd.irand * rnd.m + rnd.ia + rnd.ib;
  return static_cast<uint16_t>((rnd.irand % 0x4000) ^ (rnd.irand >> 16));
}

void initOnce() {
  std::lock_guard<std::mutex> g(initMutex);
  if (initialised) return;
  true_random_init();
  std::lock_guard<std::mutex> c(createMutex);
  lastTime = currentTime();
  lastStamp = lastTime;  // a creation in the same tick already takes adjustment 1
  clockSeq = true_random();
  timeAdjust = 0;
  initialised = true;
}

// Called with the creation mutex held.
void new_clock_seq() {
  if (clockSeq == 0) clockSeq = true_random();
  clockSeq = (clockSeq + 1) & 0x3FFF;
  if (clockSeq == 0) clockSeq = 1;
}

// The node number of the host: the first interface that is up, is no loopback and has
// an IPv4 address gives its address (network order) then 0xAA 0x77.  Interfaces are
// listed through getifaddrs (this host has no UDP device to ask).
uint32_t dce_get_802_addr(unsigned char node[6]) {
  struct ifaddrs* list = nullptr;
  int rc;
  do {
    rc = getifaddrs(&list);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return guid_s_no_address;
  uint32_t status = guid_s_no_address;
  for (struct ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const auto* in = reinterpret_cast<const struct sockaddr_in*>(i->ifa_addr);
    memcpy(node, &in->sin_addr.s_addr, 4);
    node[4] = 0xAA;
    node[5] = 0x77;
    status = guid_s_ok;
    break;
  }
  freeifaddrs(list);
  return status;
}

// The node number, found once and kept for the life of the process.
uint32_t guid_get_address(unsigned char node[6]) {
  std::lock_guard<std::mutex> g(nodeMutex);
  if (!haveNode) {
    uint32_t status = dce_get_802_addr(savedNode);
    if (status != guid_s_ok) return status;
    haveNode = true;
  }
  memcpy(node, savedNode, 6);
  return guid_s_ok;
}

bool invalid(const guid_t* g) { return (g->clock_seq_hi_and_reserved & 0xE0) == 0xE0; }

void setStatus(uint32_t* status, uint32_t value) {
  if (status != nullptr) *status = value;
}

const guid_t kNil{};

int compareFields(const guid_t* a, const guid_t* b) {
#define CMP(f) \
  if (a->f != b->f) return a->f < b->f ? -1 : 1;
  CMP(time_low)
  CMP(time_mid)
  CMP(time_hi_and_version)
  CMP(clock_seq_hi_and_reserved)
  CMP(clock_seq_low)
#undef CMP
  for (int i = 0; i < 6; ++i)
    if (a->node[i] != b->node[i]) return a->node[i] < b->node[i] ? -1 : 1;
  return 0;
}

void putBE32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}
void putBE16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v >> 8);
  p[1] = static_cast<unsigned char>(v);
}

// n hexadecimal digits at p into *out; false on any other character.
bool hexField(const char* p, int n, uint32_t* out) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) {
    char c = p[i];
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *out = v;
  return true;
}

// Reads a text laid out as `layout`: 'x' a hexadecimal digit, '|' the end of one
// digit run where no separator follows, anything else itself.
// The digit runs are stored in order in fields; returns the number of runs read.
int scanLayout(const char* text, const char* layout, uint32_t* fields) {
  int count = 0;
  const char* p = text;
  for (const char* l = layout; *l != '\0';) {
    if (*l == 'x') {
      int n = 0;
      while (l[n] == 'x') ++n;
      if (!hexField(p, n, &fields[count])) return count;
      ++count;
      p += n;
      l += n;
    } else if (*l == '|') {
      ++l;
    } else {
      if (*p != *l) return count;
      ++p;
      ++l;
    }
  }
  return count;
}

}  // namespace

void guid_create(guid_t* guid, uint32_t* status) {
  initOnce();
  unsigned char node[6];
  uint32_t st = guid_get_address(node);
  if (st != guid_s_ok) {
    setStatus(status, st);
    return;
  }
  uint64_t stamp;
  uint16_t seq;
  {
    std::lock_guard<std::mutex> g(createMutex);
    // A stamp is the clock plus an adjustment that keeps it above every stamp given
    // out before under this clock sequence: several GUIDs in one tick push the stamps
    // past the clock, and the next tick goes on from there instead of from the clock.
    // (The clock moves in microseconds, ten stamps: an adjustment reset to 0 at the
    // next tick would give out again the stamps of a tick that made more than ten.)
    uint64_t now;
    for (;;) {
      now = currentTime();
      if (now < lastTime) {  // the clock went back: a new clock sequence starts afresh
        new_clock_seq();
        stamp = now;
        break;
      }
      stamp = now > lastStamp ? now : lastStamp + 1;
      if (stamp - now <= kMaxAdjust) break;
      // As many GUIDs as the adjustment allows: wait for the clock to move.
    }
    timeAdjust = static_cast<uint16_t>(stamp - now);
    lastTime = now;
    lastStamp = stamp;
    seq = clockSeq;
  }
  guid->time_low = static_cast<uint32_t>(stamp);
  guid->time_mid = static_cast<uint16_t>(stamp >> 32);
  guid->time_hi_and_version = static_cast<uint16_t>(((stamp >> 48) & 0x0FFF) | (1u << 12));
  guid->clock_seq_hi_and_reserved = static_cast<uint8_t>(((seq >> 8) & 0x3F) | 0x80);
  guid->clock_seq_low = static_cast<uint8_t>(seq);
  memcpy(guid->node, node, 6);
  setStatus(status, guid_s_ok);
}

void guid_create_nil(guid_t* guid, uint32_t* status) {
  initOnce();
  memset(guid, 0, sizeof *guid);
  setStatus(status, guid_s_ok);
}

void guid_create_from_name(const guid_t* nameSpace, const void* name, int nameLength, guid_t* guid,
                           uint32_t* status) {
  unsigned char ns[16];
  putBE32(ns, nameSpace->time_low);
  putBE16(ns + 4, nameSpace->time_mid);
  putBE16(ns + 6, nameSpace->time_hi_and_version);
  ns[8] = nameSpace->clock_seq_hi_and_reserved;
  ns[9] = nameSpace->clock_seq_low;
  memcpy(ns + 10, nameSpace->node, 6);
  GuidMd5 ctx;
  guidMd5Init(&ctx);
  guidMd5Update(&ctx, ns, sizeof ns);
  if (name != nullptr && nameLength > 0) guidMd5Update(&ctx, name, static_cast<size_t>(nameLength));
  unsigned char d[16];
  guidMd5Final(&ctx, d);
  guid->time_low = (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3];
  guid->time_mid = static_cast<uint16_t>((d[4] << 8) | d[5]);
  guid->time_hi_and_version = static_cast<uint16_t>((((d[6] << 8) | d[7]) & 0x0FFF) | (3u << 12));
  guid->clock_seq_hi_and_reserved = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
  guid->clock_seq_low = d[9];
  memcpy(guid->node, d + 10, 6);
  setStatus(status, guid_s_ok);
}

void guid_to_string(const guid_t* guid, char** text, uint32_t* status) {
  initOnce();
  setStatus(status, guid_s_ok);
  if (text == nullptr) return;
  if (invalid(guid)) {
    setStatus(status, guid_s_bad_version);
    return;
  }
  char* out = static_cast<char*>(malloc(37));
  if (out == nullptr) {
    setStatus(status, guid_s_no_memory);
    return;
  }
  snprintf(out, 37, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", guid->time_low, guid->time_mid,
           guid->time_hi_and_version, guid->clock_seq_hi_and_reserved, guid->clock_seq_low,
           guid->node[0], guid->node[1], guid->node[2], guid->node[3], guid->node[4], guid->node[5]);
  *text = out;
}

void guid_from_string(const char* text, guid_t* guid, uint32_t* status) {
  initOnce();
  if (text == nullptr || *text == '\0') {
    memset(guid, 0, sizeof *guid);
    setStatus(status, guid_s_ok);
    return;
  }
  if (strlen(text) != 36) {
    setStatus(status, guid_s_invalid_string);
    return;
  }
  uint32_t f[11];
  guid_t g{};
  const uint32_t* bytes;  // the fields of the last eight bytes
  if (text[8] == '-') {
    if (scanLayout(text, "xxxxxxxx-xxxx-xxxx-xx|xx-xx|xx|xx|xx|xx|xx", f) != 11) {
      setStatus(status, guid_s_invalid_string);
      return;
    }
    g.time_low = f[0];
    g.time_mid = static_cast<uint16_t>(f[1]);
    g.time_hi_and_version = static_cast<uint16_t>(f[2]);
    bytes = f + 3;
  } else {
    if (scanLayout(text, "xxxxxxxx|xxxx.xx.xx.xx.xx.xx.xx.xx.xx", f) != 10) {
      setStatus(status, guid_s_invalid_string);
      return;
    }
    g.time_low = f[0];
    g.time_mid = static_cast<uint16_t>(f[1]);
    g.time_hi_and_version = 0;
    bytes = f + 2;
  }
  g.clock_seq_hi_and_reserved = static_cast<uint8_t>(bytes[0]);
  g.clock_seq_low = static_cast<uint8_t>(bytes[1]);
  for (int i = 0; i < 6; ++i) g.node[i] = static_cast<uint8_t>(bytes[2 + i]);
  if (invalid(&g)) {
    setStatus(status, guid_s_bad_version);
    return;
  }
  *guid = g;
  setStatus(status, guid_s_ok);
}

int guid_equal(const guid_t* a, const guid_t* b, uint32_t* status) {
  initOnce();
  if (invalid(a) || invalid(b)) {
    setStatus(status, guid_s_bad_version);
    return 0;
  }
  setStatus(status, guid_s_ok);
  return compareFields(a, b) == 0 ? 1 : 0;
}

int guid_is_nil(const guid_t* guid, uint32_t* status) {
  initOnce();
  if (invalid(guid)) {
    setStatus(status, guid_s_bad_version);
    return 0;
  }
  setStatus(status, guid_s_ok);
  return memcmp(guid, &kNil, sizeof kNil) == 0 ? 1 : 0;
}

int guid_compare(const guid_t* a, const guid_t* b, uint32_t* status) {
  initOnce();
  if ((a != nullptr && invalid(a)) || (b != nullptr && invalid(b))) {
    setStatus(status, guid_s_bad_version);
    return 0;
  }
  setStatus(status, guid_s_ok);
  if (a == nullptr && b == nullptr) return 0;
  if (a == nullptr) return compareFields(b, &kNil) == 0 ? 0 : -1;
  if (b == nullptr) return compareFields(a, &kNil) == 0 ? 0 : 1;
  return compareFields(a, b);
}

uint16_t guid_hash(const guid_t* guid, uint32_t* status) {
  initOnce();
  if (invalid(guid)) {
    setStatus(status, guid_s_bad_version);
    return 0;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(guid);
  int16_t c0 = 0, c1 = 0;
  for (int i = 0; i < 16; ++i) {
    c0 = static_cast<int16_t>(c0 + p[i]);
    c1 = static_cast<int16_t>(c1 + c0);
  }
  int x = -c1 % 255;
  if (x < 0) x += 255;
  int y = (c1 - c0) % 255;
  if (y < 0) y += 255;
  setStatus(status, guid_s_ok);
  return static_cast<uint16_t>(y * 256 + x);
}

void guidSetClock(int (*clock)(struct timeval* tv)) { clockFn = clock; }

void guidSetNode(const unsigned char* node) {
  std::lock_guard<std::mutex> g(nodeMutex);
  haveNode = node != nullptr;
  if (node != nullptr) memcpy(savedNode, node, 6);
}

void guidResetGenerator() {
  std::lock_guard<std::mutex> g(initMutex);
  initialised = false;
}
