// The log of one failed operation: its message, through the verb layer's event call.
#pragma once

#include <cstdint>

class Sess_o;

class ZccRCLog {
 public:
  // flags are the event call's destination flags (1 trace, 2 console, 4 error log,
  // 8 server event, 16 cached in the session); name, part2 and part3 are the message's
  // inserts (an object's file space, path and name); sess may be null.
  static void kivo(Sess_o* sess, uint8_t flags, uint32_t msgNum, int32_t rc, const char* name,
                   const char* part2, const char* part3, int32_t cacheFlag);
};
