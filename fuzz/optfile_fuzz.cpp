// Feeds arbitrary options files to the option reader.  The first input byte picks the
// pass (even: the full read, odd: the trace and log prescan); the rest is the file,
// written to a private temporary file.  The whole text also goes through the comma
// replacement and the keyword lookup.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/opt/optcleanup.h"
#include "common/opt/optmgr.h"

namespace {

char gDir[] = "/tmp/zor_fuzz_opt.XXXXXX";
char gFile[sizeof gDir + 8];

void removeFile() {
  unlink(gFile);
  rmdir(gDir);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    snprintf(gFile, sizeof gFile, "%s/u.opt", gDir);
    atexit(removeFile);
    return true;
  }();
  (void)made;
  bool prescan = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string copy = text;
  replaceNonQuotedCommas(copy.data());
  (void)optGetOptionId(text.c_str());

  int fd = open(gFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!ok) return 0;

  Optmgr_t* m = new_OptionMgrObject(ctCLBackup, nullptr, nullptr);
  if (!m) return 0;
  clientOptions* o = m->optmgrReturnOptBlock();
  if (prescan) {
    optError* e = new_optError();
    if (e) {
      o->optPrescanTrOpt(gFile, e);
      optError::deleteError(e);
    }
    o->optFreePendingErrors();
  } else if (m->optmgrSetOptFileName(gFile) == 0) {
    m->optmgrRead_opt(o, 1);
  }
  optmgrCleanUpOpt(o);
  optionsP = nullptr;
  delete_OptionMgrObject(m);
  return 0;
}
