// A real session object whose verb traffic is a script: every verb sent is kept, every
// receive takes the next answer of the script (or fails with endRc when none is left).
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "common/com/sessattr.h"
#include "common/com/sessfuncs.h"
#include "common/com/wire/sharedvals.h"
#include "common/cu/frame/cuverb.h"
#include "verb_rows.h"

class ScriptSess : public SessionObject {
 public:
  explicit ScriptSess(clientOptions* o) : SessionObject(o, 1), buf_(VB_BUFFER_SIZE), recv_(VB_BUFFER_SIZE) {}
  unsigned char* sessGetBufferP() override { return noBuffer ? nullptr : buf_.data(); }
  int sessSendVerb(unsigned char* v) override {
    sent.emplace_back(v, v + GetVerbLen(v));
    return sendRc;
  }
  int sessRecvVerb(unsigned char** v) override {
    if (answers.empty()) return endRc;
    Bytes a = answers.front();
    answers.pop_front();
    memcpy(recv_.data(), a.data(), a.size());
    *v = recv_.data();
    return 0;
  }
  // Sets the server's feature map to the given bits.
  void serverBits(std::initializer_list<int> bits) {
    unsigned char map[SESS_FUNCMAP_LEN] = {};
    for (int b : bits) map[b / 8] |= static_cast<unsigned char>(0x80 >> (b % 8));
    sessCopyFuncMap(map);
  }
  bool noBuffer = false;
  int sendRc = 0;
  int endRc = -50;
  std::vector<Bytes> sent;
  std::deque<Bytes> answers;

 private:
  Bytes buf_, recv_;
};

inline Bytes endTxnVerb(unsigned char vote, unsigned char reason) { return {0, 6, 0x13, 0xA5, vote, reason}; }
