// The messages of option errors, one row per code.
#include "common/opt/opterrmsg.h"

#include <cstdarg>

#include "common/fio/fiorec.h"
#include "common/nls/nlmsg.h"
#include "common/opt/base/optobj.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/ie/matchx.h"
#include "common/string/tokutil.h"
#include "common/ut/base/rc.h"

static_assert(int{OPT_RC_CLUSTER_NO_SERVICE} == int{FSUB_NO_CLUSTER_SERVICE});

namespace {

using I = optErrorInsert;
constexpr optErrorMessage G = kOptErrorGeneral;
constexpr optErrorMessage M(unsigned msg, I insert = I::None) { return {msg, insert}; }
constexpr optErrorMessage kNone{0, I::None};
constexpr uint8_t kAll = OPT_REPORT_START_UP | OPT_REPORT_COMMAND_LINE | OPT_REPORT_API;
constexpr uint8_t kClient = OPT_REPORT_START_UP | OPT_REPORT_COMMAND_LINE;

// A row that every reporter but the agent shares: the same message for all three.
constexpr optErrorRow same(int rc, optErrorMessage m) { return {rc, m, m, m, kNone, {}, kNone, nullptr, I::None}; }
// The general message and one follow-up line for all three, which the agent prints alone.
constexpr optErrorRow pattern(int rc, unsigned followUp, const char* agentName) {
  return {rc, G, G, G, kNone, {{M(followUp), kAll, false}}, M(followUp), agentName, I::None};
}
// The same message everywhere, the agent's included.
constexpr optErrorRow shared(int rc, optErrorMessage m, const char* agentName, I agentLine = I::None) {
  return {rc, m, m, m, kNone, {}, m, agentName, agentLine};
}
// The client's message (both of its reporters), the general one for the API.
constexpr optErrorRow clientOnly(int rc, optErrorMessage m) {
  return {rc, m, m, G, kNone, {}, kNone, nullptr, I::None};
}

constexpr optErrorRow kRows[] = {
    shared(RC_NO_MEMORY, M(1098), "CLI_Terminate_No_Memory"),
    pattern(MX_RC_NO_DELIM_AFTER, 1041, "COM_Patt_Must_Begin_With_Dir"),
    pattern(MX_RC_NO_DELIM_BEFORE, 1042, "COM_Patt_Missing_Delim"),
    shared(RC_FIO_FS_GONE, M(1251), "CLI_FS_Not_Ready"),
    {OPT_RC_INVALID, G, G, G, kNone, {{M(1038, I::Token), kAll, false}}, G, "COM_Options_Emsg", I::General},
    clientOnly(OPT_RC_NO_DEFAULT_FILE, M(990, I::File)),
    {OPT_RC_BAD_QUOTE, G, G, G, kNone, {{M(1043), kAll, false}}, M(1043), "COM_Options_Emsg", I::General},
    shared(OPT_RC_NO_HOST_ADDR, M(1218), "CLI_Abort_No_Host_Addr"),
    shared(OPT_RC_FILE_NOT_FOUND, M(1035, I::File), "COM_OptFileNotFound", I::File),
    pattern(OPT_RC_NODENAME_CONFLICT, 1219, "CLI_Abort_Machine_Same"),
    shared(OPT_RC_NO_STANZA, M(1217, I::Keyword), "CLI_Abort_No_Server"),
    pattern(OPT_RC_BEFORE_STANZA, 1037, "COM_Invalid_Keyword"),
    // At start-up a pattern too complex also gets the closing-bracket line.
    {IE_RC_TOO_BIG, G, G, G, kNone, {{M(1039), kAll, false}, {M(1040), OPT_REPORT_START_UP, false}}, M(1039),
     "COM_Patt_Too_Complex", I::None},
    pattern(IE_RC_NOT_CLOSED, 1040, "COM_Patt_Missing_Bracket"),
    {OPT_RC_NOT_KNOWN_HERE, G, M(262), G, kNone, {}, kNone, nullptr, I::None},
    // The file that could not be opened: the option's value, else the options file.
    {OPT_RC_IE_FILE, G, G, G, kNone, {{M(297, I::GivenOrFile), kClient, true}}, M(297, I::GivenOrFile),
     "ZRC_FILE_OPEN_FAILED", I::None},
    shared(OPT_RC_CLUSTER_NODENAME, M(1156), "COM_Invalid_Nodename"),
    same(OPT_RC_ERRLOG_MAX_RET, M(1465)),
    same(OPT_RC_SCHLOG_MAX_RET, M(1466)),
    same(OPT_RC_NOT_FOR_PROGRAM, M(7904)),
    // The API reports the HSMLOG pair's message under 431, the client under 441.
    {RC_DISK_FULL2, G, G, M(2174), kNone, {}, kNone, nullptr, I::None},
    // Such a line has no keyword or value: only the file and the line are named.
    clientOnly(OPT_RC_LINE_TOO_LONG, M(1044, I::LineLimit)),
    clientOnly(OPT_RC_HSMLOG_MAX_RET, M(2174)),
    {OPT_RC_VALUE_CONFLICT, M(2111), G, G, kNone, {}, kNone, nullptr, I::None},
    shared(RC_FSP_DUP_NAME, M(1131), "CLI_Dup_Label"),
    shared(RC_FSP_NO_LABEL, M(1130), "CLI_No_Label"),
    {RC_TOKEN_TOO_LONG, G, G, M(1246, I::TokenLimit), kNone, {}, kNone, nullptr, I::None},
    {OPT_RC_LIB_NO_STANZA, G, G, M(1035, I::File), M(263), {}, kNone, nullptr, I::None},
    {OPT_RC_NAMED_FILE_INVALID, M(2191, I::File), G, G, kNone, {}, M(2191, I::File), "Cli_VSS_Staging_Path_failed",
     I::File},
    clientOnly(OPT_RC_CLUSTER_FIRST, M(1476)),
    clientOnly(OPT_RC_CLUSTER_FIRST + 1, M(1477)),
    same(OPT_RC_CLUSTER_FIRST + 2, M(1478)),
    clientOnly(OPT_RC_CLUSTER_FIRST + 3, M(1479)),
    shared(OPT_RC_CLUSTER_NOT_ENABLED, M(1480), "CLI_Cluster_Service_Not_Enabled"),
    same(OPT_RC_CLUSTER_NO_SERVICE, M(1481)),
    {OPT_RC_CLUSTER_UNKNOWN, M(1482, I::ClusterState), G, M(1482, I::ClusterState), kNone, {}, M(1482, I::ClusterState),
     "CLI_Cluster_Unknown_Error", I::ClusterState},
};

void emit(FILE* out, unsigned msg, ...) {
  va_list ap;
  va_start(ap, msg);
  if (out) nlvfprintf(out, msg, ap);
  else nlvfprintf(msg, ap);
  va_end(ap);
}

}  // namespace

const optErrorRow optErrorOther = {0, G, G, G, kNone, {}, M(1236), "CLI_Unexpected_Error", I::None};

const optErrorRow& optErrorRowOf(int rc) {
  for (const optErrorRow& r : kRows)
    if (r.rc == rc) return r;
  return optErrorOther;
}

void optErrorPrint(FILE* out, const optErrorMessage& m, const optErrorInserts& in) {
  const unsigned msg = m.msg;
  switch (m.insert) {
    case I::None: if (msg) emit(out, msg); break;
    case I::General: emit(out, msg, in.keyword, in.fileName, in.line, in.value); break;
    case I::File: emit(out, msg, in.fileName); break;
    case I::Keyword: emit(out, msg, in.keyword); break;
    case I::Token: emit(out, msg, in.token); break;
    case I::GivenOrFile: emit(out, msg, in.given && *in.given ? in.given : in.fileName); break;
    case I::ClusterState: emit(out, msg, fsubGetClusterRS()); break;
    case I::TokenLimit: emit(out, msg, kQuotedTokenMax); break;
    case I::LineLimit: emit(out, msg, in.line, in.fileName, OPT_LINE_MAX); break;
  }
}

void optErrorPrintGeneral(FILE* out, const optErrorRow& row, uint8_t reporter, const optErrorInserts& in) {
  optErrorPrint(out, kOptErrorGeneral, in);
  for (const optErrorFollowUp& f : row.followUps)
    if (f.message.msg && (f.by & reporter)) optErrorPrint(f.onStdout ? stdout : out, f.message, in);
}
