// Feeds arbitrary server answers to the readers of the option set, the node query, the
// pending schedule, the schedule list, the deduplication parameters, the statistics and
// the scheduler's prompt.  The first input byte chooses the reader (modulo 7); the rest
// is a sequence of verbs, each cut at the bytes that arrived and its length field set to
// what it holds (as the session's receive guarantees).  The readers must end (every walk
// is bounded), and every text they deliver is terminated inside its buffer.
#include <cstdint>
#include <cstring>
#include <deque>
#include <vector>

#include "common/com/commglobal.h"
#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/cu/cuclinfo.h"
#include "common/cu/frame/cuverb.h"
#include "common/opt/srv/optsrvopt.h"
#include "common/opt/optstore.h"
#include "common/sch/cusched.h"
#include "common/ut/base/byteorder.h"

namespace {

using Bytes = std::vector<unsigned char>;

class FuzzSess : public SessionObject {
 public:
  explicit FuzzSess(clientOptions* o) : SessionObject(o, 0) { sessSetState(sSignedOn); }
  ~FuzzSess() override { sessSetState(sUninit); }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  int sessSendVerb(unsigned char*) override { return 0; }
  int sessFlushVerb() override { return 0; }
  int sessRecvVerb(unsigned char** v) override {
    if (verbs.empty()) return -50;
    cur_ = verbs.front();
    verbs.pop_front();
    *v = cur_.data();
    return 0;
  }
  std::deque<Bytes> verbs;

 private:
  Bytes buf_ = Bytes(8192, 0);
  Bytes cur_;
};

void split(const uint8_t* p, size_t n, std::deque<Bytes>* out) {
  while (n >= 4) {
    // The session never hands over an extended verb shorter than its header.
    if (p[2] == 8 && n < 12) break;
    size_t len;
    bool ext = p[2] == 8;
    if (ext) len = GetFour(p + 8);
    else len = GetTwo(p);
    size_t hdr = ext ? 12 : 4;
    if (len < hdr || len > n) len = n;
    Bytes v(p, p + len);
    if (ext) SetFour(v.data() + 8, static_cast<uint32_t>(len));
    else SetTwo(v.data(), static_cast<unsigned short>(len > 0xFFFF ? 0xFFFF : len));
    v[3] = 0xA5;
    out->push_back(v);
    p += len;
    n -= len;
  }
}

bool terminated(const char* s, size_t size) { return memchr(s, 0, size) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static bool init = (sessGlobalInit(), true);
  (void)init;
  static clientOptions* store = new clientOptions();
  FuzzSess s(store);
  s.sessSetString(SESS_ATTR_NODENAME, "NODE1");
  split(data + 1, size - 1, &s.verbs);
  switch (data[0] % 7) {
    case 0:
      (void)optSendQuery(&s);
      break;
    case 1: {
      for (int i = 0; i < 64; i++) {
        char name[65], platform[17], domain[31];
        memset(name, 0x5A, sizeof name);
        memset(platform, 0x5A, sizeof platform);
        memset(domain, 0x5A, sizeof domain);
        unsigned char type;
        unsigned a, b;
        int locked;
        if (cuGetQryNodesResp(&s, name, &type, platform, domain, &a, &b, &locked) != 0) break;
        if (!terminated(name, sizeof name) || !terminated(platform, sizeof platform) ||
            !terminated(domain, sizeof domain) || (locked != 0 && locked != 1))
          __builtin_trap();
      }
      break;
    }
    case 2: {
      ScheduledCmd cmd;
      int rc = RecvSchedResp(&s, &cmd);
      if ((rc == 0 || rc == 302) &&
          (!terminated(cmd.scheduleName, sizeof cmd.scheduleName) || !terminated(cmd.options, sizeof cmd.options) ||
           !terminated(cmd.objects, sizeof cmd.objects) || !terminated(cmd.actionName, sizeof cmd.actionName)))
        __builtin_trap();
      break;
    }
    case 3:
      for (int i = 0; i < 64; i++) {
        ScheduleEntry e;
        if (cuReceiveScheds(&s, &e) != 0) break;
        if (!terminated(e.scheduleName, sizeof e.scheduleName) || !terminated(e.description, sizeof e.description) ||
            !terminated(e.options, sizeof e.options) || !terminated(e.objects, sizeof e.objects) ||
            e.action > SCH_MAX_ACTION)
          __builtin_trap();
      }
      break;
    case 4:
      (void)cuGetDedupParmsQryResp(&s);
      break;
    case 5: {
      unsigned long a, b, c, d;
      (void)cuGetStatsRespVerb(&s, &a, &b, &c, &d);
      break;
    }
    default:
      if (!s.verbs.empty()) {
        Bytes v = s.verbs.front();
        v.resize(v.size() + 8, 0);
        int rc = cuProcessSchedPing(&s, reinterpret_cast<CSSchedPingVerb*>(v.data()));
        if (rc != 0 && rc != 307) __builtin_trap();
      }
      break;
  }
  return 0;
}
