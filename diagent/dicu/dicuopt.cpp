// The single-option exchange (diSendOption and its answer) and the agent's store of
// the per-server prompt-suppression setting: "key=value" lines in zor.ini of the
// working directory.
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <new>
#include <string>

#include "client/comgui/zcgdata.h"
#include "common/com/sess.h"
#include "common/com/sessattrids.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/dicu/dicu.h"

namespace {

constexpr unsigned kWorkDirSize = 1074;
constexpr unsigned kOptionBlock = 30;
// The answer's header counts 15 bytes, one short of its fields: the GUI reads it so.
constexpr unsigned kOptionRespLength = 15;

// The data file in the working directory: "" when the directory cannot be read.
std::string iniName() {
  char cwd[kWorkDirSize];
  if (getcwd(cwd, sizeof cwd) == nullptr || cwd[0] == '\0') return "";
  // The folder followed by "\zor.ini" (a backslash): the name the settings are kept under.
  return std::string(cwd) + "\\zor.ini";
}

std::string promptKey(Sess_o* server) {
  const char* address = server->sessGetString(SESS_ATTR_PEER_ADDRESS);
  return std::string(address ? address : "") + ".supressPrompt";
}

}  // namespace

int dicuGetOptionRequest(Sess_o* gui, uint16_t* optionType, char* key, unsigned keySize, char* value,
                         unsigned valueSize) {
  const unsigned char* v = gui->sessGetBufferP();
  if (diVerbCode(v) != diverb::SendOption) return RC_PROTOCOL;
  diTraceVerb(v);
  try {
    diReader r(v, 40);
    *optionType = r.u16(14);
    r.text(16, key, keySize, "key");
    r.text(20, value, valueSize, "value");
  } catch (int code) {
    return code;
  }
  TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "Exiting dicuGetOptionRequest()\n");
  return 0;
}

int dicuSendOptionRespRequest(Sess_o* gui, int resultCode) {
  auto* block = new (std::nothrow) unsigned char[kOptionBlock]();
  if (!block) return RC_NO_MEMORY;
  diPacker p(block, 16, 16);
  p.u16(12, 1);
  p.u16(14, static_cast<unsigned>(resultCode));
  int rc = p.finish(diverb::SendOptionResp);
  if (rc == 0) {
    // The header's total: the GUI's own reading of this verb.
    block[8] = block[9] = block[10] = 0;
    block[11] = kOptionRespLength;
    rc = diSendFlush(gui, block);
  }
  delete[] block;
  return rc;
}

int dicuWriteOption(Sess_o* server, int option, const char* key, char* value) {
  if (!server || !key || !value) return RC_INVALID_PARM;
  if (option != DI_OPTION_SUPPRESS_PROMPT) return 0;
  const std::string file = iniName();
  if (file.empty()) return RC_NO_WORK_DIR;
  auto* data = new (std::nothrow) ZcgBaseDataServer(file.c_str());
  if (!data) return RC_NO_MEMORY;
  for (char* c = value; *c; ++c) *c = static_cast<char>(toupper(static_cast<unsigned char>(*c)));
  const int on = strcmp(value, "TRUE") == 0 ? 1 : 0;
  int rc = 0;
  if (!data->setInt(promptKey(server).c_str(), on) || !data->saveAllData()) {
    TRACE_VA(TR_COMGUI, trSrcFile, __LINE__, "dicuWriteOption: %s cannot be written\n", file.c_str());
    // Not 0: the GUI would be told the setting is stored when it is not.
    rc = RC_NO_WORK_DIR;
  }
  delete data;
  return rc;
}

int dicuReadOption(Sess_o* server, int option, const char* key, int* value) {
  if (!server || !key || !value) return RC_INVALID_PARM;
  if (option != DI_OPTION_SUPPRESS_PROMPT) return 0;
  const std::string file = iniName();
  if (file.empty()) return RC_NO_WORK_DIR;
  auto* data = new (std::nothrow) ZcgBaseDataServer(file.c_str());
  if (!data) return RC_NO_MEMORY;
  int v = 0;
  if (!data->getInt(promptKey(server).c_str(), &v)) v = 0;
  *value = v;
  delete data;
  return 0;
}
