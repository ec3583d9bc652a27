// One client connection of the stand-in storage server.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "peers/bset/bsetwriter.h"
#include "peers/shmlink/shmlink.h"
#include "peers/server/svchunkcheck.h"
#include "peers/server/svconfig.h"
#include "peers/server/codec/svcrypto.h"
#include "peers/server/svserver.h"
#include "peers/server/svstore.h"
#include "peers/server/codec/svverb.h"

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

struct GroupView;
struct Window;
class AdmResp;
struct AdmCommand;

class Session {
 public:
  // shm: the shared-memory link the session's verbs travel through (fd is its control
  // connection), null for verbs on fd itself.
  Session(ServerCtx* ctx, int fd, unsigned id, AgentState* agent = nullptr, std::unique_ptr<shml::Link> shm = nullptr);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Runs the conversation to its end; rolls back whatever is not committed.
  void Run();
  // A session the server opened for a prompted node.
  void SetPrompted(const std::string& node) { prompted_ = node; }

 private:
  // The feature map of this session's personality: the agent's own or the server's.
  bool HasBit(int n) const;
  // Who answers: "server" or the agent's name (fault rules with on= and the verb log).
  const std::string& Personality() const;
  // Value of the first fault rule of that point for this personality, or dflt.
  long FaultValue(std::string_view k, long dflt = -1) const;
  // The storage agent's verbs: its configuration query, and the refusal of others.
  bool AnswerQueryConfig();
  bool AgentVerbAllowed(const Verb& v);
  bool ReadExact(unsigned char* p, size_t n);
  // Up to n bytes from the client: the count, 0 at the end, -1 on a failure.
  long RecvSome(unsigned char* p, size_t n);
  bool SendAll(const unsigned char* p, size_t n);
  // Ends the connection at once, after what was sent so far (fault points).
  void CutConnection();
  bool Send(const std::vector<unsigned char>& v);
  bool SendRaw(const std::vector<unsigned char>& v);
  // True when restore data may go from the content file to the socket unchanged: no fault
  // rules, no CRC verbs before data verbs, a socket of our own.
  bool DirectData() const;
  // One data verb of code `code` holding n bytes of the reader's open content file at off:
  // the header, then the bytes sent from the file (larger verbs) or read into the output
  // buffer (smaller ones).  0 sent; 1 the connection failed; 2 the bytes could not be read
  // and nothing of the verb went out.
  int SendFileVerb(uint32_t code, uint64_t off, size_t n);
  // The fault-table rule of that point that fires now for a verb of code `code`, or null;
  // counts the occurrence.
  const FaultRule* Hit(const char* point, uint32_t code);
  // The hold fault: waits until the file "hold.release" is in the data folder.
  void HoldUntilReleased();
  double SessionSeconds() const;  // since the session began
  bool SendConfirmResp();
  bool AnswerChunkQuery(const Verb& v);
  bool ConfirmStorm(long n);
  bool Recv(Verb* v);
  // Recv where the session waits for the client's next request: a Ping is answered and the
  // wait goes on.
  bool RecvAnsweringPings(Verb* v);
  void Log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool Fail(const char* what, uint32_t code);

  bool SignOnPhase();
  bool Authenticate();
  bool SendAuthResult(uint8_t codeNode, uint8_t codeUser);
  // Result code of an identity whose password proved right: 1, 3 expired, 4 locked,
  // 6 expiring (days left in *days).
  uint8_t StateCode(const NodeRec& r, uint16_t* days = nullptr) const;
  // Checks the enciphered owner and platform marker of SignOnEnhanced2 (version 3 and up)
  // under each identity's password key with every byte + 1; the outcome goes to the log.
  void CheckOwnerMessages(const Verb& v, const std::string& owner);
  bool EncryptedExchange(bool ex);
  // One identity of the encrypted exchange.
  struct ExchangePart {
    bool present = false, admin = false;
    std::string who;
    NodeRec rec;
    bool known = false;
    unsigned char k[32] = {}, c[16] = {};
    std::vector<unsigned char> reply;
    uint8_t result = 2;
  };
  bool RunExchange(bool ex, ExchangePart parts[2], int* good);
  bool Identity(const std::string& who, bool admin, NodeRec* rec);
  bool SimpleExchange();
  bool MainLoop();
  bool InTxn(const Verb& v);
  // Verbs of a transaction that only queue an operation for the commit.
  bool RefuseMigrationInsert(const Verb& v);
  // The id of the node's file space of that name (0: none), asked once per transaction.
  uint32_t FsIdNamed(const std::string& name);
  std::map<std::string, uint32_t> fsNamed_;
  bool QueueObjectDel(const Verb& v);
  bool QueueArchiveChange(const Verb& v);
  bool QueueFsChange(const Verb& v);
  bool QueueBackupChange(const Verb& v);
  bool QueuePasswordUpdate(const Verb& v);
  bool QueueOpenRegistration(const Verb& v);
  bool EndTxn(const Verb& v);
  bool SendEndTxn(uint32_t code, uint8_t vote, uint16_t reason, uint8_t deferredVote = 0, uint16_t deferredReason = 0,
                  uint64_t groupLeader = 0);
  bool QueryFs(const Verb& v);
  bool QueryPolicy(const Verb& v);
  bool QueryBackup(const Verb& v);
  bool QueryArchive(const Verb& v);
  bool QueryBackupEnh3(const Verb& v);
  bool QueryActive(const Verb& v);
  bool QueryGroups(const Verb& v);
  bool GroupHandler(const Verb& v);
  bool RenameBackup(const Verb& v);
  bool RenameArchive(const Verb& v);
  bool QueryArchDesc(const Verb& v);
  bool QueryPitRecon(const Verb& v);
  bool SignalObjects(const Verb& v);
  bool QueryOptions(const Verb& v);
  GroupView GroupViewOf(const ObjRec& o);
  ObjRec QueryFaults(const ObjRec& o, uint32_t code);
  bool Retrieve(const Verb& v);
  bool NoQueryRestore(const Verb& v);
  struct NqrRun;  // the steps of one no-query restore (svnqr.cpp)
  bool QueryRestarts(const Verb& v);
  bool CancelRestore(const Verb& v);
  bool RetrievePartial(const Verb& v);
  // A range [from, to) of the application's bytes of a compressed, deduplicated or
  // enciphered stream, decoded here (svrange.cpp): the object's verbs, or false when the
  // session failed.
  bool SendDecodedRange(const ObjRec& o, uint64_t from, uint64_t to);
  // Access: whether this session may see the objects of another node.
  bool RuleCovers(const std::string& node, const ObjRec& o, uint8_t repo);
  bool AccessAllowed(const std::string& node, uint8_t repo);
  bool FsVisible(const std::string& node, uint32_t fsId);
  bool ObjectFor(uint64_t id, uint8_t repo, ObjRec* o);
  std::string QueryNode(const std::string& field);
  bool DefineRule(const Verb& v);
  bool DeleteRule(const Verb& v);
  bool QueryRules(const Verb& v);
  // Schedules and server-started sessions.
  bool PendingWindow(ScheduleRec* rec, Window* win);
  bool QueryPending(const Verb& v);
  bool StartOrResult(const Verb& v);
  bool QuerySchedules(const Verb& v);
  bool RegisterAcceptor(const Verb& v);
  bool OpenClientSession();
  // Acting for another node and node queries.
  bool SendProxyResp(uint8_t opType, uint16_t opRc);
  bool ProxyBegin(const Verb& v);
  bool ProxyEnd();
  bool ProxyQuery(const Verb& v);
  bool QueryAuthNodes(const Verb& v);
  bool QueryRemoteFs(const Verb& v);
  bool QueryNodes(const Verb& v);
  // Protect-group scan and platform-relationship reports.
  bool QueueReport(const Verb& v);
  bool QueryPlatRel(const Verb& v);
  // Remote operations and tables of contents.
  bool RemoteInit(const Verb& v);
  bool RemoteRef(const Verb& v);
  bool ImageRetrieve(const Verb& v);
  bool RemoteEndDef(const Verb& v);
  void AdvanceRemote(RemoteProc* p);
  std::shared_ptr<RemoteProc> FindRemote(const std::string& token);
  bool RemoteProgress(const Verb& v);
  bool RemoteQuery(const Verb& v);
  bool RemoteCancel(const Verb& v);
  bool LoadToc(const Verb& v);
  bool TocEntries(uint32_t token, std::vector<TocEntry>* out, std::vector<ObjRec>* images);
  bool TocObjectFor(uint32_t token, uint64_t id, ObjRec* o);
  // Object sets.
  std::vector<BackupSetRec> SetsOf(const std::string& field);
  bool VolumeExchange(const Verb& v);
  bool QueryObjectDesc(const Verb& v);
  bool QueryObjectSets(const Verb& v);
  std::vector<ObjRec> SetObjects(const std::string& setNode, const std::string& setName, const std::string& owner,
                                 uint8_t objType, const std::string& fsName, const std::string& hl,
                                 const std::string& ll);
  bool QuerySetContents(const Verb& v);
  bool QuerySetFs(const Verb& v);
  bool ObjectRestore(const Verb& v);
  bool SendFsResp(const FsRec& f);
  std::vector<unsigned char> ObjectHeader(const ObjRec& o, uint64_t id);
  // Administration.
  bool SignOnAsAdmin(const Verb& v);
  bool AdminCommand(const Verb& v);
  bool SendAdmResp(const std::vector<unsigned char>& stream);
  // A console or mount session of an administrator: the stream it is sent, then the end.
  bool ConsoleStream();
  void AdminChange(Op op, bool commit, AdmResp* resp, uint32_t* count);
  void RunAdminCommand(const AdmCommand& cmd, bool commit, bool confirm, AdmResp* resp, bool* halt);
  struct AdmRun;  // the steps of one administrative command (svadmin.cpp)
  // Writes the volumes of a set just made (DATA/volumes/PREFIX.*); 0 or an administrative
  // return code (10 exists, 12 failed) with the reason.
  uint16_t WriteSetVolumes(const std::string& node, const std::string& name, const bset::Options& o,
                           const std::string& prefix, std::string* why);
  // Reads the client's EndTxnResp after a sub-transaction's EndTxn.
  bool AwaitEndTxnResp();
  bool SendObject(const ObjRec& o, uint32_t beginCode, bool* sent);
  // A MediaMount verb for o; with answered, the client's MediaMountResp is read into
  // *resp (else 0).  False when the session fails.
  bool AskMount(const ObjRec& o, bool answered, uint8_t* resp);
  bool AddInsert(const Verb& v);
  bool ClassByName(const std::string& cg, const std::string& mc, bool archive, ObjRec* o);
  bool DataVerb(const Verb& v);
  // The content file could not take an object's data: the transaction is refused with
  // kReasonNoSpace, as a full server refuses it.
  void NoSpaceForData();
  static constexpr uint16_t kReasonNoSpace = 11;
  int TakeBody(const Frame& f);
  // Object data of the open insert: n bytes now at offset start of the content file.
  void RecordData(uint64_t start, uint64_t n);
  void CollectChunkChecks();
  // Stream structure of the open insert: StreamMarker, DistDedupChunk, EndDataStream.
  bool StreamVerb(const Verb& v);
  void MakeStructured(Op* op);
  // Ends the chunk whose bytes are arriving: checks its length and digest.
  void CloseChunk();
  // Ends the open insert's data: closes its chunk and checks the size estimate.
  void CloseObject();
  // Sends n stored bytes of the object being restored, in data verbs, with the restore
  // faults applied; objOff counts the object's data bytes sent so far.
  // The verb restored data goes out in: ExtData, or PartialObjDataEnh for a partial retrieve.
  uint32_t restoreDataCode_ = V_EXTDATA;
  bool SendStored(const std::string& file, uint64_t off, uint64_t n, uint64_t id, uint64_t* objOff,
                  uint8_t* reason, bool* stop);
  bool PasswordKeys(const unsigned char* pw, size_t n, Op* op);
  bool TakeClientKey(const Verb& v, size_t off, ObjRec* o);
  std::vector<unsigned char> ClientKeyOut(const std::vector<unsigned char>& key);
  bool DecodeVerifier(const unsigned char* p, uint16_t n, std::vector<unsigned char>* out);
  void Rollback();

  ServerCtx* ctx_;
  AgentState* sa_;  // the storage agent this session serves, or null for the server
  int fd_;
  std::unique_ptr<shml::Link> shm_;
  bool clientSending_ = false;  // the last read found the client's bytes already there
  // Verbs sent and not yet written to the socket: written before the session reads or
  // waits, and whenever they fill the buffer, so an answer of many verbs costs few writes.
  std::vector<unsigned char> out_;
  bool FlushOut();
  bool WriteSocket(const unsigned char* p, size_t n, int flags = 0);
  // Restore data: the content file last read, and the verb being built.
  ContentReader stored_;
  std::vector<unsigned char> dataOut_;
  unsigned id_;
  VerbReader reader_;
  // What the socket gave beyond the verb being read.  Large enough for several data verbs:
  // a read into it and a write from it cost less than moving each verb's bytes through
  // a pipe into the content file.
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
  uint32_t mountsWaited_ = 0;  // retrieves of this session refused for a mount (media_mounts)
  uint32_t mountsAsked_ = 0;   // MediaMount verbs this session was sent (mount_verbs)
  long corruptAt_ = -1;       // data byte of the object being sent that the fault inverts
  // Called by SendObject after an object's header: -1 failure, 0 go on, 1 end the object
  // at once (code 40).
  std::function<int()> afterHeader_;
  Date sharePos_ = {};  // position date of the restore this session shares out
  bool crcOn_ = false;  // CRC verbs are sent once the sign-on responses are out
  std::chrono::steady_clock::time_point startTime_;  // when the session began (fault triggers at=)
  double capClock_ = 0;    // when the bytes sent so far are due under the throughput cap

  // Sign-on state.
  std::string node_, user_, platform_;
  uint8_t sessType_ = 0, idType_ = 0;
  unsigned char clientMap_[16] = {};
  bool enhanced_ = false, aes_ = false, encAuth_ = false;
  uint16_t daysNode_ = 0, daysUser_ = 0;  // days left of an expiring password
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
  uint64_t txnChunkBytes_ = 0;  // bytes of chunks sent with their data in this transaction
  // Group actions of the open transaction that shape the inserts after them: a BEGIN (the
  // next insert leads a new group), an ADD (inserts join that leader), an OPEN (inserts
  // join the group whose leader follows the CLOSE).
  bool grpBegin_ = false;
  uint8_t grpBeginType_ = 0;
  uint64_t grpAdd_ = 0;
  uint8_t grpAddType_ = 0;
  int grpOpen_ = -1, grpClose_ = -1, grpOpens_ = 0;
  bool grpCloseAdd_ = false;  // a CLOSE ended an ADD: the next insert is a leader alone
  uint8_t grpOpenType_ = 0;
  // The chunk whose bytes arrive now: its element in the open insert; the digest checks of
  // the transaction's chunks.
  bool chunkOpen_ = false;
  size_t chunkElem_ = 0;
  ChunkChecker checker_;
  NodeRec nodeRec_;
  // Administration: an administrator's own session, an administrator signed on inside a
  // node session, changes held until COMMIT.
  bool adminSess_ = false;
  std::string admin_;
  std::vector<Op> admOps_;
  bool endSent_ = false;
  std::string prompted_;  // the node a server-started session was opened for
  std::string agent_;     // while acting for another node (node_), the node signed on
  uint8_t replMode_ = 0;  // clntReplMode of the v4 sign-on block: 2 and 3 are fail-over sessions
  // The remote operation being defined: RemoteOpInit, its transaction (held until the
  // process ends), RemoteOpEndDef.
  struct RemoteDef {
    bool active = false, backup = true, referenced = false, committed = false;
    uint8_t mover = 1, operation = 1;
    std::vector<Op> ops;
    std::vector<ObjRec> images;
    std::string dstFs, dstHl, dstLl;
    std::string nasNode, fs;  // the NAS node and file system the operation names
    uint8_t refused = 0;      // a filer's refusal found after RemoteOpInit
  } remoteDef_;
  // The filer's part of a remote operation: the result of RemoteOpInit (0 fine), and the
  // data mover at a process's end (0, or the reason it failed).
  uint8_t FilerInitResult(const std::string& nasNode, uint8_t operation, const std::string& fs);
  // The same once the definition is whole (its file system comes with its insert): 0 fine.
  uint8_t FilerDefinitionResult();
  uint8_t FilerMove(RemoteProc* p);
  std::vector<ObjRec> objNqr_;  // objects of object no-query restores waiting for the last request
};

}  // namespace sv
