// QUERY BACKUPSET and QUERY BACKUPSETCONTENTS.
#include "client/clc/zrcqbset.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "client/clc/clbstat.h"
#include "client/clc/clcglob.h"
#include "client/clc/zrcdisp.h"
#include "client/clc/zrcquery.h"
#include "client/clc/zrctop.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuobjset.h"
#include "common/cu/cuobjverb.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/fiorest.h"
#include "common/mem/mempool.h"
#include "common/mem/zormem.h"
#include "common/nls/nlmsg.h"
#include "common/opt/clreport.h"
#include "common/fs/fsbackupset.h"
#include "common/opt/con/clerror.h"
#include "common/ut/base/abortrsn.h"
#include "common/ut/date.h"
#include "common/ut/llist.h"
#include "common/ut/svc/misc.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {

constexpr size_t kServerSetNameMax = 55;
constexpr size_t kLocalSetNameMax = 1537;
constexpr uint8_t kContentsSetType = 7;
constexpr uint8_t kAnyObjectType = 255;
constexpr uint8_t kServerSelector = 255;
enum : unsigned { kFsSize = 1025, kHlSize = 6000, kLlSize = 512, kLineSize = 8192 };

int location() { return zorcCB.location == 0 ? LOC_SERVER : zorcCB.location; }

const char* textOf(const char* s) { return s ? s : ""; }

// The node the query names: the as-node name of a proxy session, else the from-node.
const char* queryNodeOf(Sess_o* s) {
  const char* asNode = s->sessGetString(SESS_ATTR_ASNODE);
  if (s->sessGetUint8(SESS_ATTR_SESS_MODE) == SESS_MODE_VIRTUAL_SERVER && asNode && *asNode) return asNode;
  return textOf(s->sessGetString(SESS_ATTR_FROM_NODE));
}

void report(int rc, Sess_o* s, const char* text = nullptr) {
  ProcessError2(rc, s, text, nullptr, nullptr, 0, trSrcFile, __LINE__);
}

}  // namespace

Sess_o* ZrcLocalServerSession(Sess_o* sess) {
  if (!zorcCB.sess2) zorcCB.sess2 = CreateVSSession(sess);
  return zorcCB.sess2;
}

int QueryBackupset() {
  ZorcGlobalCB_t& c = zorcCB;
  const int where = location();
  const bool server = where == LOC_SERVER;
  const std::string name = c.backupSetName[0] ? c.backupSetName : c.opCount > 0 ? c.operands[0] : "*";
  Sess_o* sess = c.sess;
  bool local = false;
  if (server) {
    if (name.size() > kServerSetNameMax) {
      nlfprintf(stdout, 9393, name.c_str());
      return -1;
    }
  } else {
    // The name must also fit the control block's field, which keeps it for the volume
    // prompts: a name cut to the field would list another set, or none, as this one.
    if (name.size() > kLocalSetNameMax || name.size() >= sizeof c.backupSetName || clmAnyWildCards(name.c_str())) {
      nlfprintf(stdout, 9161, name.c_str());
      return -1;
    }
    int err = 0;
    if (where == LOC_FILE && (!fioFileExists(name.c_str(), &err) || err != 0)) {
      report(RC_NOT_FOUND, sess, name.c_str());
      return -1;
    }
    sess = ZrcLocalServerSession(c.sess);
    if (!sess) {
      report(RC_NO_MEMORY, c.sess);
      return -1;
    }
    local = true;
  }
  sess->sessSetString(SESS_ATTR_FROM_NODE, c.fromNode);
  if (c.fromOwner[0]) sess->sessSetString(SESS_ATTR_FROM_OWNER, c.fromOwner);
  const char* owner = sess->sessGetString(SESS_ATTR_FROM_OWNER);
  if (!owner || !*owner) sess->sessSetString(SESS_ATTR_FROM_OWNER, textOf(sess->sessGetString(SESS_ATTR_OWNER)));
  if (server) {
    if (const int rc = CheckSession(sess, SESS_LOAD_POLICY)) {
      report(rc, sess);
      return 1;
    }
    if (!sess->sessTestFuncMap(SESS_FUNC_BACKUP_SETS)) {
      report(RC_NO_CAPABILITY, sess);
      return 1;
    }
  } else if (const int rc = CheckSession(sess, SESS_LOAD_SESSION)) {
    report(rc, sess);
    sess->sessClose();
    return 1;
  }
  std::string pattern = server ? name : "*";
  snprintf(c.backupSetName, sizeof c.backupSetName, "%s", server ? "*" : name.c_str());
  const uint8_t deviceType = where == LOC_TAPE ? 2 : 1;
  const uint8_t selector = server ? kServerSelector : 0;
  const char* descr = c.descGiven && c.description[0] ? c.description : "*";
  const std::string node = queryNodeOf(sess), setOwner = textOf(sess->sessGetString(SESS_ATTR_FROM_OWNER));

  ZclBStatusOutput output;
  const int pool = zorpCreate(1, trSrcFile, __LINE__);
  LinkedList_t* list = pool == -1 ? nullptr : new_LinkedList(nullptr, 0);
  int result = -1;
  if (!list) {
    report(RC_NO_MEMORY, sess);
  } else {
    int rc = 0;
    for (bool retried = false;;) {
      rc = hlQryBackupSet(sess, list, pool, node.c_str(), setOwner.c_str(), pattern.c_str(), HL_OBJSET_BACKUPSET,
                          descr, nullptr, nullptr, nullptr, nullptr, c.backupSetName, deviceType, selector, 0,
                          &output);
      // No set of exactly that name: once more for the names that continue it.
      if (rc != ABORT_NO_BACKUP_SET || !server || retried || pattern.size() + 2 > kServerSetNameMax) break;
      retried = true;
      pattern += ".*";
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "QueryBackupset: no set %s, asking for %s\n", name.c_str(),
               pattern.c_str());
    }
    if (rc == 0 || rc == RC_NOTHING_MATCHED) {
      printf("\n");
      if (list->llGetNextItem(list, nullptr) == nullptr) nlprintf(1092);
      else ZrcPrintObjectSetList(list);
      result = 0;
    } else {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "QueryBackupset: the query ended with %d\n", rc);
      report(server ? RC_BSET_SERVER_FAILED : RC_BSET_LOCAL_FAILED, sess);
    }
  }
  if (local) sess->sessClose();
  if (list) delete_LinkedList(list);
  if (pool != -1) zorpDestroy(pool, trSrcFile, __LINE__);
  return result;
}

int ZrcListBackupsetContents(Sess_o* sess, const char* setName, uint8_t deviceClass, const char* node,
                             const char* owner, fileSpec_t* fspec) {
  int rc = cuBeginTxn(sess);
  if (rc == 0)
    rc = cuObjectSetContentsQuery(sess, node, owner, setName, kContentsSetType, node, owner, kAnyObjectType, fspec);
  if (rc != 0) {
    // A query never sent would end as an empty listing reported as success.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "QueryBackupsetContents: the query could not be sent: %d\n", rc);
    report(rc, sess);
    return 1;
  }
  std::string fs(kFsSize, '\0'), hl(kHlSize, '\0'), ll(kLlSize, '\0'), line(kLineSize, '\0');
  ZclBStatusOutput output;
  const std::string set = setName ? setName : "";
  int count = 0, shown = 0, volumes = 0;
  for (;;) {
    fs[0] = hl[0] = ll[0] = '\0';
    Attrib a{};
    ServerAttrib s{};
    rc = cuGetObjectSetTOCResp(sess, fs.data(), kFsSize, hl.data(), kHlSize, ll.data(), kLlSize, &a, &s, 0);
    if (s.groupList) {
      zorFree(s.groupList, trSrcFile, __LINE__);
      s.groupList = nullptr;
    }
    if (rc == OS_RC_VOLUME_FIRST || rc == OS_RC_VOLUME_LAST || rc == OS_RC_VOLUME_OTHER) {
      // Every request reads as a first one here: the set's own name answers the first,
      // the user names each later volume (the kept set name would answer it again).
      const bool first = volumes++ == 0;
      if (!first) zorcCB.backupSetName[0] = '\0';
      rc = hlAnswerVolumeRequest(sess, first ? OS_RC_VOLUME_FIRST : OS_RC_VOLUME_OTHER, first ? set.c_str() : "",
                                 deviceClass, &output);
      if (rc == 0) continue;
      break;
    }
    if (rc == OS_RC_CONFIRM) {
      rc = cuConfirmRespNum(sess, 1, 1);
      if (rc == 0) continue;
      break;
    }
    if (rc != 0) break;
    ++count;
    char date[DATE_TEXT_SIZE] = "", time[DATE_TEXT_SIZE] = "", size[40];
    dateFmt(&s.insDate, date, time);
    unsigned short width = 17;
    FormatNumberBuffer(a.size, a.client, size, &width);
    snprintf(line.data(), kLineSize, "%*s  %10s %-10s  %-10.10s  %c  %s%s%s", width, size, date, time, "<Unknown>",
             s.objState == 1 ? 'A' : 'I', fs.c_str(), hl.c_str(), ll.c_str());
    if (ZrcDisplayResp(line.c_str(), &shown) != 0) {
      nlprintf(11323);
      cuFlushServerStream(sess);
      nlprintf(11324);
      return RC_NO_MORE;
    }
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Total objects returned: %d.\n", count);
  if (rc != RC_NO_MORE && rc != RC_NOTHING_MATCHED) {
    // A listing that did not reach its end is a failure, never an empty success.
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "QueryBackupsetContents: the answer ended with %d\n", rc);
    report(RC_BSET_LOCAL_FAILED, sess);
    return 1;
  }
  return 0;
}

int QueryBackupsetContents() {
  ZorcGlobalCB_t& c = zorcCB;
  const int where = location();
  if (where == LOC_SERVER) {
    printf("Query BackupsetContents not supported to server.\n");
    return -1;
  }
  const uint8_t deviceClass = where == LOC_TAPE ? 2 : 1;
  Sess_o* sess = ZrcLocalServerSession(c.sess);
  if (!sess) {
    report(RC_NO_MEMORY, c.sess);
    return -1;
  }
  if (const int rc = CheckSession(sess, SESS_LOAD_SESSION)) {
    report(rc, sess);
    sess->sessClose();
    return 1;
  }
  fileSpec_t* fspec = fmNewFileSpec("*", "*", "*");
  if (!fspec) {
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "Error allocating filespec.\n");
    sess->sessClose();
    return -1;
  }
  if (!c.descGiven || !c.description[0]) snprintf(c.description, sizeof c.description, "*");
  const std::string node = queryNodeOf(sess), owner = textOf(sess->sessGetString(SESS_ATTR_FROM_OWNER));
  const int rc = ZrcListBackupsetContents(sess, c.backupSetName, deviceClass, node.c_str(), owner.c_str(), fspec);
  fmDeleteFileSpec(fspec);
  sess->sessClose();
  return rc;
}
