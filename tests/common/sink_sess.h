// A session that takes every verb and sends nothing: the sending code runs in-process
// as on a signed-on session (every server feature offered), and the sink counts what it
// was given.  For tests and benchmarks of the send path without a server.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/frame/cuverb.h"

namespace sinktest {

class SinkSess : public Sess_o {
 public:
  // largeBuffers: the session speaks the extended verbs; options: what sessGetOptions
  // answers (null: the thread's options).
  explicit SinkSess(bool largeBuffers = true, clientOptions* options = nullptr)
      : large_(largeBuffers), options_(options), buf_(largeBuffers ? VB_MAX_LEN_LARGE : VB_MAX_LEN) {}

  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  bool sessGetBool(int attribute) override { return attribute == SESS_ATTR_LARGE_BUFFERS && large_; }
  bool sessTestFuncMap(int feature) override { return lacking.count(feature) == 0; }
  clientOptions* sessGetOptions() override { return options_; }
  unsigned char* sessGetBufferP() override { return buf_.data(); }
  void sessRetBuffer(unsigned char*) override {}
  int sessSendVerb(unsigned char* verb) override {
    const unsigned code = GetVerbCode(verb);
    const unsigned len = GetVerbLen(verb);
    verbs[code]++;
    bytes[code] += len;
    return 0;
  }
  int sessFlushVerb() override { return 0; }

  std::set<int> lacking;               // server features not offered
  std::map<unsigned, uint64_t> verbs;  // verbs taken, by verb code
  std::map<unsigned, uint64_t> bytes;  // their lengths, headers included, by verb code

 private:
  bool large_;
  clientOptions* options_;
  std::vector<unsigned char> buf_;
};

}  // namespace sinktest
