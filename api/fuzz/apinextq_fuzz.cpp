// The API's copying of answers into the caller's records: the file-space query's
// answers from the server (getNextFS) fetched through the current call and through the
// older call zorGetNextQObj, and the option query's values (getNextOptionValue) of the
// handle's DOMAIN and DOMAIN.NAS lists.  The file-space answers come over a real session
// of a handle (fuzz/wire_sess.h).
//
// Input: byte 0 the road (modulo 4: file spaces through kvtGetNextQObj, through
// zorGetNextQObj, DOMAIN values, DOMAIN.NAS values), byte 1 the caller's record version
// (its low 3 bits), bytes 2-3 the caller's buffer length (big-endian, modulo 4096); the
// rest is the byte stream the server sends, or for the option roads the list's names,
// one a line.
//
// Properties: a fetch writes nothing past the caller's buffer length, and a record it
// fills holds its texts terminated inside their fields; the option values come back as
// the list holds them, in its order.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "api/common/apianchor.h"
#include "api/common/apiquery.h"
#include "api/zorapi.h"
#include "api/zorapirc.h"
#include "common/com/commglobal.h"
#include "common/fs/corrstable.h"
#include "common/opt/optstore.h"
#include "fuzz/fuzz_util.h"
#include "fuzz/wire_sess.h"

namespace {

constexpr size_t kBuffer = 4096;
constexpr char kGuard = 0x5A;

bool ends(const char* text, size_t size) { return memchr(text, '\0', size) != nullptr; }

bool guarded(const std::vector<char>& buf, size_t from) {
  for (size_t i = from; i < buf.size(); ++i)
    if (buf[i] != kGuard) return false;
  return true;
}

// The names of the input, one a line, as a list of the option store's nodes.
std::vector<std::string> namesOf(const uint8_t* p, size_t n) {
  std::vector<std::string> out;
  std::string cur;
  for (size_t i = 0; i < n && out.size() < 64; ++i) {
    if (p[i] == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else if (p[i] != '\0') {
      cur.push_back(static_cast<char>(p[i]));
    }
  }
  if (!cur.empty() && out.size() < 64) out.push_back(cur);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 20)) return 0;
  static bool ready = sessGlobalInit() == 0;
  if (!ready) return 0;
  const int road = data[0] & 3;
  const uint16_t version = data[1] & 7;
  const size_t bufLen = ((static_cast<size_t>(data[2]) << 8) | data[3]) % kBuffer;
  const size_t written = bufLen > sizeof version ? bufLen : sizeof version;  // the version is the caller's
  const uint8_t* rest = data + 4;
  const size_t restLen = size - 4;
  clientOptions opts;
  snprintf(opts.nodeName, sizeof opts.nodeName, "NODE1");
  snprintf(opts.clientDir, sizeof opts.clientDir, "%s", zorfuzz::TempDir("apinextq").c_str());
  std::vector<char> buf(kBuffer, kGuard);

  if (road >= 2) {
    // The option query reads the handle's options only.
    DomainEntryList** list = road == 2 ? &opts.domain : &opts.domainNas;
    optFreeNameList(list);
    const std::vector<std::string> names = namesOf(rest, restLen);
    DomainEntryList** tail = list;
    for (const std::string& name : names) {
      if (!(*tail = optNewNameNode(name.c_str()))) break;
      tail = &(*tail)->next;
    }
    DSDATA ds;
    memset(&ds, 0, sizeof ds);
    ds.magic = AN_DSDATA_MAGIC;
    ds.optP = &opts;
    S_DSANCHOR a{AN_ANCHOR_MAGIC, 1, &ds, nullptr, nullptr};
    kvtQryOptionData q;
    memset(&q, 0, sizeof q);
    q.stVersion = kvtQryOptionDataVersion;
    snprintf(q.optName, sizeof q.optName, "%s", road == 2 ? "domain" : "Domain.Nas");
    if (beginQueryOption(&a, &q) != 0) __builtin_trap();
    size_t next = 0;
    for (int i = 0; i < 70; ++i) {
      std::fill(buf.begin(), buf.end(), kGuard);
      memcpy(buf.data(), &version, sizeof version);
      DataBlk blk;
      memset(&blk, 0, sizeof blk);
      blk.stVersion = DataBlkVersion;
      blk.bufferPtr = buf.data();
      blk.bufferLen = static_cast<uint32_t>(bufLen);
      const int16_t rc = getNextOptionValue(&a, &blk);
      if (!guarded(buf, written)) __builtin_trap();
      if (rc != 0) break;
      const auto* r = reinterpret_cast<const kvtQryRespOptionData*>(buf.data());
      if (!ends(r->value, sizeof r->value)) __builtin_trap();
      // The store keeps its own spelling of a name; the values follow the list's order.
      size_t at = 0;
      const DomainEntryList* e = *list;
      for (; e && at < next; e = e->next) ++at;
      if (!e || strcmp(e->name, r->value) != 0) __builtin_trap();
      ++next;
    }
    apiReleaseQueryInfo(&ds);
    optFreeNameList(list);
    return 0;
  }

  {
    zorfuzz::WireSess s(&opts, 1, false);
    s.feed(rest, restLen);
    S_DSANCHOR* a = nullptr;
    if (anCreateAnchor(&a) != 0) return 0;
    DSDATA* ds = a->dsData;
    ds->state = ST_IDLE;
    ds->sessP = &s;
    ds->optP = &opts;
    ds->dirDelimiter = '/';
    ds->fsTable = new_CorrSTable("NODE1", nullptr, 0, 0, nullptr, 0);
    const kvtUint32_t h = static_cast<kvtUint32_t>(a->handle);
    char all[] = "*";
    kvtQryFSData q{kvtQryFSDataVersion, all};
    if (kvtBeginQuery(h, qtFilespace, &q) == 0) {
      for (int i = 0; i < 16; ++i) {
        std::fill(buf.begin(), buf.end(), kGuard);
        memcpy(buf.data(), &version, sizeof version);
        DataBlk blk;
        memset(&blk, 0, sizeof blk);
        blk.stVersion = road == 1 ? 3 : DataBlkVersion;
        blk.bufferPtr = buf.data();
        blk.bufferLen = static_cast<uint32_t>(bufLen);
        const int16_t rc = road == 1 ? zorGetNextQObj(h, &blk) : kvtGetNextQObj(h, &blk);
        if (!guarded(buf, written)) __builtin_trap();
        if (rc != ZOR_RC_MORE_DATA) break;
        const auto* r = reinterpret_cast<const kvtQryRespFSData*>(buf.data());
        if (!ends(r->fsName, sizeof r->fsName) || !ends(r->fsType, sizeof r->fsType) ||
            r->fsInfoLength > sizeof r->fsInfo)
          __builtin_trap();
      }
      kvtEndQuery(h);
    }
    // The session is this harness's: the handle releases everything else.
    ds->sessP = nullptr;
    ds->optP = nullptr;
    anDeleteAnchor(h);
  }
  optFreeReplList(&opts.replServerList);
  optFreeNameList(&opts.myReplServers);
  return 0;
}
