// Access validation: the objects a rule names must be on the server.
#include "common/rs/rsaccess.h"

#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/com/sessfeat.h"
#include "common/cu/cuarch.h"
#include "common/cu/cubackqry.h"
#include "common/cu/curesp.h"
#include "common/cu/cutxn.h"
#include "common/filem/fmname.h"
#include "common/fio/attrib.h"
#include "common/fs/corrstable.h"
#include "common/mem/zormem.h"
#include "common/opt/optstore.h"
#include "common/unx/fs/psoper.h"
#include "common/ut/date.h"
#include "common/ut/svc/oper.h"
#include "common/ut/base/clitype.h"
#include "common/ut/base/rc.h"
#include "common/ut/svc/plugin.h"
#include "common/ut/trace.h"

namespace {

constexpr unsigned kHlSize = 6001, kLlSize = 513, kDescrSize = 256;
constexpr uint8_t kAnyState = 255, kAnyType = 255, kOrdering = 2;
constexpr const char* kAnyMatch = "*";
buImageQueryFn_t gImageQuery = nullptr;

// Reads the query's answers to their end (with the API library's readers for the API
// client): the end code.
int readToEnd(Sess_o* sess, bool backup, bool api) {
  std::string hl(kHlSize, '\0'), ll(kLlSize, '\0'), descr(kDescrSize, '\0');
  uint32_t fsId = 0;
  Attrib a{}, base{};
  // The API readers copy each object's own information out; room for the largest.
  std::vector<unsigned char> info(0xFFFF), baseInfo(0xFFFF);
  ApiReturnAttrib apiAttr{}, apiBase{};
  apiAttr.objInfo = info.data();
  apiAttr.objInfoSize = static_cast<uint16_t>(info.size());
  apiBase.objInfo = baseInfo.data();
  apiBase.objInfoSize = static_cast<uint16_t>(baseInfo.size());
  ApiQueryResp apiResp{};
  ServerAttrib sa{};
  int leader = 0;
  uint8_t toc = 0;
  int rc;
  do {
    if (api && backup)
      rc = apicuGetBackQryResp(sess, &fsId, &hl[0], kHlSize, &ll[0], kLlSize, &apiAttr, &sa, &apiResp, 0, &apiBase,
                               &leader, &toc, 0);
    else if (api)
      rc = apicuGetArchQryResp(sess, &fsId, &hl[0], kHlSize, &ll[0], kLlSize, &apiAttr, &sa, &descr[0], kDescrSize,
                               &apiResp, 0);
    else if (backup)
      rc = cuGetBackQryResp(sess, &fsId, &hl[0], kHlSize, &ll[0], kLlSize, &a, &base, &sa, 0, nullptr, nullptr, 0, 0,
                            nullptr, nullptr, nullptr);
    else
      rc = cuGetArchQryResp(sess, &fsId, &hl[0], kHlSize, &ll[0], kLlSize, &a, &sa, &descr[0], kDescrSize, 0, 0,
                            nullptr);
    if (sa.groupList) {
      ZORFREE(sa.groupList);
      sa.groupList = nullptr;
    }
  } while (rc == 0);
  return rc;
}

// The API client hands in its own file specification instead of an operand to parse.
bool isApiClient(Sess_o* sess) {
  cliType_t type = ctCLBackup;
  clientOptions* opts = sess ? sess->sessGetOptions() : nullptr;
  if ((opts ? opts->optGetClientType(&type) : optGetClientType(&type)) != 0) return false;
  return type == ctCLAPI;
}

}  // namespace

void buSetImageQuery(buImageQueryFn_t fn) { gImageQuery = fn; }

int buValidateAccess(Sess_o* sess, char ruleType, fileSpec_t** fspec, corrSTable_t* serverTable, const char* operand) {
  if (!fspec) return BU_ACCESS_BAD_OPERAND;
  const bool api = isApiClient(sess);
  if (!api) *fspec = nullptr;
  if (!operand) return BU_ACCESS_BAD_OPERAND;
  const std::string anyName = std::string("/") + kAnyMatch;
  if (strcmp(operand, kAnyMatch) == 0) {
    // Every object of the node.
    if (!api) *fspec = fmNewFileSpec("", kAnyMatch, anyName.c_str());
    if (!*fspec) return BU_ACCESS_BAD_OPERAND;
    fmSetFsCsType(*fspec, sess->sessIsUnicodeEnabled() ? 1 : 0);
    fmSetfsID(*fspec, NULL_FSID);
    return BU_ACCESS_OK;
  }
  if (!api) {
    const char* node = sess->sessGetString(SESS_ATTR_FROM_NODE);
    operSrvTable_t table{};
    if (serverTable) table = ctOperTable(serverTable);
    std::string fsName(PSOPER_BUF, '\0');
    *fspec = parseRestOperand(operand, node && *node ? node : nullptr, &fsName[0], serverTable ? &table : nullptr,
                              sess);
  }
  fileSpec_t* f = *fspec;
  if (!f) return BU_ACCESS_BAD_OPERAND;
  if (f->fsID == NULL_FSID) return BU_ACCESS_NO_FS;
  if ((!f->ll || !*f->ll) && fmSetFileName(f, anyName.c_str()) != 0) return BU_ACCESS_BAD_OPERAND;
  const bool backup = ruleType == BU_RULE_BACKUP;
  // A rule for the whole file space names no object (the parse gives it the any-match
  // name); images are of whole volumes, so only such a rule can be met by them.
  const bool named = f->ll && *f->ll && strcmp(f->ll, "/*") != 0 && strcmp(f->ll, kAnyMatch) != 0;
  if (cuBeginTxn(sess) != 0) return BU_ACCESS_QUERY_FAILED;
  int rc;
  if (backup) {
    nfDate pit{};
    dateSetMinusInfinite(&pit);
    // Objects of any type: a rule may name files, which a directory query would miss.
    rc = cuBackQry(sess, nullptr, f, kAnyType, 0, 0, nullptr, kAnyState, kOrdering, &pit, 0);
  } else {
    nfDate lo{}, hi{}, elo{}, ehi{};
    dateSetMinusInfinite(&lo);
    dateSetPlusInfinite(&hi);
    dateSetMinusInfinite(&elo);
    dateSetPlusInfinite(&ehi);
    char descr[] = "*";
    // The archive copies of the session's owner.
    const char* who = sess->sessGetString(SESS_ATTR_OWNER);
    std::string owner = who ? who : "";
    rc = cuArchQry(sess, nullptr, f, kAnyType, 0, 0, owner.empty() ? nullptr : owner.data(), kOrdering, &lo, &hi,
                   &elo, &ehi, descr);
  }
  if (rc != 0) return BU_ACCESS_QUERY_FAILED;
  rc = readToEnd(sess, backup, api);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "buValidateAccess(): query of '%s' ended with %d\n", operand, rc);
  if (rc == RC_NO_MORE) return BU_ACCESS_OK;
  // A file space without backups may still hold volume images: the image plug-in
  // is asked for them when it and the server can answer.
  if (rc == RC_NOTHING_MATCHED) {
    if (!backup || named || !IsPluginAvailable(PI_TYPE_IMAGE) || !sess->sessTestFuncMap(SESS_FUNC_IMAGE))
      return BU_ACCESS_NO_OBJECT;
    if (!gImageQuery) {
      TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "buValidateAccess(): no image query is installed\n");
      return BU_ACCESS_NO_OBJECT;
    }
    const int irc = gImageQuery(sess, f);
    TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "buValidateAccess(): image query of '%s' ended with %d\n", operand, irc);
    if (irc == RC_NO_MORE) return BU_ACCESS_OK;
    return irc == RC_NOTHING_MATCHED ? BU_ACCESS_NO_OBJECT : BU_ACCESS_QUERY_FAILED;
  }
  return BU_ACCESS_QUERY_FAILED;
}

dsCompare_t SearchOnString(void* a, void* b) {
  const char* s1 = static_cast<const char*>(a);
  const char* s2 = static_cast<const char*>(b);
  TRACE_VA(TR_GENERAL, trSrcFile, __LINE__, "SearchOnString(): Comparing string1 = <%s> to string2 = <%s>. \n",
           s1 ? s1 : "", s2 ? s2 : "");
  if (!s1 || !s2) return s1 == s2 ? DS_CMP_EQUAL : (s1 ? DS_CMP_GREATER : DS_CMP_LESS);
  const int c = strcasecmp(s1, s2);
  return c == 0 ? DS_CMP_EQUAL : (c > 0 ? DS_CMP_GREATER : DS_CMP_LESS);
}
