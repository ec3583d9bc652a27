// Objects the zorc tests store at the stand-in through the client's own verbs: one
// backup version (or with a description one archive copy) in a transaction of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "common/com/sess.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackins.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/ut/base/byteorder.h"
#include "tests/common/cu/attrblock.h"

namespace zorctest {

// One object of file space fs (id fsId): a directory, or a file of size bytes whose
// stored data is one byte; class mc; an archive copy when descr is given.
inline void StoreObject(Sess_o* s, const char* fs, uint32_t fsId, const char* hl, const char* ll, bool dir,
                        uint64_t size, uint32_t mc = 1, char* descr = nullptr) {
  fileSpec_t* f = fmNewFileSpec(fs, hl, ll);
  fmSetfsID(f, fsId);
  f->bIsFSCaseSensitive = 1;
  attrblock::Hdr h = attrblock::hdr(11, 9, 0, 0);
  h.sizeHi = static_cast<uint32_t>(size >> 32);
  h.sizeLo = static_cast<uint32_t>(size);
  h.type = dir ? 0x0242 : 0x0241;
  attrblock::Bytes block = attrblock::newBlock(h);
  ASSERT_EQ(cuBeginTxn(s), 0);
  if (descr)
    ASSERT_EQ(cuArchIns(s, f, 1, 1, 2, nullptr, descr, block.data(), static_cast<uint32_t>(block.size()), 1, 1), 0);
  else
    ASSERT_EQ(cuBackIns(s, f, dir ? 2 : 1, mc, 2 * mc - 1, nullptr, block.data(), static_cast<uint32_t>(block.size()),
                        1, 1),
              0);
  if (!dir) {
    unsigned char* v = s->sessGetBufferP();
    memset(v, 0, 13);
    v[2] = 0x08;
    v[3] = 0xA5;
    SetFour(v + 4, 0x100);
    v[12] = 'x';
    SetFour(v + 8, 13);
    ASSERT_EQ(s->sessSendVerb(v), 0);
  }
  uint8_t vote = 1;
  uint16_t reason = 0;
  ASSERT_EQ(cuEndTxn(s, &vote, &reason), 0);
  ASSERT_EQ(vote, 1) << reason;
  fmDeleteFileSpec(f);
}

}  // namespace zorctest
