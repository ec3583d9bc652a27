// The read's query (a null buffer): the decrypted application bytes the handle holds,
// or after the handshake a whole record read ahead.
#include <gtest/gtest.h>

#include <cstring>

#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslhandle.h"
#include "ssl_bare_handle.h"

namespace {

TEST(SSLReadQuery, CountsOnlyDecryptedApplicationBytes) {
  struct Case {
    const char* what;
    uint8_t recordType;
    bool complete, headerValid, readAhead;
    int held, want;
  };
  const Case cases[] = {
      {"application record before the handshake ended", 23, false, false, false, 5, 5},
      {"application record after the handshake", 23, true, false, false, 5, 5},
      {"a header read, its body not yet opened", 23, true, true, false, 5, 0},
      {"handshake record during the handshake", 22, false, false, false, 5, 0},
      // A record read ahead counts, so that a caller polling the socket does not wait.
      {"a whole record read ahead, nothing decrypted", 22, true, false, true, 0, 40},
      {"a record read ahead during the handshake", 22, false, false, true, 0, 0},
  };
  for (const Case& k : cases) {
    SslBareHandle b(false, SSL_PROTOCOL_TLSV12);
    std::memcpy(b.c->tag, ssl_connectionTag(), 6);
    b.env->state = 1;
    b.h->recordType = k.recordType;
    b.h->handshakeComplete = k.complete;
    b.h->recordHeaderValid = k.headerValid;
    b.h->messageBuffer.assign(static_cast<std::size_t>(k.held), 'a');
    b.h->bufferedBytes = k.held;
    // A record of 40 body bytes (MAC and padding among them) waiting to be opened.
    if (k.readAhead) {
      b.h->inputBuffer = {23, 3, 3, 0, 40};
      b.h->inputBuffer.resize(45, 0x5a);
    }
    int amount = -1;
    EXPECT_EQ(ntx_secure_soc_read(b.c, nullptr, 0, &amount), 0) << k.what;
    EXPECT_EQ(amount, k.want) << k.what;
    b.env->state = 0;
  }
}

}  // namespace
