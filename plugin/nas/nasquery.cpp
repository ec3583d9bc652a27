// Queries: the plug-in's query types mapped onto the API's, one answer per call in the
// client's answer record, and the end by the type in progress.
#include <cstdio>
#include <cstring>
#include <new>

#include "plugin/nas/nasglobal.h"
#include "plugin/nas/nasmap.h"
#include "plugin/nas/nasremote.h"

namespace {

// Local volumes and tables of contents do nothing on this platform.
int psPrepQLocal() { return 0; }
// The read call returns this 0 as it is, so a caller that loops while it gets PINAS_RC_QUERY_MORE
// stops after one call.
int psGetLocalLV() { return 0; }
int GetTOC() { return 0; }

// These numbers come from the caller and are kept in the slot until the query ends. A new type
// must differ from NAS_NO_QUERY (16), which marks a slot without a query.
enum : uint32_t { QT_BACKUP = 1, QT_FILESPACES = 2, QT_TOC = 3, QT_LOCAL = 4, QT_REMOTE_FS = 7, QT_OPTION = 8,
                  QT_TOC_BACKUP = 9 };

// The API query of a plug-in query type.
kvtQueryType apiTypeOf(uint32_t type) {
  switch (type) {
    case QT_BACKUP: return qtKvtBackup;
    case QT_FILESPACES: return qtFilespace;
    case QT_TOC: return qtFilespace;
    case QT_REMOTE_FS: return qtRemoteFS;
    case QT_OPTION: return qtOption;
    case QT_TOC_BACKUP: return qtTocBackup;
    // An unknown type goes to the API unchanged, which then decides whether to accept it.
    default: return static_cast<kvtQueryType>(type);
  }
}

// Each text is used as a format with the API code as its one argument, so each must hold exactly
// one %d.
const char* beginFailText(uint32_t type) {
  switch (type) {
    case QT_REMOTE_FS: return "piNasBeginQuery(): kvtBeginquery() failed.  rc  = %d";
    case QT_FILESPACES: return "piNasBeginQuery(): kvtBeginquery(qtKvtFilespace) failed. rc = %d";
    case QT_OPTION: return "piNasBeginQuery(): kvtBeginquery(qtKvtOption) failed. rc = %d";
    case QT_TOC_BACKUP: return "piNasBeginQuery(): kvtBeginquery(qtKvtTocBackup) failed. rc = %d";
    default: return "piNasBeginQuery(): zorBeginquery() failed. rc  = %d";
  }
}

// The texts of the query record, bounded out of the caller's fixed fields.
struct QueryTexts {
  // The API records built in piNasBeginQuery point into this object, so it must live until the
  // begin call has returned.
  kvtObjName name;
  char owner[PI_NAS_NAME];
  char fs[PI_NAS_FS];
  char node[PI_NAS_NAME];
  char option[ZOR_MAX_OPTNAME_LENGTH + 1];
};

bool takeQueryTexts(const piNasBeginQueryIn_t& in, QueryTexts* t) {
  std::memset(t, 0, sizeof *t);
  // Stops at the first name that is not terminated or does not fit; that one and those after it
  // stay empty from the memset. Empty names are accepted.
  bool ok = nasTextOf(in.fsName, sizeof in.fsName, t->name.fs, sizeof t->name.fs) &&
            nasTextOf(in.hlName, sizeof in.hlName, t->name.hl, sizeof t->name.hl) &&
            nasTextOf(in.llName, sizeof in.llName, t->name.ll, sizeof t->name.ll) &&
            nasTextOf(in.owner, sizeof in.owner, t->owner, sizeof t->owner) &&
            nasTextOf(in.nodeName, sizeof in.nodeName, t->node, sizeof t->node) &&
            nasTextOf(in.optionName, sizeof in.optionName, t->option, sizeof t->option);
  // A second copy of the file-space name for the file-space query. The copy has a fixed size, so
  // name.fs must be at least PI_NAS_FS bytes long.
  std::memcpy(t->fs, t->name.fs, sizeof t->fs);
  t->name.objType = in.objType;
  return ok;
}

// The answer records of one read, by the query in progress.
union Answer {
  // One allocation serves each query type, as the union is as large as its largest record.
  kvtQryRespBackupData backup;
  kvtQryRespFSData fs;
  kvtQryRespOptionData option;
  nasRemoteFsAnswer remoteFs;
};

}  // namespace

extern "C" uint16_t piNasBeginQuery(piNasBeginQueryIn_t* in, piNasStatusOut_t* out) {
  out->structVersion = 1;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasBeginQuery(): %s", "piNasBeginQuery(): %s  nasHandle = %d.",
                            "piNasBeginQuery(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  // The type is stored before the API is asked, because the read and end calls choose their branch
  // from the slot and not from their input.
  rc = nasUpdateSlot(in->handle, slot.apiHandle, NAS_STATE_QUERY_BEGUN, in->queryType);
  if (rc == PINAS_RC_DEADLOCK) {
    nasTraceOnly("piNasBeginQuery(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
    return PINAS_RC_INTERNAL;
  }
  if (rc != 0)
    nasFail("piNasBeginQuery(): UpdateItem() failed. %s handle = %d", nasRCText(PINAS_RC_BAD_HANDLE),
            static_cast<int>(in->handle));
  // Local volumes need no API query, so this returns before the names are checked.
  if (in->queryType == QT_LOCAL) return static_cast<uint16_t>(psPrepQLocal());

  QueryTexts t;
  // A name that does not fit is refused instead of cut, since a shortened name could match other
  // objects than the caller meant.
  if (!takeQueryTexts(*in, &t)) {
    nasFail("piNasBeginQuery(): a name is not terminated in its field.  rc = %d", ZOR_RC_NULL_PARM);
    return ZOR_RC_NULL_PARM;
  }
  kvtQryBackupData backup;
  std::memset(&backup, 0, sizeof backup);
  backup.stVersion = kvtQryBackupDataVersion;
  backup.objName = &t.name;
  backup.owner = t.owner;
  backup.objState = in->objState;
  const dsDate_t pit = in->pitDate;
  // The two date records have different types, so the date is carried over part by part.
  backup.pitDate = zorDate{pit.year, pit.mon, pit.day, pit.hour, pit.min, pit.sec};
  kvtQryFSData fs = {1, t.fs};
  kvtQryOptionData option;
  std::memset(&option, 0, sizeof option);
  option.stVersion = 1;
  std::memcpy(option.optName, t.option, sizeof option.optName);
  // The backup record is the default; the cases below replace it where the type needs another one.
  void* record = &backup;
  int apiRc = 0;
  switch (in->queryType) {
    case QT_FILESPACES:
      record = &fs;
      break;
    case QT_OPTION:
      record = &option;
      break;
    case QT_REMOTE_FS:
      apiRc = nasBeginRemoteFsQuery(slot.apiHandle, t.node);
      // A null record marks a query that its own function has already begun, so that the common
      // kvtBeginQuery below is skipped and the query is not begun twice.
      record = nullptr;
      break;
    case QT_TOC_BACKUP:
      apiRc = nasBeginTocQuery(slot.apiHandle, &t.name, t.owner, in->objState, &in->pitDate, in->tocSetToken);
      record = nullptr;
      break;
    default:
      break;
  }
  if (record) apiRc = kvtBeginQuery(slot.apiHandle, apiTypeOf(in->queryType), record);
  if (apiRc != 0) {
    char text[200];
    std::snprintf(text, sizeof text, beginFailText(in->queryType), apiRc);
    nasTrace(slot.apiHandle, text);
    LogEvent(slot.apiHandle, logLocal, text);
    // The result type is unsigned, so a negative API code comes out wrapped: -1 is returned as
    // 65535. Callers compare after the same cast.
    return static_cast<uint16_t>(apiRc);
  }
  return 0;
}

// Delivers one object per call. The caller repeats it while it gets PINAS_RC_QUERY_MORE; with any
// other result only structVersion has been set in the output.
extern "C" uint16_t piNasGetQueryResp(piNasHandleIn_t* in, piNasGetQueryRespOut* out) {
  out->structVersion = 2;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasGetQueryResp(): %s", "piNasGetQueryResp(): %s  nasHandle = %d.",
                            "piNasGetQueryResp(): %s  handle = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  // Reached when no query was begun on the slot or piNasEndQuery has already cleared it.
  if (slot.queryType == NAS_NO_QUERY) {
    nasFail("piNasGetQueryResp(): %s  ", nasRCText(PINAS_RC_RESP_NO_QUERY));
    return PINAS_RC_RESP_NO_QUERY;
  }
  // The query type is written back unchanged, so later reads and the end still find it. Reaching
  // the last object does not clear it either; only piNasEndQuery does.
  rc = nasUpdateSlot(in->handle, slot.apiHandle, NAS_STATE_QUERY_READ, slot.queryType);
  if (rc == PINAS_RC_DEADLOCK) {
    char text[200];
    std::snprintf(text, sizeof text, "piNasGetQueryResp(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK),
                  PINAS_RC_DEADLOCK);
    nasTrace(slot.apiHandle, text);
    return PINAS_RC_INTERNAL;
  }
  if (rc != 0) {
    nasFail("piNasGetQueryResp(): UpdateItem() failed. %s handle = %d", nasRCText(PINAS_RC_BAD_HANDLE),
            static_cast<int>(in->handle));
    return PINAS_RC_BAD_HANDLE;
  }
  if (slot.queryType == QT_TOC) return static_cast<uint16_t>(GetTOC());
  if (slot.queryType == QT_LOCAL) return static_cast<uint16_t>(psGetLocalLV());

  // The nothrow form gives null instead of an exception, which must not leave a function with C
  // linkage.
  auto* a = new (std::nothrow) Answer;
  if (!a) {
    nasFail("piNasGetQueryResp(): %s", nasRCText(PINAS_RC_NO_MEMORY));
    return PINAS_RC_NO_MEMORY;
  }
  // Cleared so that fields the API leaves unwritten reach the mappers as zeros and empty texts.
  std::memset(a, 0, sizeof *a);
  DataBlk blk = {};
  blk.stVersion = DataBlkVersion;
  blk.bufferPtr = reinterpret_cast<char*>(a);
  // The record version and buffer length tell the API what layout and room it has. The member
  // chosen here must be the one mapped for the same type after the read.
  switch (slot.queryType) {
    case QT_BACKUP:
    case QT_TOC_BACKUP:
      a->backup.stVersion = kvtQryRespBackupDataVersion;
      blk.bufferLen = sizeof a->backup;
      break;
    case QT_FILESPACES:
      a->fs.stVersion = kvtQryRespFSDataVersion;
      blk.bufferLen = sizeof a->fs;
      break;
    case QT_OPTION:
      a->option.stVersion = 2;
      blk.bufferLen = sizeof a->option;
      break;
    case QT_REMOTE_FS:
      nasPrepRemoteFsAnswer(&a->remoteFs);
      blk.bufferLen = sizeof a->remoteFs;
      break;
    default:
      // No answer record of ours for other types: the API's bytes land in the largest one.
      blk.bufferLen = sizeof *a;
      break;
  }
  rc = kvtGetNextQObj(slot.apiHandle, &blk);
  // Only this code brings an object to map; bytes that arrive with any other code, the end
  // included, are dropped.
  if (rc == ZOR_RC_MORE_DATA) {
    out->handle = in->handle;
    out->queryType = slot.queryType;
    switch (slot.queryType) {
      case QT_BACKUP:
      case QT_TOC_BACKUP:
        nasMapBackupResp(a->backup, out);
        break;
      case QT_FILESPACES:
        nasMapFsResp(a->fs, out);
        break;
      case QT_OPTION:
        nasMapOptionResp(a->option, out);
        break;
      case QT_REMOTE_FS:
        nasMapRemoteFsResp(a->remoteFs, out);
        break;
      default:
        break;
    }
    // Released only after the mapping, which reads from it; the other results release it below.
    delete a;
    return PINAS_RC_QUERY_MORE;
  }
  delete a;
  // The API's end becomes the plug-in's own PINAS_RC_QUERY_DONE, while other API codes pass
  // through unchanged apart from the cast.
  if (rc == ZOR_RC_FINISHED) {
    nasTraceOnly("piNasGetQueryResp(): zorGetNextQObj() Query Finish rc = %d", rc);
    return PINAS_RC_QUERY_DONE;
  }
  nasTraceOnly("piNasGetQueryResp(): zorGetNextQObj() failed. rc = %d", rc);
  return static_cast<uint16_t>(rc);
}

extern "C" uint16_t piNasEndQuery(piNasHandleIn_t* in, piNasStatusOut_t* out) {
  out->structVersion = 1;
  CtrlObject slot;
  int rc = nasCheckSession({"piNasEndQuery(): %s", "piNasEndQuery(): %s  nasHandle = %d.",
                            "piNasEndQuery(): %s  index = %d."},
                           in->structVersion, in->handle, &slot);
  if (rc != 0) return static_cast<uint16_t>(rc);
  if (slot.queryType == NAS_NO_QUERY) {
    nasFail("piNasGetQueryResp(): %s  ", nasRCText(PINAS_RC_END_NO_QUERY));
    return PINAS_RC_END_NO_QUERY;
  }
  // The slot is cleared before the API ends the query, so a failing API call still leaves it ready
  // for a new one, and a second end is refused with PINAS_RC_END_NO_QUERY.
  rc = nasUpdateSlot(in->handle, slot.apiHandle, NAS_STATE_QUERY_ENDED, NAS_NO_QUERY);
  if (rc == PINAS_RC_DEADLOCK) {
    char text[200];
    std::snprintf(text, sizeof text, "piNasEndQuery(): %s rc = %d", nasRCText(PINAS_RC_DEADLOCK), PINAS_RC_DEADLOCK);
    nasTrace(slot.apiHandle, text);
    return PINAS_RC_INTERNAL;
  }
  if (rc != 0) {
    nasFail("piNasEndQuery(): UpdateItem() failed. %s handle = %d", nasRCText(PINAS_RC_BAD_HANDLE),
            static_cast<int>(in->handle));
    return PINAS_RC_BAD_HANDLE;
  }
  // Uses the copy from the lookup, because the table entry already says NAS_NO_QUERY.
  switch (slot.queryType) {
    case QT_TOC: {
      const int first = kvtEndGetObj(slot.apiHandle);
      if (first != 0)
        nasFail("nasquery(%d):  piNasEndQuery(): zorEndGetObj() failed.  rc = %d", 580, first);
      // The data end runs even when the object end failed, so neither is left open. The first
      // failure wins: codes 0 and 5 return 5, codes 3 and 5 return 3.
      const int second = zorEndGetData(slot.apiHandle);
      if (second != 0)
        nasFail("nasquery(%d):  piNasEndQuery(): zorEndGetData() failed.  rc = %d", 591, second);
      return static_cast<uint16_t>(first != 0 ? first : second);
    }
    // The begin made no API query for this type, so there is none to end.
    case QT_LOCAL:
      return 0;
    default:
      // Remote file-system and table-of-contents image queries end here too, although they have
      // begin functions of their own.
      rc = kvtEndQuery(slot.apiHandle);
      if (rc != 0) nasFail("nasquery(%d):  piNasEndQuery(): zorEndQuery() failed.  rc = %d", 564, rc);
      return static_cast<uint16_t>(rc);
  }
}
