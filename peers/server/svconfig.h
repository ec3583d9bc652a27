// Configuration of the stand-in storage server.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "peers/server/svfiler.h"
#include "peers/server/svstore.h"

namespace sv {

struct NodeConf {
  std::string name;      // upper case
  std::string password;  // from the password file; never logged
  bool locked = false;
  bool expired = false;
  bool isUser = false;   // a user id that signs on beside a node
  bool isAdmin = false;  // an administrator
  bool replicate = false;  // its sessions learn the replication servers
  bool noDelete = false;   // its sign-on announces archive and backup deletion refused
  uint16_t expiringDays = 0;  // > 0: its password expires in that many days (result code 6)
  uint16_t authority = 3;
};

// One row of the fault table: "fault POINT [VALUE] [verb=CODE] [nth=N] [in=N]".  A rule
// fires when its point is reached on a verb of code `verb` (0 = any), on the nth time in the
// session (0 = every time).
struct FaultRule {
  std::string name;
  long value = 1;
  uint32_t verb = 0;
  uint32_t nth = 0;
  uint32_t in = 3;  // sign-on result: 1 SignOnEResp only, 2 SignOnResp only, 3 both
  std::string on;            // "server", an agent's name, or empty for every session
  uint32_t at = 0;           // fires only once this many seconds passed since sign-on
  uint64_t afterBytes = 0;   // fires only once this many object data bytes moved
  uint32_t times = 0;        // fires at most this many times in the server's life (0: no limit)
};

// The fault points the server knows (configuration checks the names against it).
bool KnownFaultPoint(const std::string& name);

// A replication server announced to replicated nodes.
struct ReplicaConf {
  std::string address, name;
  uint16_t port = 0;
  unsigned char guid[16] = {};
};

// A storage agent served by this process: its own listeners, identity and map over the
// server's inventory.
struct AgentConf {
  std::string name;                   // upper case
  uint16_t port = 0, shmPort = 0;     // 0: ephemeral
  bool shm = false;                   // a shared-memory listener too
  bool ownMap = false;                // funcbits= given; else the server's map
  std::vector<int> funcBits;
  std::string type = "STANDIN-AGENT";
  uint16_t level[4] = {7, 1, 0, 1};
  std::string serverHost;             // server= (loopback); empty: this server
  uint16_t serverPort = 0;
  uint8_t ssl = 0;
  bool strict = false;                // inserts without a LAN-free destination are refused
};

struct Config {
  std::string serverName = "STANDIN";
  std::string serverType = "STANDIN-LINUX";
  std::string platform = "Linux86";
  uint16_t level[4] = {7, 1, 1, 0};  // version, release, level, sub-level announced
  uint16_t port = 0;  // 0 = ephemeral
  std::string dataDir;
  std::string passwordFile;
  std::vector<int> funcBits = {0, 1, 5, 6, 10, 15, 18, 23, 26, 28, 29};
  uint32_t idleTimeout = 900;  // seconds a session may stay silent
  uint32_t maxSessions = 64;   // concurrent connections; more are closed at once
  uint16_t txnGroupLimit = 256;
  uint32_t commTimeout = 60;
  uint8_t crcMode = 0;
  uint8_t subfileBackup = 1;  // the sign-on's sub-file setting: 1 no, 2 deltas taken
  uint8_t authMethod = 1;  // 0 none, 1 encrypted, 2 simple
  uint8_t codeSet = 21;
  bool openRegistration = false;
  uint16_t vere = 2;  // versions kept while the object exists
  uint16_t verd = 1;  // versions kept after it was deleted
  uint32_t parentAffinity = 1;
  // Dedup parameters answered from the configuration only.
  uint8_t distDedup = 0;
  uint8_t dedupFound = 0;  // answer of every chunk query
  uint64_t rabinMask = 0xFFFF;
  uint32_t minFileSize = 2048, minChunk = 2048, maxChunk = 1048576;
  uint64_t maxDedupTxnSize = 2048ull << 20;
  uint16_t dedupRefuse = 0;        // 255 or 257: every transaction with chunks is refused with it
  // Data beyond sizeEstimate plus this share: reason 13.  A client estimates an object by
  // its size and may send it compressed however much it grew (compress-always), so the
  // default takes what 12-bit codes can make of any data: half again, plus the framing.
  uint32_t sizeSlackPercent = 60;
  int64_t clockOffsetDays = 0;     // the server's clock runs this many days ahead
  uint32_t confirmEvery = 0;       // archive description answers between two Confirms (0: none)
  uint32_t nqrExtraPaths = 0;   // further data paths offered to a no-query restore
  uint32_t nqrPathOffers = 1;   // offers of them, one after each of the first ended objects
  uint32_t mediaMounts = 0;     // retrieves of a session refused until they wait for a mount
  uint32_t mountVerbs = 0;      // objects of a session's retrieves preceded by a MediaMount verb
  // Schedules as DEFINE SCHEDULE operands, associations {schedule, nodes}, proxy grants
  // {target, agent}.
  std::vector<std::string> schedules;
  std::vector<std::pair<std::string, std::vector<std::string>>> associations;
  std::vector<std::pair<std::string, std::string>> proxies;
  // Backup sets made at start-up as GENERATE BACKUPSET makes them: {node, name, file
  // spaces}; a set whose node or file spaces are not stored yet is left out.
  struct BackupSetConf {
    std::string node, name;
    std::vector<std::string> fsNames;
  };
  std::vector<BackupSetConf> backupSets;
  uint32_t schedMode = 0;        // granted: 0/1 polling, 2 prompted, 3 polling refused
  uint32_t schedPollMs = 1000;   // how often prompted schedules are looked at
  int32_t schedMaxRetries = -1, schedRetryWait = -1, schedRefresh = -1;  // -1: the client's own
  std::string aliasHalt = "HALT";
  bool replica = false;  // a replica server: reads only
  std::vector<ReplicaConf> replicas;
  std::vector<int> events;  // event numbers the event vector asks for
  uint16_t maxNumMP = 4;    // mount points a node may use (sign-on and proxy answers)
  // Client options the option query answers: {id, force, value}.
  struct ClientOption {
    uint16_t id;
    uint8_t force;
    std::string value;
  };
  std::vector<ClientOption> clientOptions;
  // Remote operations: bytes one moves, progress requests until it ends; the table of
  // contents a NAS backup gets (from the fixture file); polls a TOC takes to load.
  uint64_t remoteBytes = 1048576;
  uint32_t remotePolls = 3;
  uint32_t tocLoadPolls = 1;
  std::vector<TocEntry> tocFixture;
  std::vector<FilerFs> filers;  // the file systems of NAS nodes' filers
  uint32_t admRespChunk = 32764;  // bytes of the record stream per AdmCmdResp
  // Management classes with their copy groups; one STANDARD class when none is configured.
  Policy policy;
  std::vector<NodeConf> nodes;
  // Storage agents (at most 4) and the verb log.
  std::vector<AgentConf> agents;
  std::string verbLog;
  // Fault table, in configuration order.
  std::vector<FaultRule> faults;
  bool HasBit(int n) const;
  void FuncMap(unsigned char out[16]) const;
  // Value of the first rule of that point, whatever its trigger, or dflt.
  long Fault(const std::string& k, long dflt = -1) const {
    for (const FaultRule& r : faults)
      if (r.name == k) return r.value;
    return dflt;
  }
};

// Reads the configuration file and the password file it names.  Returns 0, or non-zero with
// a message in err.
int LoadConfig(const std::string& path, Config* cfg, std::string* err);

// Bit n of a 16-byte feature map: byte n/8, mask 0x80 >> (n % 8).
inline bool MapBit(const unsigned char* map, int n) {
  return n >= 0 && n < 128 && (map[n / 8] & (0x80 >> (n % 8))) != 0;
}

}  // namespace sv
