// The records that both the stand-in server's answers and backup-set volumes carry: set
// headers, object headers, file-space entries and the structure verbs of a stored stream.
// The server and the volume writer build them with these functions, so a restore from
// volumes and one over the network see the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "peers/server/codec/svrec.h"
#include "peers/server/codec/svverb.h"

namespace sv {

constexpr uint8_t kBackupSetType = 1;     // objectSetType of a backup set
constexpr uint16_t kUnicodeCodePage = 0x7000;

// The names and settings an object header carries besides the object itself.
struct HeaderContext {
  std::string platform, domain = "STANDARD", className;
  FsRec fs;
};

// ObjectInsNorm (0x1000, 149) of an object under the id given.
std::vector<unsigned char> ObjectInsNormRec(const ObjRec& o, uint64_t id, const HeaderContext& c);
// ObjectInsNorm of a file-space entry (objType 8): names, type, delimiter, its information
// (at most 513 bytes) as objInfo and its code page.
std::vector<unsigned char> FsEntryRec(const std::string& node, const HeaderContext& c, uint64_t id);
// ObjectSetInsNorm (0x1100, 122): the header of a backup set as the set query answers it.
std::vector<unsigned char> ObjectSetInsNormRec(const BackupSetRec& s, const std::string& platform,
                                               const std::string& domain, const std::string& serverName);
// A checked view of a backup-set record whose data area the verb table does not give (set
// header, object header, table-of-contents entries, volume list): false for a record that is
// no verb or shorter than its fixed part.
bool RecordView(const unsigned char* p, size_t n, Verb* out);

// The fields of a set header that the volume walker and the writer read.
inline uint8_t SetHeaderVersion(const std::vector<unsigned char>& h) { return h.size() > 12 ? h[12] : 0; }

// The structure verbs of a stored stream as a restore sends them.
std::vector<unsigned char> DistDedupChunkRec(const ChunkRec& ch);
std::vector<unsigned char> StreamMarkerRec(uint8_t type);
std::vector<unsigned char> EndDataStreamRec(const std::vector<unsigned char>& md5);

// The attribute block made up for an entry without one (major 11, minor 9): the size and
// class of a file (objType 1) or directory (2) and a zeroed dependent part of version 8.
std::vector<unsigned char> MadeUpObjInfo(uint64_t size, uint8_t objType);

// Joins names with commas.
std::string JoinComma(const std::vector<std::string>& v);

}  // namespace sv
