// The read side's buffer as the record layer reports it: its size, the plain text left at
// the cursor, and whether a handshake record holds more than the message delivered.
#include <gtest/gtest.h>

#include <cstddef>

#include "kit/ssl/sslhandle.h"

namespace {

TEST(SSLReadBuffer, SizeRemainderAndPendingFollowTheCursor) {
  struct Case {
    const char* what;
    uint8_t type;
    std::size_t size, offset;
    int32_t left;
    bool pending;
  };
  const Case cases[] = {
      {"empty buffer", 22, 0, 0, 0, false},
      {"handshake record, nothing consumed", 22, 40, 0, 40, true},
      {"handshake record, one message of two delivered", 22, 40, 12, 28, true},
      {"handshake record, all consumed", 22, 40, 40, 0, false},
      {"cursor past the end counts as nothing left", 22, 40, 41, 0, false},
      {"application data left is not a pending handshake message", 23, 40, 10, 30, false},
      {"alert body", 21, 2, 0, 2, false},
  };
  for (const Case& k : cases) {
    SSLHandle h;
    h.recordType = k.type;
    h.messageBuffer.assign(k.size, 0x5a);
    h.messageOffset = k.offset;
    EXPECT_EQ(h.messageBufferSize(), static_cast<int32_t>(k.size)) << k.what;
    EXPECT_EQ(h.handshakeMessageLength(), k.left) << k.what;
    EXPECT_EQ(h.messagePending(), k.pending) << k.what;
  }
}

}  // namespace
