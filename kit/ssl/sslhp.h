// SSL version 2: records (2- and 3-byte headers, MD5 MAC, block padding) and the
// handshake of both sides, over the handle's socket wrappers.  Results are 0 or a
// positive count on success and the engine's negative codes on failure.
#pragma once

#include <cstdint>

#include "kit/ssl/sslmd.h"

struct SSLHandle;
struct CipherSpec;

// SSLv2 cipher kinds.
enum : uint32_t {
  SSL_CK_RC4_128_WITH_MD5 = 0x010080,
  SSL_CK_RC4_128_EXPORT40_WITH_MD5 = 0x020080,
  SSL_CK_RC2_128_CBC_WITH_MD5 = 0x030080,
  SSL_CK_RC2_128_CBC_EXPORT40_WITH_MD5 = 0x040080,
  SSL_CK_DES_64_CBC_WITH_MD5 = 0x060040,
  SSL_CK_DES_192_EDE3_CBC_WITH_MD5 = 0x0700C0,
};

// SSLv2 message types.
enum : int {
  SSL2_MT_ERROR = 0,
  SSL2_MT_CLIENT_HELLO = 1,
  SSL2_MT_CLIENT_MASTER_KEY = 2,
  SSL2_MT_CLIENT_FINISHED = 3,
  SSL2_MT_SERVER_HELLO = 4,
  SSL2_MT_SERVER_VERIFY = 5,
  SSL2_MT_SERVER_FINISHED = 6,
  SSL2_MT_REQUEST_CERTIFICATE = 7,
  SSL2_MT_CLIENT_CERTIFICATE = 8,
};

// Most data bytes one SSLv2 record carries.
constexpr int SSL2_MAX_RECORD_DATA = 16359;

// The params of a kind (the six kinds), else SSL_STATUS_UNKNOWN with *params untouched.
int SelectV2CipherSpec(int kind, CipherSpec* params);

// MD5(secret || data || low 32 bits of the counter, big-endian) into out; the counter
// then advances.
int SSLV2CalcMAC(const SSLHandle* handle, const SSLBytes& secret, uint64_t& counter, unsigned char out[16],
                 const void* data, int length);

// One record into the message buffer, as received (no decryption): its length, 0 when
// the peer closed, SSL_STATUS_WOULD_BLOCK, SSL_ERR_UNSUPPORTED for a security escape,
// SSL_ERR_IO otherwise.
int SSLV2_ReadRecord(SSLHandle* handle);
// One record decrypted and checked: the data length (cursor at the data), or the
// record layer's code (SSL_ERR_BAD_MESSAGE short, SSL_ERR_BAD_MAC bad MAC).  While the
// handshake runs, a 3-byte clear ERROR message is delivered unchecked.
int SSLV2_ReadMessage(SSLHandle* handle);
// Application data: bytes copied, 0 for an empty record or a closed peer, or a failure.
int SSLV2_Read(SSLHandle* handle, void* buffer, int bufferSize);
// Data in protected records of at most SSL2_MAX_RECORD_DATA bytes: n or a failure.
int SSL_Write(SSLHandle* handle, const void* data, unsigned length);
// One whole clear record (its header included): 0, or SSL_ERR_IO when it did not all go.
int SendClearMsg(SSLHandle* handle, const void* record, int length);
// The ERROR message with code, in clear or protected.
int SendError(SSLHandle* handle, int code, bool encrypted);
// The SSLv2-format record whose 2-byte header the record layer holds, into the
// handshake message: its length, SSL_STATUS_INVALID_V2_HEADER for a header that is not of that form,
// SSL_ERR_HANDSHAKE_FAILED for a body shorter than 3 bytes, or the socket wrappers' result.
int ReadV2Msg(SSLHandle* handle);

// The read and write cipher records and MAC secrets from the session's master key and
// key argument, the challenge and the connection id of the pending kind: 0 or
// SSL_ERR_HANDSHAKE_FAILED.
int ProduceKeys(SSLHandle* handle);

// The encrypted handshake messages: CLIENT-FINISHED (the connection id),
// SERVER-VERIFY (the challenge), REQUEST-CERTIFICATE (authentication type 1 and a
// fresh 16-byte challenge kept in the handle), SERVER-FINISHED (the session id).
// The record writer's result.
int SendClientFinished(SSLHandle* handle);
int SendServerVerify(SSLHandle* handle);
int SendRequestCertificate(SSLHandle* handle);
int SendServerFinished(SSLHandle* handle);

// Handshakes: 0 when complete, else a negative code.  The CLIENT-HELLO or the
// SERVER-HELLO just read is the handle's handshake message.
int V2ClientHandshake(SSLHandle* handle);
int V2ServerHandshake(SSLHandle* handle, bool clientAuthRequested);
