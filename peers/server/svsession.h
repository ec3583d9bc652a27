// One client connection of the stand-in storage server.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "peers/server/svconfig.h"
#include "peers/server/svcrypto.h"
#include "peers/server/svstore.h"
#include "peers/server/svverb.h"

namespace sv {

// Reads whole verbs from a byte source, resolving CRC verbs.  ReadFn reads exactly n bytes
// into p and returns false at the end of the stream or on an error.
class VerbReader {
 public:
  using ReadFn = std::function<bool(unsigned char* p, size_t n)>;
  // bufSize: bytes of the verb buffer; a verb longer than it is refused.  Sessions use
  // VB_BUFFER_SIZE; a smaller buffer serves readers of short byte sources.
  explicit VerbReader(ReadFn read, size_t bufSize = VB_BUFFER_SIZE)
      : read_(std::move(read)), buf_(bufSize < kMinBuffer ? kMinBuffer : bufSize) {}
  bool largeBuffers = false;
  // Offered the body of every verb that no CRC verb protects, right after its header was
  // read: returns 1 when it consumed the body itself, 0 to leave it to the reader, -1 on
  // an error.
  std::function<int(const Frame& f)> bodySink;
  // Returns 0 and the checked verb; 1 at a clean end of the stream; 136 for a protocol
  // error (reason in why), 113 for a CRC verb announcing another verb, 236 for a CRC mismatch.
  int Next(Verb* v, std::string* why);
  // The CRC verbs may nest at most this deep in front of one verb.
  static constexpr int kMaxCrcNesting = 2;
  // Room for the longest header and a CRC verb.
  static constexpr size_t kMinBuffer = 32;

 private:
  int ReadOne(Frame* f, std::string* why, bool* eof, bool mayDivert, bool* taken);
  ReadFn read_;
  std::vector<unsigned char> buf_;
};

struct ServerCtx {
  Config cfg;
  Store store;
};

class Session {
 public:
  Session(ServerCtx* ctx, int fd, unsigned id);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Runs the conversation to its end; rolls back whatever is not committed.
  void Run();

 private:
  bool ReadExact(unsigned char* p, size_t n);
  bool Send(const std::vector<unsigned char>& v);
  bool SendRaw(const std::vector<unsigned char>& v);
  // The fault-table rule of that point that fires now for a verb of code `code`, or null;
  // counts the occurrence.
  const FaultRule* Hit(const char* point, uint32_t code);
  bool SendConfirmResp();
  bool AnswerChunkQuery(const Verb& v);
  bool ConfirmStorm(long n);
  bool Recv(Verb* v);
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool Fail(const char* what, uint32_t code);

  bool SignOnPhase();
  bool Authenticate();
  bool SendAuthResult(uint8_t codeNode, uint8_t codeUser);
  bool EncryptedExchange(bool ex);
  bool SimpleExchange();
  bool MainLoop();
  bool InTxn(const Verb& v);
  bool EndTxn(const Verb& v);
  bool SendEndTxn(uint32_t code, uint8_t vote, uint16_t reason, uint8_t deferredVote = 0, uint16_t deferredReason = 0);
  bool QueryFs(const Verb& v);
  bool QueryPolicy(const Verb& v);
  bool QueryBackup(const Verb& v);
  bool QueryArchive(const Verb& v);
  bool QueryBackupEnh3(const Verb& v);
  bool QueryActive(const Verb& v);
  bool Retrieve(const Verb& v);
  bool NoQueryRestore(const Verb& v);
  bool SendObject(const ObjRec& o, uint32_t beginCode, bool* sent);
  bool AddInsert(const Verb& v);
  bool DataVerb(const Verb& v);
  int TakeBody(const Frame& f);
  bool PasswordKeys(const unsigned char* pw, size_t n, Op* op);
  bool DecodeVerifier(const unsigned char* p, uint16_t n, std::vector<unsigned char>* out);
  void Rollback();

  ServerCtx* ctx_;
  int fd_;
  unsigned id_;
  VerbReader reader_;
  std::vector<unsigned char> rbuf_;
  size_t rpos_ = 0, rlen_ = 0;
  unsigned verbsIn_ = 0;
  // Fault table state: occurrences counted per rule, the rule that changes the answer to
  // the verb just read, verbs sent since then, object data bytes read and restore data sent.
  std::vector<uint32_t> faultHits_;
  const FaultRule* answerFault_ = nullptr;
  unsigned answerSends_ = 0;
  uint64_t dataBytesIn_ = 0, restoreBytesOut_ = 0;
  uint32_t restoreCode_ = 0;  // the request whose objects are being sent
  bool crcOn_ = false;  // CRC verbs are sent once the sign-on responses are out

  // Sign-on state.
  std::string node_, user_;
  uint8_t sessType_ = 0, idType_ = 0;
  unsigned char clientMap_[16] = {};
  bool enhanced_ = false, aes_ = false, encAuth_ = false;
  bool pwExpired_ = false;  // signed on with an expired password: only a password update may follow
  unsigned char sessKey_[32] = {};

  // Transaction state.
  bool inTxn_ = false;
  std::vector<Op> ops_;
  int openObj_ = -1;  // index in ops_ of the insert whose data is arriving
  std::unique_ptr<ContentFile> content_;
  uint64_t txnContentStart_ = 0;
  uint16_t txnFail_ = 0;  // reason the commit will be refused with, 0 = none
  size_t txnInserts_ = 0;  // insert verbs of the open transaction
  NodeRec nodeRec_;
};

}  // namespace sv
