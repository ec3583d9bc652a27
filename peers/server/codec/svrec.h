// The rows of the stand-in server's inventory: nodes, file spaces, objects and their
// stream elements, chunks, restarts, rules, reports, events, administrators, schedules
// and backup sets.  The server keeps them; the backup-set volumes carry some of them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "peers/server/codec/svreason.h"

namespace sv {

using Date = std::array<unsigned char, 7>;  // nfDate

struct NodeRec {
  std::string name;
  bool locked = false, expired = false;
  bool hasDes = false, hasAes = false;
  unsigned char pkDes[8] = {}, pkAes[16] = {};  // password-derived keys, never the password
  Date lastAccess = {}, pwSet = {};
  std::string contact, domain = "STANDARD", platform;
};

struct FsRec {
  std::string node;
  uint32_t fsId = 0;
  std::string name, type;
  std::vector<unsigned char> info;
  uint8_t delim = '/';
  uint16_t codePage = 0;
  uint64_t occupancy = 0, capacity = 0;
  Date backStart = {}, backComplete = {};
  uint32_t maxPathLength = 0, objectCount = 0;
  Date incrImage = {};  // the last incremental by image date
};

// One element of a stored object's stream, in the order it arrived.
struct Elem {
  enum Kind : uint8_t { Data = 1, Marker = 2, Chunk = 3, EndStream = 4 };
  uint8_t kind = Data;
  uint8_t a = 0;  // marker type; for a chunk its compressed flag
  // Data: the range of the content file.  Chunk: the range its bytes were received into
  // (sendData 1), empty for a reference.
  std::string file;
  uint64_t off = 0, len = 0;
  std::vector<unsigned char> sha;  // chunk: SHA-1 of the uncompressed bytes (20)
  uint32_t clen = 0;               // chunk: uncompressed length
  bool sent = false;               // chunk: its bytes came with it
  std::string pool;                // chunk: storage pool of the object's copy group
  std::vector<unsigned char> md5;  // end of stream: MD5 of the data sub-stream
};

// A chunk of the chunk store, keyed by (SHA-1, length, pool).
struct ChunkRec {
  std::vector<unsigned char> sha;
  uint32_t clen = 0;
  std::string pool;
  uint8_t compressed = 0;
  std::string file;
  uint64_t off = 0, len = 0;
  int64_t refs = 0;
};

struct ObjRec {
  uint64_t id = 0;
  std::string node;
  uint32_t fsId = 0;
  uint8_t objType = 0;
  std::string hl, ll, owner;
  std::string descr;  // archive description
  uint32_t copyGroup = 0, mgmtClass = 0;
  std::vector<unsigned char> objInfo;
  uint8_t state = 1;  // 1 active, 2 inactive
  uint8_t repo = REPOS_BACKUP;  // or REPOS_ARCHIVE, SV_REPO_SET_MEMBER
  Date insDate = {};
  Date expDate = {};  // backup: deactivation date; archive: expiration date (zero: none yet)
  std::string contentFile;
  uint64_t contentOff = 0, contentLen = 0;  // the whole stream when it has no elements
  bool structured = false;                  // the stream is kept as elements
  uint64_t sizeEstimate = 0;
  bool isLeader = false;  // leads a group (its members are in the groups table)
  // Archive retention: 1 once a retention event arrived, and a hold.
  uint8_t retInit = 0, held = 0;
  Date eventDate = {};
  int64_t setId = 0;  // backup-set member: the set
  std::string path;   // the storage agent that stored it; empty: the server (LAN)
  // The object's encryption key as the client sent it (enciphered under the node's
  // password); handed back with the object on restore.
  std::vector<unsigned char> clientKey;
};

// A no-query restore that was dropped mid-stream and can be resumed.
struct RestartRec {
  uint32_t sessionNum = 0;
  Date start = {};  // restStartTime
  std::string node, owner;
  uint32_t fsId = 0;
  uint8_t objType = 0;
  std::string hl, ll;  // the qualifier
  Date pit = {};
  uint8_t requestMigr = 0, confirms = 0, acl = 0, mountWait = 0, includeTopDir = 0;
  uint64_t byteLimit = 0;  // bytes
  uint32_t minFileSize = 0;
  std::vector<unsigned char> options;
  // The last object that ended: directories first, then by name.
  uint8_t lastDir = 0;
  std::string lastHl, lastLl;
};

// An access rule: the node `node` lets `grantee` (a pattern, 0x18 for every node) reach
// its objects of one repository in a file space under the name and owner patterns.
struct RuleRec {
  uint32_t num = 0;
  std::string node;
  uint8_t repo = REPOS_BACKUP;
  std::string grantee, owner;
  uint32_t fsId = 0;
  std::string hl, ll;
  uint16_t codePage = 0;
};

// A protect-group scan (platformName empty) or a platform relationship a node reported,
// keyed by node, protect group, sub-group (and platform type, name and details).
struct ReportRec {
  std::string node, pg, psg;
  uint16_t platformType = 0;
  // Scans.
  std::string user, sessionId;
  uint16_t numProcess = 0, numSuccess = 0;
  Date start = {}, end = {};
  // Relationships.
  std::string platformName, details, guid, applications, message;
  uint16_t status = 0;
  Date modified = {};
  // Updates: the fields carried (the verb's action vector).
  uint16_t action = 0;
};

// An entry of an image object's table of contents.
struct TocEntry {
  uint64_t image = 0;
  uint32_t seq = 0;
  uint8_t objType = 1;
  std::string hl, ll;
  uint64_t size = 0;
  // The id under which queries with the TOC's token answer the entry.
  uint64_t Id() const { return (uint64_t{1} << 62) | (image << 24) | seq; }
};

struct EventRec {
  std::string node, text;
  uint32_t session = 0;  // the number of the session that sent it
  uint16_t num = 0;
  uint8_t severity = 0;
  Date at = {};
};

struct AdminRec {
  std::string name;
  bool hasDes = false, hasAes = false;
  unsigned char pkDes[8] = {}, pkAes[16] = {};
  uint16_t authority = 3;
};

// A schedule: what the client runs and when its start windows open.
struct ScheduleRec {
  std::string name;
  uint8_t action = 0;  // 0 to 16, the scheduler's command list
  std::string options, objects, descr;
  uint16_t priority = 5;
  Date start = {};  // the first window opens here
  uint32_t duration = 1, durUnits = 1;  // window length (units: 0 minutes, 1 hours, 2 days, 3 weeks)
  uint32_t period = 1, perUnits = 2;    // between windows; perUnits 8: once only
  uint32_t dayOfWeek = 0;
  Date expire = {};  // no window opens after it (zero: never)
  uint16_t style = 0;
  std::vector<unsigned char> months = std::vector<unsigned char>(2), days = std::vector<unsigned char>(8),
                             weeks = std::vector<unsigned char>(1), weekdays = std::vector<unsigned char>(2);
  bool clientAction = false;  // made by DEFINE CLIENTACTION: prompted at once, one window
};

struct BackupSetRec {
  int64_t id = 0;
  std::string name, node, descr;
  Date generated = {};
  uint32_t retention = 365;
  std::vector<std::string> fsNames;
  bool toc = false;
};

}  // namespace sv
