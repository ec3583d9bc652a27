// Configuration of the stand-in storage server.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sv {

struct NodeConf {
  std::string name;      // upper case
  std::string password;  // from the password file; never logged
  bool locked = false;
  bool expired = false;
  bool isUser = false;   // a user id that signs on beside a node
};

struct Config {
  std::string serverName = "STANDIN";
  std::string serverType = "STANDIN-LINUX";
  std::string platform = "Linux86";
  uint16_t port = 0;  // 0 = ephemeral
  std::string dataDir;
  std::string passwordFile;
  std::vector<int> funcBits = {5, 6, 10, 15, 18, 19, 23, 26, 29, 34, 46, 49, 51};
  uint32_t idleTimeout = 900;  // seconds a session may stay silent
  uint32_t maxSessions = 64;   // concurrent connections; more are closed at once
  uint16_t txnGroupLimit = 256;
  uint32_t commTimeout = 60;
  uint8_t crcMode = 0;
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
  std::vector<NodeConf> nodes;
  // Fault table: point name -> value.
  std::map<std::string, long> faults;
  bool HasBit(int n) const;
  void FuncMap(unsigned char out[16]) const;
  long Fault(const std::string& k, long dflt = -1) const {
    auto it = faults.find(k);
    return it == faults.end() ? dflt : it->second;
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
