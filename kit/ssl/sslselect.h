// Cipher-suite offers and choices of a connection.  The server's preference order
// wins: the first suite of the connection's own list that the peer also offers.
#pragma once

#include <cstdint>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/ssl/sslhandle.h"

// True when an elliptic-curve suite is in an enabled version's list.
bool ssl_GetHaveECCCipherSuite(const SSLHandle* handle);
// The enabled SSLv3/TLS suites as a ClientHello's two-byte list: the lists of the
// enabled versions from TLS 1.2 down, each suite once, in list order.
NTXBuffer ssl_GetV3CipherSuite(const SSLHandle* handle);
// The same suites in the three-byte form of an SSLv2-format ClientHello (0, high, low).
NTXBuffer ssl_GetV3CipherSuiteInV2(const SSLHandle* handle);
// The chosen suite (its two-byte value) from a two-byte list, or -1.  With a
// negotiated version the choice is from that version's list, else from the offer.
int ssl_SelectV3Cipher(const SSLHandle* handle, const NTXASNCBuffer& list);
// The same from a three-byte SSLv2-format list (entries with a first byte 0).
int ssl_SelectV3CipherFromV2(const SSLHandle* handle, const NTXASNCBuffer& list);
// The chosen SSLv2 kind (24 bits) from a three-byte list of kinds, or -1.
int ssl_SelectV2Cipher(const SSLHandle* handle, const NTXASNCBuffer& list);
