// The console and security operations of the session object before the session
// layer supplies them: each traces what is missing and answers 131, none or false.
#include "common/com/sess.h"

#include "common/opt/optstore.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"

namespace {
int missing(const char* what) {
  TRACE_VA(TR_SESSION, trSrcFile, __LINE__, "Sess_o::%s: the session layer does not supply this operation\n",
           what);
  return RC_UNEXPECTED;
}
}  // namespace

uint16_t Sess_o::sessGetUint16(int) {
  missing("sessGetUint16");
  return 0;
}
cliType_t Sess_o::sessGetClientType() {
  clientOptions* o = sessGetOptions();
  if (!o) o = optGetThreadOptionP();
  return o ? static_cast<cliType_t>(o->clientType) : ctCLBackup;
}
const char* Sess_o::sessGetPassword() const {
  missing("sessGetPassword");
  return "";
}
void Sess_o::sessSetPassword(const char*) { missing("sessSetPassword"); }
void Sess_o::sessClearPassword() { missing("sessClearPassword"); }
int Sess_o::sessOpen() { return missing("sessOpen"); }
const unsigned char* Sess_o::sessGetSignOnKey() {
  missing("sessGetSignOnKey");
  return nullptr;
}
void* Sess_o::sessGetConnInfo() { return nullptr; }

cliType_t cuGetClientType(Sess_o* sess) { return sess ? sess->sessGetClientType() : ctCLBackup; }
