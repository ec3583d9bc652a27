// The rules applied once every source of values was read.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "common/opt/ie/inclexcl.h"
#include "common/fio/fiorec.h"
#include "common/fio/fiorest.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/opt/optstore.h"
#include "common/opt/base/optutil.h"
#include "common/unx/psproc.h"
#include "common/unx/pssmall.h"
#include "common/ut/base/rc.h"
#include "common/ut/testflag.h"
#include "common/ut/trace.h"

namespace {

// Marks the records named by MYREPLICATIONSERVER and decides the fail-over mode.
void decideFailover(clientOptions* o, const char* supported, const char* unsupported) {
  bool any = false;
  for (replSvrConnData_t* r = o->replServerList; r; r = r->next) {
    // Cleared first, so a repeated call drops the mark of a server that is no longer named. Names
    // match without regard to case.
    r->used = 0;
    for (DomainEntryList* m = o->myReplServers; m; m = m->next)
      if (strcasecmp(m->name, r->serverName) == 0) {
        r->used = 1;
        any = true;
      }
  }
  o->failOverMode = any ? 1 : 0;
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "%s", any ? supported : unsupported);
}

// The text before the last slash: "/var/log/a.log" gives "/var/log", while "a.log" and "/a.log"
// both give an empty string.
std::string dirPart(const char* path) {
  std::string p = path ? path : "";
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "" : p.substr(0, slash);
}

}  // namespace

// Lets optSaveReplConnInfo decide the mode again after its rewrite, with its own trace texts.
void optDecideFailover(clientOptions* o, const char* supported, const char* unsupported) {
  decideFailover(o, supported, unsupported);
}

// With stripLast 0 the path is itself the directory; otherwise its last part is dropped, so
// "/a/b/f" creates "/a/b". A null or empty path, or one without a slash, gives -1.
int optCreateDirPath(const char* path, int stripLast) {
  if (!path || !*path || !strchr(path, '/')) return -1;
  std::string p = path;
  if (stripLast == 0) {
    if (p.size() > 1 && p.back() == '/') p.pop_back();
  } else {
    // The slash is certain to be found, since paths without one were refused above.
    p.erase(p.rfind('/'));
  }
  // Only the root was left, as for "/f", so there is nothing to create.
  if (p.empty()) return 0;
  return fioBuildPath(p.c_str()) == 0 ? 0 : -1;
}

namespace {

// The order of OptMakeListUnique: plain byte comparison of the two texts.
int OptSortCompare(const DomainEntryList* a, const DomainEntryList* b) { return strcmp(a->name, b->name); }

}  // namespace

void OptMakeListUnique(DomainEntryList** list) {
  if (!list || !*list || !(*list)->next) return;
  // The nodes are sorted as an array of pointers and linked anew afterwards, so the caller's list
  // order is lost.
  std::vector<DomainEntryList*> nodes;
  for (DomainEntryList* n = *list; n; n = n->next) nodes.push_back(n);
  // Insertion sort by plain byte comparison (lists are short).
  for (size_t i = 1; i < nodes.size(); ++i)
    for (size_t j = i; j > 0 && OptSortCompare(nodes[j - 1], nodes[j]) > 0; --j) std::swap(nodes[j - 1], nodes[j]);
  DomainEntryList* head = nullptr;
  DomainEntryList** link = &head;
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Sorting made equal names neighbours, and the last of them is kept. For b, a, a the order
    // becomes a, a, b, and the first a is freed. Its successor is still intact when the two are
    // compared.
    if (i + 1 < nodes.size() && OptSortCompare(nodes[i], nodes[i + 1]) == 0) {
      zorFree(nodes[i], trSrcFile, __LINE__);
      continue;
    }
    *link = nodes[i];
    // link is the address of the pointer to fill next, so the head needs no special case; the last
    // one is set to null after the loop to cut a stale next pointer.
    link = &nodes[i]->next;
  }
  *link = nullptr;
  *list = head;
}

// The steps run in order and the first failure ends them; what earlier steps changed in the store
// stays changed.
int clientOptions::optPostProcessOptions(optError* err) {
  int rc = 0;
  int savedWhere = includeExclude ? includeExclude->currentSourceNumber : 0;
  if (includeExclude) includeExclude->currentSourceNumber = 2;
  // Every early return below goes through fail, which puts the caller's source number back; a
  // plain return would leave the temporary one in place.
  auto fail = [&](int code) {
    if (err) err->rc = code;
    if (includeExclude) includeExclude->currentSourceNumber = savedWhere;
    return code;
  };

  // 2. Staging directory of the snapshot writer.
  if (!vssAltStagingDir[0]) {
    int s = psGetDefaultVssStagingPath(vssAltStagingDir);
    if (s != 0 && clientType != ctCLAPI) return fail(s);
  } else if (!TEST_DISABLE_CHECK_FOR_VORN.on) {
    std::string f = std::string(vssAltStagingDir) + "\\vorn.sys";
    if (access(f.c_str(), F_OK) == 0) {
      optCopyText(vssAltStagingDir, sizeof vssAltStagingDir, f.c_str());
      TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "VSSALTSTAGINGDIR is now '%s'.\n", vssAltStagingDir);
    }
  }

  // 3. The platform's system exclude list.
  if (!TEST_SKIPSYSTEMEXCLUDE.on && clientType != ctCLAPI) {
    DomainEntryList* list = nullptr;
    int s = psGetSystemExcludeList(&list);
    // A platform without such a list is no error; the empty list simply adds nothing.
    if (s != 0 && s != RC_NOT_SUPPORTED) {
      optFreeNameList(&list);
      return fail(s);
    }
    OptMakeListUnique(&list);
    // Each name is passed as a complete option statement, like the EXCLUDE texts built below.
    for (DomainEntryList* n = list; n; n = n->next) optValidateAnyOptionStr(n->name, 1, SRC_APPL);
    optFreeNameList(&list);
  }

  // 4. What the client never backs up: its own trace file and disk caches.
  if (includeExclude) includeExclude->currentSourceNumber = 3;
  if (clientType != ctCLAPI) {
    if (traceFile[0]) {
      // The quotes keep a path with blanks together as one value.
      std::string q = std::string("\"") + traceFile + "\"";
      optValidateAnyOptionStr(("EXCLUDE " + q).c_str(), 1, SRC_APPL);
      optValidateAnyOptionStr(("EXCLUDE.ARCHIVE " + q).c_str(), 1, SRC_APPL);
    }
    optValidateAnyOptionStr("EXCLUDE.DIR /.../.KvtCacheDir", 1, SRC_APPL);
  }
  if (includeExclude) includeExclude->currentSourceNumber = 2;

  // 5.
  optCreateDirPath(passwordDir, 0);

  // 6. A log wraps at a size or is pruned by age, never both.
  if (errorLogMax != 0 && errorLogRetention != 10000) return fail(OPT_RC_ERRLOG_MAX_RET);
  // The same pair of tests applies to each log: a maximum of 5 with a retention of 30 fails, a
  // maximum of 5 with 10000 passes.
  if (schedLogMax != 0 && schedLogRetention != 10000) return fail(OPT_RC_SCHLOG_MAX_RET);
  if (hsmLogMax != 0 && hsmLogRetention != 10000) return fail(OPT_RC_HSMLOG_MAX_RET);

  // 7. Log names not given go beside the error log.
  std::string dir = dirPart(errorLogName);
  auto beside = [&](char* field, size_t size, const char* name) {
    optBuildFullName(dir.c_str(), name, "/", field, size);
  };
  // A nonzero preSchLogName keeps the present name; the next two flags work the same way. With the
  // error log at "/var/log/err.log", dir is "/var/log".
  if (!preSchLogName) beside(schedLogName, sizeof schedLogName, "zorsched.log");
  if (!preAudLogName) beside(auditLogName, sizeof auditLogName, "zoraudit.log");
  if (!preHsmLogName) beside(hsmLogName, sizeof hsmLogName, "zorhsm.log");

  // 8.
  if (clusterNode) {
    fsubCheckClusterInit();
    if (!fsubIsClusterAvailable()) return fail(fsubGetClusterRC());
  }

  // 9. Deduplication conflicts switch it off.
  if (deduplication) {
    // Done before the conflict checks, so the raised value remains even when they switch
    // deduplication off.
    if (resourceUtilization == 1) resourceUtilization = 2;
    if (enableLanFree && !(TEST_DEDUP_LANFREE.on && TEST_DEDUP_LANFREE.value == 1)) {
      nlprintf(7901, "LANFREE");
      deduplication = 0;
    }
    // Tested independently of the LAN-free conflict, so both messages can appear in one run.
    if (subfileBackup) {
      nlprintf(7901, "SUBFILE");
      deduplication = 0;
    }
  }

  // 10.
  char cache[1025];
  if (!dedupCachePath[0]) {
    optGetCachePath(cache, sizeof cache);
    optCopyText(dedupCachePath, sizeof dedupCachePath, cache);
  }
  if (!nrTablePath[0]) {
    optGetCachePath(cache, sizeof cache);
    optCopyText(nrTablePath, sizeof nrTablePath, cache);
  }

  // 11.
  fsubSetClusterNodeFlag(clusterNode);
  fsubSetClusterDisksOnlyFlag(clusterDisksOnly);

  // 12. Node name.
  char host[1025] = "";
  psGetComputerName(host);
  optUpper7(host);
  if (!nodeNameGiven) {
    if (fsubIsClusterEnabled() && fsubGetClusterName()) {
      // Upper-casing works on a copy, which leaves the cluster's own text unchanged. The cluster
      // name takes precedence over the host name, and with neither nodeName stays as it was.
      std::string c = fsubGetClusterName();
      optUpper7(c.data());
      optCopyText(nodeName, sizeof nodeName, c.c_str());
    } else if (host[0]) {
      optCopyText(nodeName, sizeof nodeName, host);
    }
  } else if (clusterNode && fsubIsClusterAvailable() && strcasecmp(nodeName, host) == 0) {
    // On an available cluster node a given name must differ from the host name, ignoring case:
    // "alpha" on host ALPHA is refused.
    return fail(OPT_RC_CLUSTER_NODENAME);
  }

  // 13.
  fsubSetCaseSensitiveAware(caseSensitiveAware);
  // No step after this one fails, so the success code can be stored already.
  if (err) err->rc = rc;

  // 14. Buffers.
  if (diskBuffSize != 0) {
    // A given size is kept and only sets the flag: 32 gives 0, 33 gives 1.
    largeCommBuffers = diskBuffSize > 32 ? 1 : 0;
  } else if (clientType == ctCLSpaceMGT || clientType == ctCLAPI) {
    // With no size given, these two client types get 1023 and large buffers, but 32 and small ones
    // when LAN-free is enabled.
    if (!enableLanFree) {
      diskBuffSize = 1023;
      largeCommBuffers = 1;
    } else {
      diskBuffSize = 32;
      largeCommBuffers = 0;
    }
  } else {
    diskBuffSize = 32;
    largeCommBuffers = 0;
  }

  // 15. Replication.
  decideFailover(this, "optPostProcessOptions: fail over mode is supported\n",
                 "optPostProcessOptions: fail over mode is not supported\n");
  // Must follow decideFailover, which would set the mode again. The servers' used marks are left
  // as decided.
  if (clientType == ctCLSpaceMGT) {
    failOverMode = 0;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optPostProcessOptions: overriding failover mode; not supported by HSM client\n");
  } else if (clientType == ctCLAdmin && !TEST_REPLENABLEADMINFAILOVER.on) {
    failOverMode = 0;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optPostProcessOptions: overriding failover mode; not supported by admin client\n");
  }
  if (!langAbbrev[0]) getDefaultLangAbbrev(langAbbrev);
  if (includeExclude) includeExclude->currentSourceNumber = savedWhere;
  return rc;
}

int clientOptions::optPostProcessAdminOptions() {
  // An admin port of 0 counts as not given and leaves tcpPort alone.
  if (tcpAdminPort != 0) tcpPort = tcpAdminPort;
  decideFailover(this, "optPostProcessOptions: fail over mode is supported\n",
                 "optPostProcessAdminOptions: fail over mode is not supported\n");
  // Unlike optPostProcessOptions, this does not look at the client type: without the test flag the
  // mode is always cleared.
  if (!TEST_REPLENABLEADMINFAILOVER.on) {
    failOverMode = 0;
    TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "optPostProcessOptions: overriding failover mode; not supported by admin client\n");
  }
  if (!langAbbrev[0]) getDefaultLangAbbrev(langAbbrev);
  return 0;
}
