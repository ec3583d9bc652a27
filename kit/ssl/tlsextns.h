// Hello extension types and the extension helpers the hello messages use.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kit/ssl/sslmd.h"

struct SSLHandle;

enum : uint32_t {
  SSL_EXT_SERVER_NAME = 0,
  SSL_EXT_MAX_FRAGMENT_LENGTH = 1,
  SSL_EXT_STATUS_REQUEST = 5,
  SSL_EXT_ELLIPTIC_CURVES = 10,
  SSL_EXT_EC_POINT_FORMATS = 11,
  SSL_EXT_SIGNATURE_ALGORITHMS = 13,
  SSL_EXT_EXTENDED_MASTER_SECRET = 23,
  SSL_EXT_SESSION_TICKET = 35,
  SSL_EXT_EXTENDED_RANDOM = 100,
  SSL_EXT_RENEGOTIATION_INFO = 0xFF01,
};

// One extension of a hello's block: its type and its whole bytes (type, length, body).
struct SSLExtension {
  uint32_t type;
  SSLBytes bytes;
};
typedef std::vector<SSLExtension> SSLExtensionList;

// Named curves.
enum : int32_t { SSL_CURVE_P256 = 23, SSL_CURVE_P384 = 24, SSL_CURVE_P521 = 25 };

bool ssl_isSupportedCurve(int32_t curve);
// The environment's signature-algorithm list as (hash, signature) pairs (may be empty).
void ssl_localSigAlgs(SSLHandle* handle, std::vector<std::pair<int32_t, int32_t>>& out);
// The ServerHello's extension block (without its outer length).
SSLBytes ssl_serverReplyExtensions(SSLHandle* handle);
// Server: the client's status requests, once the session is chosen (a resumed session
// answers none and does not look at them).
void ssl_takeStatusRequests(SSLHandle* handle);
