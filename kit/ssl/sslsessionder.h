// The DER form of a session record that the application's session-cache callbacks
// store and hand back:
//
//   SessionRecord ::= SEQUENCE {
//     version              INTEGER (1),
//     isServer             BOOLEAN,
//     versionMajor         INTEGER (2 | 3),
//     versionMinor         INTEGER (0..3),
//     sessionId            OCTET STRING (SIZE (1..32)),
//     masterSecret         OCTET STRING (SIZE (0..48)),
//     keyArgument          OCTET STRING (SIZE (0..8)),
//     peerId               OCTET STRING (SIZE (0..16)),
//     peerCertificate      OCTET STRING (SIZE (0..65536)),
//     cipherSpec           OCTET STRING (SIZE (3)),
//     expiryTime           INTEGER (0..2^63-1),
//     maxFragmentLength    INTEGER (512 | 1024 | 2048 | 4096 | 16384),
//     serverName           OCTET STRING (SIZE (0..255)),
//     serverNameCritical   BOOLEAN,
//     extendedRandomLength INTEGER (0..65535),
//     extendedRandomCritical BOOLEAN,
//     statusRequested      BOOLEAN,
//     signatureAlgorithms  OCTET STRING (SIZE (0..512)),
//     compressionMethod    INTEGER (0 | 1) }
//
// Strict DER: definite minimal lengths, minimal INTEGERs, BOOLEAN 0x00 or 0xFF, no
// bytes after the SEQUENCE.
#pragma once

#include "kit/core/runtime/ntxbuffer.h"
#include "kit/ssl/sslsession.h"

// The record's DER bytes (sensitive: they hold the master secret).
NTXBuffer ssl_encodeSessionRecord(const NtxSSLSession& session);
// A record rebuilt from DER bytes (newSession false, a fresh serial number and the
// hash of its key), or null when the bytes are not a record of the form above.
NtxSSLSession* ssl_decodeSessionRecord(const unsigned char* der, unsigned long length);
