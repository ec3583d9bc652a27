// A protocol handle over a fresh environment and no socket, as the engine's message
// tests drive it: reads give nothing, what it writes is kept (sslBareWritten()).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <vector>

#include "kit/ssl/ntxssl.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslciphersuite.h"
#include "kit/ssl/sslhandle.h"
#include "kit/ssl/sslsession.h"
#include "kit/ssl/sslv3.h"

inline std::vector<unsigned char>& sslBareWritten() {
  static std::vector<unsigned char> written;
  return written;
}

// The protocol mask of one SSLv3/TLS version.
inline int sslMaskOfMinor(int minor) {
  return minor == 3 ? SSL_PROTOCOL_TLSV12 : minor == 2 ? SSL_PROTOCOL_TLSV11 : minor == 1 ? SSL_PROTOCOL_TLSV10 : SSL_PROTOCOL_SSLV3;
}

struct SslBareHandle {
  ntx_handle envHandle = nullptr;
  SSLEnvironmentHandle* env = nullptr;
  void* raw = nullptr;
  SSLConnectionHandle* c = nullptr;
  SSLHandle* h = nullptr;

  // Its protocol manager made for mask; the written bytes start empty.
  SslBareHandle(bool server, int mask) {
    sslBareWritten().clear();
    EXPECT_EQ(ntx_environment_open(&envHandle), 0);
    env = static_cast<SSLEnvironmentHandle*>(envHandle);
    raw = std::calloc(1, sizeof(SSLConnectionHandle));
    c = new (raw) SSLConnectionHandle;
    c->environment = env;
    c->block.io.readCallback = &noRead;
    c->block.io.writeCallback = &keepWrite;
    c->block.cipherSuite = env->block.cipherSuite->duplicate();
    h = new SSLHandle;
    c->protocolHandle = h;
    h->connection = c;
    h->cipherSuite = c->block.cipherSuite;
    h->enabledProtocols = mask;
    h->isServer = server;
    h->session = new NtxSSLSession(server, NTXBuffer("0123456789abcdef", 16));
    h->protocolManager = SSLProtocolManager::create(h);
  }
  // The version a peer's hello of 3.minor chooses.
  void choose(int minor) {
    unsigned char v[2] = {3, static_cast<unsigned char>(minor)};
    h->protocolManager->setProtocol(v);
  }
  ~SslBareHandle() {
    delete h;
    delete c->block.cipherSuite;
    c->~SSLConnectionHandle();
    std::free(raw);
    ntx_environment_close(&envHandle);
  }
  SslBareHandle(const SslBareHandle&) = delete;
  SslBareHandle& operator=(const SslBareHandle&) = delete;

  SSLV3Protocol* p() const { return h->protocolManager->getProtocol(); }
  // The description of the last fatal alert written, or -1.
  static int lastAlert() {
    const std::vector<unsigned char>& w = sslBareWritten();
    if (w.size() < 7) return -1;
    const unsigned char* a = w.data() + w.size() - 7;
    if (a[0] != 21 || a[3] != 0 || a[4] != 2 || a[5] != 2) return -1;
    return a[6];
  }

 private:
  static int noRead(int, void*, int, void*) { return 0; }
  static int keepWrite(int, const void* buffer, int size, void*) {
    const unsigned char* b = static_cast<const unsigned char*>(buffer);
    sslBareWritten().insert(sslBareWritten().end(), b, b + size);
    return size;
  }
};
