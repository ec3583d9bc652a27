// The message table of the plug-in's return codes; the texts are the shared table's own,
// spelling included.
#include "plugin/nas/nasrc.h"

#include <cstring>

namespace {

struct RcText {
  uint16_t code;
  const char* text;
};

// The lookup takes the first row with a matching code, so each code needs a single row, while the
// rising order only helps the reader. A new text must fit, with its terminator, the 100 bytes that
// nasRCMsg() callers provide; the longest now is 78 characters, at 4135.
constexpr RcText kTexts[] = {
    {0, "Image Utility OK."},
    {4103, "Image Utility internal error."},
    {4104, "Caller's Image Library version is higher than current version."},
    {4105, "Caller Struct version is higher than compiler time struct version."},
    {4106, "Invalid nasHandle."},
    {4107, "Run time API level is lower than compilie time API level."},
    {4120, "piNasGetQueryResp() is called before piNasBeginQuery()."},
    {4121, "piNasEndQuery() is called before piNasBeginQuery()."},
    {4122, ""},
    {4123, ""},
    {4124, "zorBeginTxn() failed."},
    {4125, "zorBindMC() failed."},
    {4126, "zorSendObj() failed."},
    {4127, "zorEndSendObj() failed."},
    {4128, "prepareSend() failed."},
    {4130, "Image restore successfuly but mount failed."},
    {4131, "Image TOC backup failed."},
    {4135, "Image backup for the raw device OK.  TOC backup of raw device is not supported"},
    {4136, "There is no previously backup TOC for this file system."},
    {4137, ""},
    {4150, "Caller's callback struct version is high."},
    {4151, "User aborted the operation."},
    {4156, "A deadlock was detected"},
    {4157, "An OS System call failed.  Check previous error messages."},
    {4158, "Spceified device is not local or doesn't exist."},
    {4160, "psInitForSend() failed."},
    {4161, "psGetBuffer()  read system call failed."},
    {4162, "psPutBuffer()  write system call failed."},
    {4164, "psInitForRcv() failed."},
    {4165, "mount() system call failed."},
    {4169, "new or malloc failed.  Not enough space ."},
    {4185, "Source and destination fs type don't match."},
    {65535, "Image Utility failed."},
};

}  // namespace

// The result points into the constant table, so nobody frees it and it stays valid. Codes such as
// 4100 and 4101 have no row and give null, so test the result before printing it with %s.
const char* nasRCText(uint16_t code) {
  for (const RcText& r : kTexts)
    if (r.code == code) return r.text;
  return nullptr;
}

// The return value tells whether a text was found, not what the code means: 4106 gives 0 and
// "Invalid nasHandle.", while 4100 has no row and gives 4100 with the substitute text.
int nasRCMsg(uint16_t code, char* buffer) {
  if (!buffer) return PINAS_RC_NO_BUFFER;
  const char* t = nasRCText(code);
  if (!t) {
    std::strcpy(buffer, "Invalid return code.");
    return PINAS_RC_INVALID_RC;
  }
  std::strcpy(buffer, t);
  return 0;
}
