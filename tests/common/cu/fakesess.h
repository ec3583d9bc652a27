// A session that only answers the attributes the field helpers read.
#pragma once

#include <cstdint>
#include <map>

#include "common/com/sess.h"

class FakeSess : public Sess_o {
 public:
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  uint8_t sessGetUint8(int a) override { return u8[a]; }
  bool sessGetBool(int a) override { return b[a]; }
  std::map<int, uint8_t> u8{{22, 2}};
  std::map<int, bool> b;
};
