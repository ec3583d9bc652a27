// The journal daemon's verbs: packed records in host byte order behind an 8-byte header
// (length, code, three bytes of padding).  The reader checks every length before it
// takes a field; the writers build exactly the layouts the client accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace js {

enum : uint8_t {
  JV_FILESPACEID = 1,
  JV_FILESPACEIDRESP = 2,
  JV_QUERYOBJ = 3,
  JV_QUERYOBJRESP = 4,
  JV_NOTIFY = 5,
  JV_QUERYINCNEEDED = 6,
  JV_QUERYINCNEEDEDRESP = 7,
  JV_PIPECLOSE = 8,
  JV_PING = 9,
  JV_PINGRESP = 10,
  JV_LOCK = 11,
  JV_UNLOCK = 12,
  JV_LOCKRESP = 13,
  JV_SIGNON = 14,
  JV_SIGNONRESP = 15,
  JV_CLOSESESSION = 16,
};

// Wire event types.
enum : uint32_t {
  EV_NONE = 0,
  EV_RENAMEDIROLD = 1,
  EV_RENAMEDIRNEW = 2,
  EV_DEL = 3,
  EV_ADD = 4,
  EV_ATTRIB = 5,
  EV_FILECHANGE = 6,
  EV_FULLINCR = 7,
  EV_KILLDB = 8,
  EV_ADDENTRY = 9,
  EV_DELENTRY = 10,
  EV_DELRESTOREENTRY = 11,
  EV_ADDINCNEEDED = 12,
  EV_DELINCNEEDED = 13,
  EV_RESTARTINCDB = 14,
  EV_SUBDIRSYES = 15,
  EV_SUBDIRSNO = 16,
  EV_SUBDIRSNONOEOF = 17,
  EV_QUERYINPROGRESS = 18,
  EV_QUERYRESULTS = 19,
  EV_QUERYHEARTBEAT = 20,
  EV_QUERYFAILED = 21,
  EV_STARTINGBACKUP = 22,
  EV_RESETJOURNAL = 23,
};

inline constexpr size_t kHdrLen = 8;
inline constexpr size_t kPipeField = 256;
inline constexpr size_t kMaxRequest = 65536;  // longest request this daemon reads
inline constexpr size_t kMaxName = 1279;      // longest object name an answer carries

// One request as read.
struct Request {
  uint8_t code = 0;
  std::string pipe;      // response pipe (Signon, Ping, PipeClose, named requests, Lock, Unlock)
  std::string name;      // file-system or object name (wildcards as sent: 0x18, 0x19)
  std::string server;
  std::string node;
  uint32_t selector = 0; // FileSpaceID flag, QueryObj event, QueryIncNeeded mode; Notify event
  uint32_t objType = 0;  // Notify
  int64_t insTime = 0;   // Notify, Lock, Unlock (time stamp)
  int64_t objTime = 0;   // Notify
  uint16_t duration = 0; // Lock
};

// The length and code of a header; false when the length is outside 8..kMaxRequest.
bool ReadHeader(const unsigned char* hdr, uint32_t* len, uint8_t* code);
// Decodes a whole request (header included); false with *why set when it breaks a rule.
bool ParseRequest(const unsigned char* p, size_t n, Request* out, std::string* why);

// Requests, as a client builds them (the tests speak through these).
std::vector<unsigned char> PipeRequest(uint8_t code, const std::string& pipe);
std::vector<unsigned char> CloseSessionRequest();
std::vector<unsigned char> NamedRequest(uint8_t code, const std::string& pipe, const std::string& name,
                                        const std::string& server, const std::string& node, uint32_t selector);
std::vector<unsigned char> NotifyRequest(uint32_t event, uint32_t objType, int64_t insTime, int64_t objTime,
                                         const std::string& name, const std::string& server, const std::string& node);
std::vector<unsigned char> LockRequest(const std::string& pipe, int64_t stamp, uint16_t duration,
                                       const std::string& fs);
std::vector<unsigned char> UnlockRequest(const std::string& pipe, int64_t stamp, const std::string& fs);

// Answers.
std::vector<unsigned char> FileSpaceIdResp(uint32_t state);
std::vector<unsigned char> QueryObjResp(uint32_t action, uint32_t entryType, int64_t insTime, int64_t objTime,
                                        uint32_t hits, const std::string& name);
std::vector<unsigned char> IncNeededResp(uint32_t count, const std::string& name);
std::vector<unsigned char> PingResp();
std::vector<unsigned char> LockResp(uint16_t result);
std::vector<unsigned char> SignonResp(uint32_t result, const std::string& sessionPipe);

// A name with the wire's wildcard bytes turned back into '*' and '?'.
std::string DecodePattern(const std::string& wire);

}  // namespace js
