// The SSLv3/TLS record layer: reading headers and records (decryption, MAC and
// padding checks, the length caps), delivering handshake messages and application
// data; writing protected, fragmented and padded records.
#include <cstring>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/kry/ntxkryalgorithm.h"
#include "kit/core/kry/ntxkryfactory.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxtrace.h"
#include "kit/ssl/sslapi.h"
#include "kit/ssl/sslcms.h"
#include "kit/ssl/sslcontext.h"
#include "kit/ssl/sslerror.h"
#include "kit/ssl/sslframe.h"
#include "kit/ssl/sslv3.h"

int ssl_fill(SSLHandle* hd, std::size_t n);

namespace {

void randomBytes(SSLHandle* hd, unsigned char* out, std::size_t n) { RNG_ProtectedGenRanBytes(hd->context, out, n); }

// The peer closed after part of a record: the rest never comes, so the connection
// ends here (a later read must not wait for the record again).
int closedInsideRecord(SSLHandle* hd) {
  ssl_trace(SSL_TRACE_ERROR, "peer closed the connection inside a record");
  hd->peerClosed = true;
  return SSL_ERR_CLOSED;
}

// The states in which held application data is the next thing to read.
bool carriesData(const SSLHandle* hd) {
  return hd->state == SSL_STATE_CONNECT || hd->state == SSL_STATE_CONNECTED_NEGOTIATE ||
         hd->state == SSL_STATE_CONNECTED_FINISHED_PENDING || hd->state == SSL_STATE_CONNECTED_CCS_PENDING;
}

}  // namespace

// The next record header: its body length, SSL_ERR_BAD_MESSAGE before a version is
// negotiated for a record whose major version is not 3 (an SSLv2-format record among
// them), SSL_ERR_RECORD_VERSION_MISMATCH once one is for a record of another version,
// SSL_ERR_CLOSED when the peer closed before or inside the header,
// SSL_STATUS_WOULD_BLOCK, or SSL_ERR_IO for any other failure of the read.  The content
// type is the receiver's to check.  An empty record of a type other than application
// data is refused with unexpected_message.
int SSLV3Protocol::GetV3Header() {
  SSL_SENTRY("SSLV3Protocol::GetV3Header");
  SSLHandle* hd = d_handle;
  const int rc = ssl_fill(hd, 5);
  if (rc == 0 && !hd->inputBuffer.empty()) {
    ssl_trace(SSL_TRACE_ERROR, "Number of bytes read did not match size of expected header");
    return closedInsideRecord(hd);
  }
  if (rc == 0) return SSL_ERR_CLOSED;
  if (rc == SSL_STATUS_WOULD_BLOCK) return rc;
  if (rc < 0) {
    ssl_trace(SSL_TRACE_ERROR, "Number of bytes read did not match size of expected header");
    return SSL_ERR_IO;
  }
  const unsigned char* p = hd->inputBuffer.data();
  ssl_tracef(SSL_TRACE_INFO, "Header Data Read: %02x%02x%02x%02x%02x", p[0], p[1], p[2], p[3], p[4]);
  const bool negotiated = hd->versionMajor == 3;
  // Before the version is known an SSLv2-format record is told by its top bit too: a
  // 2-byte header whose length's low byte is 3 would otherwise be read as a record.
  if (!negotiated && (p[1] != 3 || (p[0] & 0x80) != 0)) return SSL_ERR_BAD_MESSAGE;
  hd->recordType = p[0];
  hd->recordMajor = p[1];
  hd->recordMinor = p[2];
  hd->recordLength = (p[3] << 8) | p[4];  // its 16 bits are the only bound
  hd->recordHeaderValid = true;
  // Once a version is negotiated every record carries it; the caller is told, no alert
  // goes.  The header stays unaccepted: a retry would otherwise take the body of a
  // record that failed the check.
  if (negotiated && (hd->recordMajor != hd->versionMajor || hd->recordMinor != hd->versionMinor)) {
    hd->recordHeaderValid = false;
    ssl_trace(SSL_TRACE_ERROR, "message protocol version mismatch");
    return SSL_ERR_RECORD_VERSION_MISMATCH;
  }
  // RFC 5246 6.2.1: handshake, alert and ChangeCipherSpec records are never empty; read
  // as a body of no bytes, such a record would pass for the peer closing.
  if (hd->recordLength == 0 && hd->recordType != SSL_CT_APPLICATION)
    refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "empty record of a type that is never empty");
  return hd->recordLength;
}

SSLNextRecord SSLV3Protocol::NextRecord() {
  SSL_SENTRY("SSLV3Protocol::NextRecord");
  SSLHandle* hd = d_handle;
  const int type = hd->recordType;
  if (hd->messagePending() || (type == SSL_CT_APPLICATION && hd->handshakeMessageLength() > 0 && carriesData(hd)))
    return {SSLNextRecord::HELD, type, hd->handshakeMessageLength(), 0};
  if (hd->recordHeaderValid) return {SSLNextRecord::RECORD, type, hd->recordLength, 0};
  const int len = GetV3Header();
  if (len == SSL_ERR_BAD_MESSAGE) return {SSLNextRecord::FOREIGN, 0, 0, 0};
  if (len < 0 || !hd->recordHeaderValid) return {SSLNextRecord::END, 0, 0, len};
  return {len == 0 ? SSLNextRecord::EMPTY : SSLNextRecord::RECORD, hd->recordType, len, 0};
}

namespace {

// The environment's settings of the handle's connection (none for a bare handle).
const SSLEnvironmentHandle* environmentOf(const SSLHandle* hd) {
  return hd && hd->connection ? hd->connection->environment : nullptr;
}

// Whether the read suite's bulk cipher is kind: it decides the limits of both directions.
bool readBulkIs(const SSLHandle* hd, SSLBulk kind) { return ssl_specBulk(hd->readCipherSpec) == kind; }

}  // namespace

// The spec when it protects records (a MAC or a cipher), else null: the null suite's
// records go as plain text.
static const CipherSpec* inForce(const CipherSpec& spec) {
  return spec.Cipher_Alg != 0 || spec.MAC_Alg != 0 ? &spec : nullptr;
}

// A wrap to zero ends the connection; with the RC4 restriction on, so does a record
// count beyond 2^26 under an RC4 read suite.
void IncrementSequenceNumber(SSLHandle* hd, uint64_t& sequence) {
  if (++sequence == 0) throw NTXSSLException(NTX_SRC, __LINE__, SSL_ERR_SEQUENCE_EXHAUSTED, "Sequence number exhaustion.");
  const SSLEnvironmentHandle* env = environmentOf(hd);
  if (env && env->rc4Restriction && readBulkIs(hd, SSLBulk::RC4) && sequence > (uint64_t{1} << 26))
    throw NTXSSLException(NTX_SRC, __LINE__, SSL_ERR_CIPHER_LIMIT_REACHED, "RC4 exhaustion.");
}

// With the triple-DES restriction on and a triple-DES read suite, the record that brings
// a direction to 2^35 bytes of cipher text ends the connection.
void CountCipherBytes(SSLHandle* hd, bool writeDirection, uint64_t count) {
  uint64_t& total = writeDirection ? hd->writeByteCount : hd->readByteCount;
  total += count;
  const SSLEnvironmentHandle* env = environmentOf(hd);
  if (env && env->tdeaRestriction && readBulkIs(hd, SSLBulk::DES3_CBC) && total >= (uint64_t{8} << 32))
    throw NTXSSLException(NTX_SRC, __LINE__, SSL_ERR_CIPHER_LIMIT_REACHED, "TDEA exhaustion.");
}

void SSLV3Protocol::GetReadBuf(std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::GetReadBuf");
  SSLHandle* hd = d_handle;
  if (hd->messageBuffer.size() < length) hd->messageBuffer.resize(length);
  hd->messageOffset = 0;
}

namespace {

// A record whose plain text is empty: not a failure, the caller reads the next one.
int emptyPlainText() {
  ssl_trace(SSL_TRACE_INFO, "Application data length = 0!!");
  return SSL_ERR_EMPTY_RECORD;
}

}  // namespace

// The comparison mask: every constant-time comparison's result is ANDed with it before
// it is tested.  A variable, so that the compiler cannot fold the tests into branches
// on the data.
unsigned char ssl_comparisonMask = 0xFF;

int SSLV3Protocol::ReadCompressedMsg_AEADCipher(const unsigned char* body, std::size_t n, SSLBytes& plain) {
  SSL_SENTRY("SSLV3Protocol::ReadCompressedMsg_AEADCipher");
  SSLHandle* hd = d_handle;
  if (n < 8 + 16) refuse(SSL_ALERT_BAD_RECORD_MAC, SSL_STATUS_BAD_MAC, "record too short for its protection");
  try {
    const NTXBuffer opened = hd->readCipher->Decrypt(NTXASNCBuffer(body, static_cast<unsigned>(n)));
    plain.assign(opened.getValue(), opened.getValue() + opened.getLength());
  } catch (const NTXSSLException&) {
    throw;  // the sequence number ran out
  } catch (const NTXException&) {
    refuse(SSL_ALERT_BAD_RECORD_MAC, SSL_STATUS_BAD_MAC, "bad record MAC");
  }
  return plain.empty() ? emptyPlainText() : static_cast<int>(plain.size());
}

namespace {

// Branch-free masks over words: all ones when the condition holds, else zero (the
// values compared stay far below the top bit).
std::size_t ctMsbMask(std::size_t x) { return std::size_t{0} - (x >> (sizeof(std::size_t) * 8 - 1)); }
std::size_t ctLtMask(std::size_t a, std::size_t b) { return ctMsbMask(a ^ ((a ^ b) | ((a - b) ^ a))); }
std::size_t ctEqMask(std::size_t a, std::size_t b) {
  const std::size_t x = a ^ b;
  return ctMsbMask(~x & (x - 1));
}

// Zero bytes hashed to even out the MAC's work.
const unsigned char kEvenOut[1024] = {};

// The handle's timing digest, made for the read MAC algorithm on first use; null when
// none can be made.
NTXKRYDigestAlgorithm* timingDigestOf(SSLHandle* hd, SSLHash kind) {
  if (hd->timingDigest) return hd->timingDigest.get();
  const NTXKRYAlgorithmFactory& f = hd->context ? *hd->context->provider() : NTXKRYUtility::getDefaultAlgorithmFactory();
  NTXKRYDigestAlgorithm* d = nullptr;
  try {
    switch (kind) {
      case SSLHash::MD5: d = f.make_MD5_DigestAlgorithm(); break;
      case SSLHash::SHA1: d = f.make_SHA1_DigestAlgorithm(); break;
      case SSLHash::SHA256: d = f.make_SHA256_DigestAlgorithm(); break;
      case SSLHash::SHA384: d = f.make_SHA384_DigestAlgorithm(); break;
      default: break;
    }
  } catch (const NTXException&) {
    d = nullptr;
  }
  hd->timingDigest.reset(d);
  return d;
}

}  // namespace

// A CBC record: decrypted, then padding and MAC checked in the same time whatever the
// padding says (the constant-time form of RFC 5246 6.2.3.2's implementation note).
// The padding is read over a window of fixed size with masks; bad padding takes no
// bytes off and the MAC is checked anyway; the received MAC is copied out of every
// place it could start; the MAC's digest work is made up to that of the longest
// record the padding allows by hashing zero bytes; and every padding or MAC failure
// gives the same alert.
int SSLV3Protocol::ReadCompressedMsg_BlockCipher(const unsigned char* body, std::size_t n, SSLBytes& dec) {
  SSL_SENTRY("SSLV3Protocol::ReadCompressedMsg_BlockCipher");
  SSLHandle* hd = d_handle;
  const CipherSpec* s = inForce(hd->readCipherSpec);
  const std::size_t macLength = ssl_hashLength(ssl_specMac(*s));
  const std::size_t block = ssl_blockLength(ssl_specBulk(*s));
  const bool explicitIV = hd->versionMinor >= 2;
  const std::size_t least = (explicitIV ? block : 0) + ((macLength + 1 + block - 1) / block) * block;
  // The record length is public: its faults are told apart, before anything is decrypted.
  if (n % block != 0) {
    ssl_trace(SSL_TRACE_ERROR, "bad data block length");
    return SSL_ERR_BAD_MESSAGE;
  }
  if (n < least) {
    ssl_trace(SSL_TRACE_ERROR, "bad min data length");
    return SSL_ERR_BAD_MESSAGE;
  }
  NTXKRYDigestAlgorithm* timing = timingDigestOf(hd, ssl_specMac(*s));
  if (!timing) {
    ssl_trace(SSL_TRACE_ERROR, "unable to make hash context");
    return SSL_STATUS_INTERNAL;
  }
  timing->digestDataInit();
  // With an explicit IV the first block only chains into the rest: decrypted
  // apart and dropped, so the record is not moved down a block.
  const std::size_t skip = explicitIV ? block : 0;
  if (explicitIV) {
    NTXBuffer first = hd->readCipher->Decrypt(NTXASNCBuffer(body, static_cast<unsigned>(block)));
    first.setSensitiveData();
  }
  {
    NTXBuffer opened = hd->readCipher->Decrypt(NTXASNCBuffer(body + skip, static_cast<unsigned>(n - skip)));
    opened.setSensitiveData();
    dec.assign(opened.getValue(), opened.getValue() + opened.getLength());
  }
  // The record length, the MAC length and the block are public; everything the
  // padding byte decides is kept in masks.
  const std::size_t length = dec.size();  // at least macLength + 1
  const std::size_t padByte = dec[length - 1];
  const std::size_t fits = ~ctLtMask(length, padByte + 1 + macLength);
  std::size_t good = fits;
  // Every padding byte holds the padding length: the last 256 bytes (or the whole
  // record) are visited, those that are not padding masked out.
  std::size_t padBytesOk = ~std::size_t{0};
  const std::size_t window = length < 256 ? length : 256;
  for (std::size_t i = 1; i <= window; ++i) {
    const std::size_t isPad = ~ctLtMask(padByte + 1, i);
    padBytesOk &= ~(isPad & ~ctEqMask(dec[length - i], padByte));
  }
  // TLS padding is always checked whole (the lax check lets a padding oracle through),
  // so the strict setting for TLS has nothing left to switch; SSLv3 follows its own.
  const bool strict = hd->versionMinor > 0 || (hd->connection && hd->connection->environment->strictPadSsl);
  if (strict) good &= padBytesOk;
  else good &= ~ctLtMask(block, padByte + 1);  // SSLv3: padding never longer than a block
  // Bad padding takes nothing off: the MAC is then checked over the most data.
  const std::size_t padTotal = good & (padByte + 1);
  const std::size_t dataLength = length - macLength - padTotal;
  std::size_t macOk = ~std::size_t{0};
  if (macLength) {
    // The received MAC from every place it may start (256 padding bytes at most).
    const std::size_t last = length - macLength;
    const std::size_t first = last > 256 ? last - 256 : 0;
    unsigned char received[64] = {};
    for (std::size_t at = first; at <= last; ++at) {
      const unsigned char here = static_cast<unsigned char>(ctEqMask(at, dataLength));
      for (std::size_t j = 0; j < macLength; ++j) received[j] |= static_cast<unsigned char>(dec[at + j] & here);
    }
    SSLBytes mac = CalcMAC(false, hd->recordType, dec.data(), dataLength);
    // The digest's work made up to that over the longest data: what the data was
    // short of, plus one call more, as zero bytes through the same digest.
    const std::size_t head = MD_MacHeadLength(ssl_specMac(*s), hd->versionMinor > 0);
    const std::size_t missing =
        MD_CompressionCalls(ssl_specMac(*s), head + last) - MD_CompressionCalls(ssl_specMac(*s), head + dataLength);
    timing->digestDataUpdate(NTXASNCBuffer(kEvenOut, static_cast<unsigned>(MD_LengthOfCalls(ssl_specMac(*s), missing + 1))));
    const unsigned char differs = CT_MemDiffers(mac.data(), received, macLength) & ssl_comparisonMask;
    macOk = std::size_t{0} - static_cast<std::size_t>(1 & ~differs);
    good &= macOk;
    ssl_wipe(mac);
    explicit_bzero(received, sizeof received);
  }
  // Which check failed is read only now, once all the work is done.
  const bool padFits = fits != 0, padMatches = padBytesOk != 0, macMatches = macOk != 0;
  if (!padFits) return badRecordMac(macMatches ? "Padding Verify Failed M" : "Padding Verify Failed L");
  if (!padMatches) ssl_trace(SSL_TRACE_ERROR, strict ? "Padding Verify Failed X" : "Padding Verify Failed x");
  if (!padMatches && strict) return badRecordMac(macMatches ? "Padding Verify Failed B" : "Padding Verify Failed A");
  if (!macMatches) return badRecordMac("Padding Verify Failed M");
  if (good == 0) return badRecordMac("bad record MAC");
  ssl_trace(SSL_TRACE_ERROR, padByte != 0 ? "Optimisation Defeat A" : "Optimisation Defeat B");
  ssl_trace(SSL_TRACE_ERROR, padMatches ? "Optimisation Defeat D" : "Optimisation Defeat C");
  dec.resize(dataLength);
  return dataLength == 0 ? emptyPlainText() : static_cast<int>(dataLength);
}

// The MAC or padding did not verify: the peer is told with a fatal bad_record_mac, and
// the connection is over.
int SSLV3Protocol::badRecordMac(const char* text) {
  SSL_SENTRY("SSLV3Protocol::badRecordMac");
  endWithAlert(SSL_ALERT_BAD_RECORD_MAC);
  ssl_trace(SSL_TRACE_ERROR, text);
  return SSL_ERR_BAD_MAC;
}

int SSLV3Protocol::ReadCompressedMsg_StreamCipher(const unsigned char* body, std::size_t n, SSLBytes& dec) {
  SSL_SENTRY("SSLV3Protocol::ReadCompressedMsg_StreamCipher");
  SSLHandle* hd = d_handle;
  const CipherSpec* s = inForce(hd->readCipherSpec);
  const std::size_t macLength = ssl_hashLength(ssl_specMac(*s));
  if (ssl_specBulk(*s) == SSLBulk::NONE || n == 0) {
    dec.assign(body, body + n);
  } else {
    NTXBuffer opened = hd->readCipher->Decrypt(NTXASNCBuffer(body, static_cast<unsigned>(n)));
    opened.setSensitiveData();
    dec.assign(opened.getValue(), opened.getValue() + opened.getLength());
  }
  if (dec.size() < macLength) {
    ssl_trace(SSL_TRACE_ERROR, "bad application data length");
    return SSL_ERR_BAD_MESSAGE;
  }
  const std::size_t dataLength = dec.size() - macLength;
  if (macLength) {
    const SSLBytes mac = CalcMAC(false, hd->recordType, dec.data(), dataLength);
    if ((CT_MemDiffers(mac.data(), dec.data() + dataLength, macLength) & ssl_comparisonMask) != 0)
      return badRecordMac("Mac did not verify");
  }
  dec.resize(dataLength);
  return dataLength == 0 ? emptyPlainText() : static_cast<int>(dataLength);
}

namespace {

// The body of a record read, in hex; application data is never shown.
void traceRead(const SSLHandle* hd, const unsigned char* body, std::size_t n) {
  NTXTrace* t = NTXTrace::s_defaultTracePtr;
  if (hd->recordType == SSL_CT_APPLICATION || !t || !t->isTracing(NTXTRACE_COMP_SSL, SSL_TRACE_INFO)) return;
  static const char kDigits[] = "0123456789abcdef";
  std::string line = "Data Read: ";
  for (std::size_t i = 0; i < n; ++i) {
    line += kDigits[body[i] >> 4];
    line += kDigits[body[i] & 15];
  }
  ssl_trace(SSL_TRACE_INFO, line.c_str());
}

}  // namespace

// Reads the current record's body and removes its protection (decompression is the
// caller's): the plain text's length in messageBuffer, SSL_ERR_EMPTY_RECORD for a
// protected record without plain text, the record's failure, SSL_ERR_CLOSED when the
// peer closed inside the body, or the socket wrappers' negative result.
int SSLV3Protocol::ReadCompressedMsg(int) {
  SSL_SENTRY("SSLV3Protocol::ReadCompressedMsg");
  SSLHandle* hd = d_handle;
  const std::size_t total = 5 + static_cast<std::size_t>(hd->recordLength);
  const int rc = ssl_fill(hd, total);
  if (rc == 0) {
    ssl_trace(SSL_TRACE_ERROR, "Number of bytes read for V3 message was 0");
    return closedInsideRecord(hd);
  }
  if (rc < 0) {
    if (rc != SSL_STATUS_WOULD_BLOCK) ssl_trace(SSL_TRACE_ERROR, "V3 message read was not the expected size");
    return rc;
  }
  const unsigned char* body = hd->inputBuffer.data() + 5;
  const std::size_t n = static_cast<std::size_t>(hd->recordLength);
  traceRead(hd, body, n);
  const CipherSpec* s = inForce(hd->readCipherSpec);
  // The bytes a cipher takes count before it takes them, a record that fails too.
  if (s && ssl_specBulk(*s) != SSLBulk::NONE) CountCipherBytes(hd, false, n);
  // The variants give the plain text's length, SSL_ERR_EMPTY_RECORD for none, or their
  // failure; the record is used up in every case.
  SSLBytes plain;
  int result = static_cast<int>(n);
  if (!s) plain.assign(body, body + n);
  else if (ssl_specBulk(*s) == SSLBulk::AES_GCM) result = ReadCompressedMsg_AEADCipher(body, n, plain);
  else if (ssl_blockLength(ssl_specBulk(*s)) != 0) result = ReadCompressedMsg_BlockCipher(body, n, plain);
  else result = ReadCompressedMsg_StreamCipher(body, n, plain);
  hd->inputBuffer.erase(hd->inputBuffer.begin(), hd->inputBuffer.begin() + static_cast<long>(total));
  hd->recordHeaderValid = false;
  ssl_wipe(hd->messageBuffer);
  if (result < 0) ssl_wipe(plain);
  hd->messageBuffer = std::move(plain);
  hd->messageOffset = 0;
  return result;
}

// ReadCompressedMsg, then the record's decompression and the cap on what it inflates to.
int SSLV3Protocol::readRecordBody() {
  SSL_SENTRY("SSLV3Protocol::readRecordBody");
  SSLHandle* hd = d_handle;
  const int rc = ReadCompressedMsg(hd->recordLength);
  if (rc < 0) return rc;
  if (hd->readCompressionMethod != 0 && hd->readCompressionMethod != 1)
    fail(SSL_ERR_IO, "Error occurred reading handshake message");
  if (hd->readCompressionMethod == 1) {
    SSLBytes plain = inflateRecord(hd->messageBuffer);
    ssl_wipe(hd->messageBuffer);
    hd->messageBuffer = std::move(plain);
    // Only what a record inflates to is bounded here; its body is by its 16-bit length.
    if (hd->messageBuffer.size() > static_cast<std::size_t>(SSL_MAX_PLAINTEXT))
      refuse(SSL_ALERT_RECORD_OVERFLOW, SSL_ERR_BAD_MESSAGE, "record plain text too long");
  }
  return static_cast<int>(hd->messageBuffer.size());
}

// The body of an alert or ChangeCipherSpec record: its plain text in messageBuffer.
int SSLV3Protocol::ReadMsg(int recordLength) {
  SSL_SENTRY("SSLV3Protocol::ReadMsg");
  ssl_tracef(SSL_TRACE_INFO, "ReadMsg trying to read : %d bytes", recordLength);
  return readRecordBody();
}

// Takes handshake bytes into the assembly until it holds totalLength: the rest of
// the current record's plain text first, then further handshake records.  Returns
// totalLength, or the socket's answer (SSL_STATUS_WOULD_BLOCK resumes: the assembly stays in the
// handle); a negative length is SSL_ERR_IO.
int SSLV3Protocol::ReadMoreHskMsg(int totalLength) {
  SSL_SENTRY("SSLV3Protocol::ReadMoreHskMsg");
  SSLHandle* hd = d_handle;
  if (totalLength < 0) return SSL_ERR_IO;
  const std::size_t total = static_cast<std::size_t>(totalLength);
  for (;;) {
    if (hd->handshakeAssembly.size() >= total) return totalLength;
    if (hd->messageOffset < hd->messageBuffer.size()) {
      const std::size_t avail = hd->messageBuffer.size() - hd->messageOffset;
      std::size_t take = total - hd->handshakeAssembly.size();
      if (take > avail) take = avail;
      const unsigned char* p = hd->messageBuffer.data() + hd->messageOffset;
      hd->handshakeAssembly.insert(hd->handshakeAssembly.end(), p, p + take);
      hd->messageOffset += take;
      continue;
    }
    // The message goes on in the next record, which must be a handshake record too (an
    // interleaved alert's bytes would otherwise be taken as handshake content).
    const SSLNextRecord next = NextRecord();
    if (next.kind == SSLNextRecord::END) return next.code == 0 ? SSL_ERR_IO : next.code;
    if (next.kind == SSLNextRecord::FOREIGN) fail(SSL_ERR_BAD_MESSAGE, "handshake message continued in an SSLv2-format record");
    if (next.kind == SSLNextRecord::EMPTY) fail(SSL_ERR_IO, "handshake message continued in an empty record");
    if (next.type != SSL_CT_HANDSHAKE)
      refuse(SSL_ALERT_UNEXPECTED_MESSAGE, SSL_ERR_BAD_MESSAGE, "handshake message continued in a record of another type");
    const int rc = readRecordBody();
    if (rc == SSL_ERR_EMPTY_RECORD) {
      ssl_trace(SSL_TRACE_ERROR, "Length for reading handshake message was negative or zero");
      return SSL_ERR_IO;
    }
    if (rc < 0) return rc;
  }
}

// One whole handshake message into handshakeMessage: its header, then its body.  A
// message longer than the environment's limit that goes on in further records is
// SSL_ERR_IO, with no alert.  A would-block stays itself: as SSL_ERR_IO every
// non-blocking handshake would fail while nothing is wrong.
int SSLV3Protocol::ReadHskMsg(int) {
  SSL_SENTRY("SSLV3Protocol::ReadHskMsg");
  SSLHandle* hd = d_handle;
  // The 4-byte header may itself be split across records: it is joined, never handed
  // on short.
  int rc = ReadMoreHskMsg(4);
  if (rc < 0) return rc;
  const unsigned char* q = hd->handshakeAssembly.data();
  const std::size_t len = std::size_t(q[1]) << 16 | std::size_t(q[2]) << 8 | q[3];
  // A message that goes on in further records is assembled only up to the
  // environment's limit (header included).
  const SSLEnvironmentHandle* env = environmentOf(hd);
  const uint64_t limit = env ? static_cast<uint64_t>(env->maxMessageSize) : SSL_MAX_HANDSHAKE_MESSAGE;
  const std::size_t held = hd->handshakeAssembly.size() + (hd->messageBuffer.size() - hd->messageOffset);
  if (4 + len > held && 4 + len > limit) {
    ssl_trace(SSL_TRACE_ERROR, "Length for reading handshake message was greater than application limit");
    return SSL_ERR_IO;
  }
  rc = ReadMoreHskMsg(static_cast<int>(4 + len));
  if (rc < 0) return rc;
  hd->handshakeMessage = std::move(hd->handshakeAssembly);
  hd->handshakeAssembly.clear();
  return static_cast<int>(hd->handshakeMessage.size());
}

// Application data of the current record into the caller's buffer; the rest stays
// held for the next read.  SSL_ERR_EMPTY_RECORD for an empty record.
int SSLV3Protocol::SSL_Read(void* buffer, int recordLength, int length) {
  SSL_SENTRY("SSLV3Protocol::SSL_Read");
  SSLHandle* hd = d_handle;
  const int pending = static_cast<int>(hd->messageBuffer.size() - hd->messageOffset);
  ssl_tracef(SSL_TRACE_INFO, "blen:rlen:len %d:%d:%d", length, recordLength, pending);
  if (recordLength != pending) ssl_trace(SSL_TRACE_ERROR, "len != blen protocol failed?");
  if (hd->messageOffset >= hd->messageBuffer.size() || hd->recordHeaderValid) {
    const int rc = readRecordBody();
    if (rc < 0) {
      if (rc == SSL_ERR_EMPTY_RECORD) ssl_trace(SSL_TRACE_INFO, "A valid empty Data segment read!!.");
      else if (rc == SSL_STATUS_WOULD_BLOCK) ssl_trace(SSL_TRACE_INFO, "Performing non-blocking read");
      else ssl_trace(SSL_TRACE_ERROR, "Read V3 Message returned negative number of bytes");
      return rc;
    }
    if (rc == 0) {
      if (hd->recordLength != 0 && !inForce(hd->readCipherSpec)) return SSL_ERR_IO;
      ssl_trace(SSL_TRACE_INFO, "Application data length = 0!!");
      ssl_trace(SSL_TRACE_INFO, "A valid empty Data segment read!!.");
      return SSL_ERR_EMPTY_RECORD;
    }
  }
  return deliverApplication(buffer, length);
}

int SSLV3Protocol::deliverApplication(void* buffer, int length) {
  SSL_SENTRY("SSLV3Protocol::deliverApplication");
  SSLHandle* hd = d_handle;
  const std::size_t avail = hd->messageBuffer.size() - hd->messageOffset;
  std::size_t n = static_cast<std::size_t>(length);
  if (n > avail) n = avail;
  if (buffer && n) std::memcpy(buffer, hd->messageBuffer.data() + hd->messageOffset, n);
  hd->messageOffset += n;
  hd->bufferedBytes = static_cast<int>(hd->messageBuffer.size() - hd->messageOffset);
  return static_cast<int>(n);
}

// One record of the type with the write direction's protection, held in the
// pending flight until FlushFlight.
int SSLV3Protocol::SSL_WriteFragment(int type, const unsigned char* data, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::SSL_WriteFragment");
  const int method = d_handle->writeCompressionMethod;
  if (method == 0) return SSL_WriteCompressedFragment(type, data, length);
  if (method != 1) fail(SSL_ERR_IO, "Error occured reading handshake message");
  SSLBytes compressed = deflateRecord(data, length);
  const int rc = SSL_WriteCompressedFragment(type, compressed.data(), compressed.size());
  const int written = static_cast<int>(compressed.size());
  ssl_wipe(compressed);
  if (rc != written) {
    ssl_trace(SSL_TRACE_ERROR, "SSL_WriteCompressedFragment error");
    return rc;
  }
  return static_cast<int>(length);
}

// The padding length of a CBC record of m bytes (IV, data, MAC) before its padding.
// Smart padding makes the protected body a multiple of 256 bytes, maximum padding
// takes the longest padding that keeps the blocks whole; a mode whose length would
// not fit one byte keeps the fewest.  SSLv3 padding is always shorter than a block
// (its peers refuse more), so the modes apply from TLS 1.0 on.
std::size_t writePadding(const SSLHandle* hd, std::size_t m, std::size_t block) {
  std::size_t pad = (block - (m + 1) % block) % block;
  const SSLEnvironmentHandle* env = environmentOf(hd);
  if (!env || hd->versionMinor == 0) return pad;
  if (env->smartPadding) {
    const std::size_t u = block * ((255 - ((m + pad) % 256)) / block) + pad;
    if (u >= 256 || u < block) ssl_trace(SSL_TRACE_INFO, "Soft computation error A - check this");
    else pad = u;
    if ((m + pad + 1) % 256 != 0) ssl_trace(SSL_TRACE_INFO, "Soft computation error C - check this");
  } else if (env->maxPadding) {
    const std::size_t u = 255 - ((255 - pad) % block);
    if (u >= 256 || u < block) ssl_trace(SSL_TRACE_INFO, "Soft computation error B - check this");
    else pad = u;
  }
  return pad;
}

int SSLV3Protocol::SSL_WriteCompressedFragment(int type, const unsigned char* data, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::SSL_WriteCompressedFragment");
  SSLHandle* hd = d_handle;
  const CipherSpec* s = inForce(hd->writeCipherSpec);
  const unsigned char major = hd->versionMajor ? hd->versionMajor : 3;
  // Before a version is chosen: the lowest TLS version enabled.
  const int on = hd->enabledProtocols;
  const unsigned char minor = hd->versionMajor ? hd->versionMinor
                              : on & SSL_PROTOCOL_TLSV10 ? 1
                              : on & SSL_PROTOCOL_TLSV11 ? 2
                              : on & SSL_PROTOCOL_TLSV12 ? 3
                                                         : 0;
  // Header, then the protected body; the record joins the pending flight once whole.
  SSLBytes out;
  const unsigned char header[5] = {static_cast<unsigned char>(type), major, minor, 0, 0};
  out.insert(out.end(), header, header + 5);
  {
    if (!s) {
      out.insert(out.end(), data, data + length);
    } else if (ssl_specBulk(*s) == SSLBulk::AES_GCM) {
      // The context puts the explicit nonce (the sequence number) in front.
      static const unsigned char kNone[1] = {0};
      const NTXBuffer sealed =
          hd->writeCipher->Encrypt(NTXASNCBuffer(length ? data : kNone, static_cast<unsigned>(length)),
                                   static_cast<uint8_t>(type));
      out.insert(out.end(), sealed.getValue(), sealed.getValue() + sealed.getLength());
    } else {
      const SSLBytes mac = ssl_specMac(*s) != SSLHash::NONE ? CalcMAC(true, type, data, length) : SSLBytes();
      const std::size_t block = ssl_blockLength(ssl_specBulk(*s));
      if (ssl_specBulk(*s) == SSLBulk::NONE) {
        out.insert(out.end(), data, data + length);
        out.insert(out.end(), mac.begin(), mac.end());
      } else {
        SSLBytes& plain = hd->writeScratch;
        plain.clear();
        if (block && hd->versionMinor >= 2) {
          plain.resize(block);
          randomBytes(hd, plain.data(), block);
        }
        plain.insert(plain.end(), data, data + length);
        plain.insert(plain.end(), mac.begin(), mac.end());
        if (block) {
          // The fewest padding bytes that make IV, data, MAC, padding and its length
          // byte whole blocks; more by the environment's padding mode.
          const std::size_t pad = writePadding(hd, plain.size(), block);
          plain.insert(plain.end(), pad + 1, static_cast<unsigned char>(pad));
        }
        if (!plain.empty()) {
          const NTXBuffer sealed =
              hd->writeCipher->Encrypt(NTXASNCBuffer(plain.data(), static_cast<unsigned>(plain.size())));
          out.insert(out.end(), sealed.getValue(), sealed.getValue() + sealed.getLength());
        }
        explicit_bzero(plain.data(), plain.size());
      }
    }
  }
  const std::size_t bodyLength = out.size() - 5;
  out[3] = static_cast<unsigned char>(bodyLength >> 8);
  out[4] = static_cast<unsigned char>(bodyLength);
  // A record past a limit is not sent (the MAC and the AEAD context move the sequence
  // number on).
  if (s) CountCipherBytes(hd, true, bodyLength);
  WriteRecord(out.data(), out.size(), type);
  return static_cast<int>(length);
}

int SSLV3Protocol::WriteRecord(const unsigned char* record, std::size_t length, int) {
  SSL_SENTRY("SSLV3Protocol::WriteRecord");
  SSLBytes& flight = d_handle->pendingFlight;
  flight.insert(flight.end(), record, record + length);
  return static_cast<int>(length);
}

// DEFLATE over the direction's one stream, each record flushed to a byte boundary.
SSLBytes SSLV3Protocol::deflateRecord(const unsigned char* data, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::deflateRecord");
  SSLHandle* hd = d_handle;
  try {
    if (!hd->compressor) {
      const NTXKRYAlgorithmFactory& f = hd->context ? *hd->context->provider() : NTXKRYUtility::getDefaultAlgorithmFactory();
      NTXKRYCompressionAlgorithm* c = f.make_deflate_CompressionAlgorithm();
      if (!c) fail(SSL_STATUS_CRYPTO, "Unable to make compression method");
      hd->compressor.reset(c);
      c->compressDataInit();
    }
    const NTXBuffer out = hd->compressor->compressDataUpdate(NTXASNCBuffer(data, length));
    return SSLBytes(out.getValue(), out.getValue() + out.getLength());
  } catch (const NTXSSLException&) {
    throw;
  } catch (const NTXException&) {
    fail(SSL_STATUS_CRYPTO, "Unable to compress a record");
  }
}

SSLBytes SSLV3Protocol::inflateRecord(const SSLBytes& data) {
  SSL_SENTRY("SSLV3Protocol::inflateRecord");
  SSLHandle* hd = d_handle;
  if (!hd->decompressor) {
    const NTXKRYAlgorithmFactory& f = hd->context ? *hd->context->provider() : NTXKRYUtility::getDefaultAlgorithmFactory();
    NTXKRYDecompressionAlgorithm* d = f.make_deflate_DecompressionAlgorithm();
    if (!d) fail(SSL_STATUS_CRYPTO, "Unable to make decompression method");
    hd->decompressor.reset(d);
    d->decompressDataInit();
  }
  NTXBuffer out;
  try {
    out = hd->decompressor->decompressDataUpdate(NTXASNCBuffer(data.data(), data.size()));
  } catch (const NTXException&) {
    refuse(SSL_ALERT_DECOMPRESSION_FAILURE, SSL_ERR_BAD_MESSAGE, "record does not decompress");
  }
  return SSLBytes(out.getValue(), out.getValue() + out.getLength());
}

// The most data one record takes: the fragment length less what the write direction's
// protection adds, so that the protected record stays within it too.
static std::size_t fragmentLimit(const SSLHandle* hd) {
  const std::size_t limit = static_cast<std::size_t>(hd->maxFragmentLength);
  const CipherSpec* s = inForce(hd->writeCipherSpec);
  if (!s || (ssl_specBulk(*s) == SSLBulk::NONE && ssl_specMac(*s) == SSLHash::NONE)) return limit;
  const std::size_t mac = ssl_hashLength(ssl_specMac(*s)), block = ssl_blockLength(ssl_specBulk(*s));
  const std::size_t added = ssl_specBulk(*s) == SSLBulk::AES_GCM ? 64
                            : block                     ? block + 2 + mac + (hd->versionMinor >= 2 ? block : 0)
                                                        : mac;
  // Every length a peer can agree to leaves room; one that does not still moves data.
  return limit > added ? limit - added : 1;
}

int SSLV3Protocol::FlushFlight() {
  SSL_SENTRY("SSLV3Protocol::FlushFlight");
  SSLHandle* hd = d_handle;
  if (hd->pendingFlight.empty()) return 0;
  const int rc = S_Write(hd, hd->pendingFlight.data(), static_cast<unsigned>(hd->pendingFlight.size()));
  hd->pendingFlight.clear();
  if (rc <= 0) return rc == 0 ? SSL_ERR_IO : rc;
  return 0;
}

// Data of the type in records of at most the fragment length; no data is one empty
// record.  TLS 1.0 and SSLv3 CBC application data is protected by the environment's
// method: 1 sends an empty record first; 2 sends 1 byte, then the rest (1/n-1); 3 does
// so except in the first record after Finished; 0 sends the data as it is.
int SSLV3Protocol::SSL_Write(const void* data, int length, int type) {
  SSL_SENTRY("SSLV3Protocol::SSL_Write");
  SSLHandle* hd = d_handle;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::size_t left = static_cast<std::size_t>(length);
  const std::size_t frag = fragmentLimit(hd);
  const CipherSpec* s = inForce(hd->writeCipherSpec);
  if (type == SSL_CT_APPLICATION && s && ssl_blockLength(ssl_specBulk(*s)) && hd->versionMinor <= 1 && left > 0) {
    const SSLEnvironmentHandle* env = hd->connection ? hd->connection->environment : nullptr;
    const int method = env ? env->cbcProtection : 0;
    if (method == 1) {
      const int rc = SSL_WriteFragment(type, p, 0);
      if (rc != 0) {
        ssl_tracef(SSL_TRACE_ERROR, "SSL_WriteFragment error : %d", rc);
        return rc;
      }
    }
    if (method == 3 && left > 1)
      ssl_trace(SSL_TRACE_INFO, hd->writeSequence == 1 ? "NTX_TLS_CBCPROTECTION_METHOD_DELAYEDONEBYTEFRAGMENT -  first"
                                                       : "NTX_TLS_CBCPROTECTION_METHOD_DELAYEDONEBYTEFRAGMENT - not first");
    if (left > 1 && (method == 2 || (method == 3 && hd->writeSequence != 1))) {
      const int rc = SSL_WriteFragment(type, p, 1);
      if (rc != 1) {
        ssl_tracef(SSL_TRACE_ERROR, "SSL_WriteFragment error : %d", rc);
        return rc;
      }
      p += 1;
      left -= 1;
    }
  }
  // At least one record: no data is one empty record.
  do {
    const std::size_t n = left < frag ? left : frag;
    const int rc = SSL_WriteFragment(type, p, n);
    if (rc != static_cast<int>(n)) {
      ssl_tracef(SSL_TRACE_ERROR, "SSL_WriteFragment error : %d", rc);
      return rc;
    }
    p += n;
    left -= n;
    if (hd->pendingFlight.size() >= 65536) {
      const int rc = FlushFlight();
      if (rc < 0) return rc;
    }
  } while (left > 0);
  const int rc = FlushFlight();
  if (rc < 0) return rc;
  return length;
}

// A handshake message into the log and its records.
int SSLV3Protocol::WriteHskMsg(const unsigned char* message, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::WriteHskMsg");
  SSLHandle* hd = d_handle;
  if (length == 0) {
    ssl_trace(SSL_TRACE_INFO, "WriteHskMsg trying to write : 0 bytes");
    return -1;
  }
  ssl_tracef(SSL_TRACE_INFO, "Sending handshake message %d, %u bytes", message[0], static_cast<unsigned>(length));
  SaveV3Msg(message, length);
  std::size_t done = 0;
  const std::size_t frag = fragmentLimit(hd);
  while (done < length) {
    const std::size_t n = length - done < frag ? length - done : frag;
    SSL_WriteFragment(SSL_CT_HANDSHAKE, message + done, n);
    done += n;
  }
  hd->lastSentType = message[0];
  return static_cast<int>(length);
}

std::size_t SSLV3Protocol::SaveV3Msg(const unsigned char* message, std::size_t length) {
  SSL_SENTRY("SSLV3Protocol::SaveV3Msg");
  SSLHandle* hd = d_handle;
  if (length > hd->handshakeMessage.size() && hd->lastReceivedType == SSL_HT_CERTIFICATE_REQUEST)
    length = hd->handshakeMessage.size();
  hd->handshakeMessages.insert(hd->handshakeMessages.end(), message, message + length);
  return length;
}
