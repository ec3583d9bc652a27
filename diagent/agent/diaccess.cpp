// Access rules the GUI defines, checks and deletes, and the deletion of a file space.
// Both handlers read their verbs themselves: the set-node-access list comes as one verb
// per request, ended by a verb whose rule number is 0xFFFFFFFF.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/ctl/sesscntl.h"
#include "common/cu/cuauth.h"
#include "common/cu/cufs.h"
#include "common/filem/fmname.h"
#include "common/fs/corrstable.h"
#include "common/opt/ie/inclexcl.h"
#include "common/rs/rsaccess.h"
#include "common/unx/fs/psoper.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/oper.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/dicu/dicu.h"

namespace {

constexpr uint32_t kListEnd = 0xFFFFFFFFu;
enum : uint32_t { kFuncDelete = 1, kFuncCheck = 4 };

const char* orEmpty(const char* s) { return s ? s : ""; }

corrSTable_t* queryNodeTable(Sess_o* server) {
  corrSTable_t* t = new_CorrSTable(orEmpty(server->sessGetString(SESS_ATTR_FROM_NODE)), nullptr, 0, 0, nullptr, 0);
  if (t) t->ctGetTable(server);
  return t;
}

}  // namespace

std::string MakeFileString(const char* fileSpace, const char* dirName, const char* fileName) {
  const std::string any = gStrOSAnyMatch;
  std::string tail = dirName && *dirName ? dirName : any;
  if (fileName && *fileName) {
    if (!(any == fileName && tail == any)) {
      if (fileName[0] != '/') tail += '/';
      tail += fileName;
    }
  } else if (tail != any) {
    tail += '/';
    tail += any;
  }
  if (!fileSpace || !*fileSpace) return tail;
  if (strcmp(fileSpace, "/") == 0 && tail[0] == '/') return tail;
  std::string out = fileSpace;
  if (tail[0] != '/') out += '/';
  return out + tail;
}

int CheckEntry(Sess_o* server, const char* fullName, unsigned char objClass) {
  corrSTable_t* table = queryNodeTable(server);
  if (!table) return RC_NO_MEMORY;
  fileSpec_t* objName = nullptr;
  const int rc = buValidateAccess(server, static_cast<char>(objClass), &objName, table, fullName);
  if (objName) fmDeleteFileSpec(objName);
  delete_CorrSTable(table);
  return rc;
}

int diSetNodeAccess(Sess_o* server, Sess_o* gui, void**) {
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diSetNodeAccess\n");
  int rc = CheckSession(server, SESS_LOAD_SESSION);
  corrSTable_t* table = rc == 0 ? queryNodeTable(server) : nullptr;
  if (rc == 0 && !table) rc = RC_NO_MEMORY;
  auto q = std::unique_ptr<diSetNodeAccessReq>(new (std::nothrow) diSetNodeAccessReq{});
  if (rc == 0 && !q) rc = RC_NO_MEMORY;
  for (bool more = rc == 0; more;) {
    const unsigned char* v = gui->sessGetBufferP();
    diTraceVerb(v);
    // The unpacker reads fields only: a verb of another kind would be read as an access
    // rule and that rule defined on the server.
    if (diVerbCode(v) != diverb::SetNodeAccess) {
      rc = RC_BAD_VERB;
      break;
    }
    *q = diSetNodeAccessReq{};
    const int bad = dicuGetSetNodeAccess(v, q.get());
    if (bad != 0) {
      rc = bad;
      break;
    }
    TRACE_VA(TR_NODEACCESS, trSrcFile, __LINE__,
             "diSetNodeAccess: node <%s> user <%s> fs <%s> dir <%s> file <%s> type <%s> rule %u function %u\n",
             q->node, q->user, q->fileSpace, q->dirName, q->fileName, q->type, q->ruleNum, q->function);
    if (q->ruleNum == kListEnd) {
      more = false;
      break;
    }
    // The next request is read before this one is handled.
    unsigned char* next = nullptr;
    const int recv = diRecv(gui, &next);
    const unsigned char objClass = strcmp(q->type, "Backup") == 0 ? BU_RULE_BACKUP : BU_RULE_ARCHIVE;
    const std::string full = MakeFileString(q->fileSpace, q->dirName, q->fileName);
    if (q->function == kFuncDelete) {
      const int del = cuAuthDel(server, q->ruleNum);
      if (del != 0) {
        delete_CorrSTable(table);
        return del;
      }
      rc = 0;
    } else if (q->function == kFuncCheck) {
      const int first = CheckEntry(server, full.c_str(), objClass);
      int passed = first == 0;
      const size_t dl = strlen(q->dirName);
      if (!passed && dl > 0 && q->dirName[dl - 1] == '*') {
        q->dirName[dl - 1] = '\0';
        passed = CheckEntry(server, MakeFileString(q->fileSpace, q->dirName, q->fileName).c_str(), objClass) == 0;
      }
      rc = passed ? 0 : diLost(dicuSendSetNodeAccessCheck(gui, first));
    } else {
      fileSpec_t* objName = nullptr;
      if (full == gStrOSAnyMatch) {
        objName = fmNewFileSpec("", gStrOSAnyMatch, (std::string("/") + gStrOSAnyMatch).c_str());
        if (objName) {
          fmSetfsID(objName, NULL_FSID);
          fmSetFsCsType(objName, 0);
        }
      } else {
        operSrvTable_t t = ctOperTable(table);
        std::string fsName(PSOPER_BUF, '\0');
        const char* node = server->sessGetString(SESS_ATTR_FROM_NODE);
        objName = parseRestOperand(full.c_str(), node && *node ? node : nullptr, fsName.data(), &t, server);
      }
      if (objName) {
        // The user goes to the server as the GUI named it: sent empty, a grant to the
        // node's root would grant every user of that node access to the files.
        rc = cuAuthDefEnh(server, objClass, q->node, q->user, objName);
        TRACE_VA(TR_NODEACCESS, trSrcFile, __LINE__, "diSetNodeAccess: rc from cuAuthDefEnh = %d\n", rc);
        fmDeleteFileSpec(objName);
      } else {
        // Nothing defined is a failure: left as it was, the answer would report the rule
        // the GUI asked for as defined.
        rc = RC_PROTOCOL;
      }
    }
    if (recv != 0) {
      delete_CorrSTable(table);
      return diLost(recv);
    }
  }
  if (table) delete_CorrSTable(table);
  int s = dicuSendEndTxnResp(gui, rc == RC_NO_MORE ? 1 : 2, rc, nullptr);
  if (s == 0) s = diFlush(gui);
  if (s != 0) return diLost(s);
  return rc;
}

int diFSDelete(Sess_o* server, Sess_o* gui, void**) {
  const unsigned char* v = gui->sessGetBufferP();
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diFSDelete\n");
  int rc = CheckSession(server, SESS_LOAD_POLICY);
  diFSDeleteReq q{};
  if (rc == 0) rc = dicuGetFSDelete(v, &q);
  if (rc == 0) {
    // An id of 0 from the GUI is refused here: cuFSDel takes it as a program error, and
    // outside input must not reach that assertion.
    if (q.bIsNAS == 0) rc = q.fsID == 0 ? RC_INVALID_PARM : cuFSDel(server, q.fsID, q.repository);
    else rc = diNasFSDelete(server, gui, q.fsID);
  }
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "diFSDelete: fsID %u, result %d\n", q.fsID, rc);
  const int s = dicuSendResponse(gui, static_cast<unsigned>(rc));
  if (s == 0) return diLost(diFlush(gui));
  return diLost(s);
}
