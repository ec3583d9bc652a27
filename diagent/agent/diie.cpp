// The GUI's include-exclude editor: which statement governs a name (diGetIEInfo) and a
// statement added to the options files (diInclExcl).  Both handlers read their verbs
// and answer themselves.
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/com/sess.h"
#include "common/com/ctl/sesscntl.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/agent/dihandlers.h"
#include "diagent/agent/diie.h"
#include "diagent/common/options/ieoptfile.h"
#include "diagent/dicu/dicu.h"

namespace {

// The answer's texts start at 38; its length counts 32,811 bytes beside them.
constexpr unsigned kIEInfoBase = 38, kIEInfoExtra = 32811 - 38, kIEInfoTextMax = 5124;
constexpr unsigned kPatternSize = 1280;

}  // namespace

int dicuGetIEInfoRequest(const unsigned char* verb, diGetIEInfoReq* q) {
  try {
    diReader r(verb, 38);
    q->fsType = r.u8(14);
    q->type = r.u8(15);
    q->funcType = r.u8(16);
    q->nodeType = r.u8(17);
    r.text(18, q->fullName, sizeof q->fullName, "fullName");
  } catch (int code) {
    return code;
  }
  return 0;
}

int dicuSendIEInfoResp(Sess_o* gui, const char* pattern, const char* srcFile) {
  constexpr unsigned kLimit = kIEInfoBase + kIEInfoExtra + 2 * kIEInfoTextMax;
  auto block = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[kLimit]);
  if (!block) return RC_NO_MEMORY;
  diPacker p(block.get(), kIEInfoBase, kIEInfoBase, kLimit);
  p.u16(12, 1);
  p.textAt(14, pattern, kIEInfoTextMax / 2);
  p.textAt(18, srcFile, kIEInfoTextMax / 2);
  int rc = p.finish(diverb::GetIEInfoResp, kIEInfoExtra);
  if (rc == 0) rc = diSendFlush(gui, block.get());
  return rc;
}

int dicuGetInclExclRequest(const unsigned char* verb, uint8_t* mode, uint8_t* function, char* pattern,
                           unsigned patternSize) {
  diReader r(verb, 36);
  try {
    *mode = r.u8(14);
    *function = r.u8(15);
    r.text(16, pattern, patternSize, "pattern");
  } catch (int code) {
    // A zero character inside the pattern would cut the statement short; as with a line
    // end, the statement is refused.
    return r.zeroRefused() ? RC_BAD_STATEMENT : code;
  }
  return 0;
}

int diGetIEInfo(Sess_o* server, Sess_o* gui, void**) {
  const unsigned char* v = gui->sessGetBufferP();
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diGetIEInfo\n");
  diTraceVerb(v);
  char pattern[kPatternSize] = "";
  std::string source;
  unsigned index = 0;
  if (CheckSession(server, SESS_LOAD_POLICY) == 0) {
    auto q = std::unique_ptr<diGetIEInfoReq>(new (std::nothrow) diGetIEInfoReq{});
    if (!q) return RC_NO_MEMORY;
    const int rc = dicuGetIEInfoRequest(v, q.get());
    if (rc != 0) return rc;
    ieGetPattern(server->sessGetPolicyObject(), q->fullName, q->funcType, q->nodeType, q->fsType, q->type, pattern,
                 index);
  }
  // The file of the governing statement.  Only when there is one: index 0 names the
  // system options file, which a name that no statement governs (or a session that
  // could not sign on) would then be answered as coming from.
  clientOptions* o = server->sessGetOptions();
  if (pattern[0] && o && o->includeExclude) {
    const char* f = GetIEFileName(o->includeExclude, index, o);
    source = f ? f : "";
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diGetIEInfo: pattern <%s> from <%s>\n", pattern, source.c_str());
  return diLost(dicuSendIEInfoResp(gui, pattern, source.c_str()));
}

int diInclExcl(Sess_o* server, Sess_o* gui, void**) {
  const unsigned char* v = gui->sessGetBufferP();
  TRACE_VA(TR_ENTER, trSrcFile, __LINE__, "=========> Entering diInclExcl\n");
  diTraceVerb(v);
  int rc = CheckSession(server, SESS_LOAD_POLICY);
  uint8_t mode = 0, function = 0;
  auto pattern = std::unique_ptr<char[]>(new (std::nothrow) char[DI_IE_PATTERN_SIZE]());
  if (rc == 0 && !pattern) rc = RC_NO_MEMORY;
  if (rc == 0) rc = dicuGetInclExclRequest(v, &mode, &function, pattern.get(), DI_IE_PATTERN_SIZE);
  clientOptions* o = server->sessGetOptions();
  if (rc == 0 && !o) rc = RC_NO_MEMORY;
  // Checked before it is stored: a line end in the GUI's pattern would add statements of
  // its own choosing to the options file, and a statement the parser refuses would leave
  // a file the agent no longer starts with.
  if (rc == 0) rc = diCheckInclExclStatement(o, mode, function, pattern.get());
  if (rc == 0) rc = iePrepareStatement(o, server->sessGetPolicyObject(), pattern.get(), nullptr, mode, function);
  if (rc != 0) TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "diInclExcl: the statement is not added: %d\n", rc);
  const int s = dicuSendResponse(gui, static_cast<unsigned>(rc), 0);
  return diLost(s == 0 ? diFlush(gui) : s);
}

int diCheckInclExclStatement(clientOptions* options, unsigned mode, unsigned function, const char* pattern) {
  if (!pattern || !*pattern || strpbrk(pattern, "\r\n") != nullptr) return RC_BAD_STATEMENT;
  // The remove path reads a whole EXCLUDE.DIR statement with its own quotes; every other
  // pattern becomes the statement the files will hold.
  if (mode == 1 && function == 6) return 0;
  if (strchr(pattern, '"') != nullptr) return RC_BAD_STATEMENT;
  const char* keyword = mode == 1 ? (function == 2 ? "INCLUDE.ARCHIVE" : "INCLUDE")
                                  : (function == 2 ? "EXCLUDE.ARCHIVE" : function == 6 ? "EXCLUDE.DIR" : "EXCLUDE");
  const std::string statement = std::string(keyword) + " \"" + pattern + "\"";
  return options->optValidateAnyOptionStr(statement.c_str(), 0, SRC_EDITOR) == 0 ? 0 : RC_BAD_STATEMENT;
}
