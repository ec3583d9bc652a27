// Feeds arbitrary options files to the option readers.  The first input byte picks
// the reading (0 prescan of the user file, 1 full user file, 2 system-file prescan,
// 3 full system file with its stanzas, 4 the line-list forms, 5 the list rewrite
// round trip); the rest is the file, written to a private temporary folder that
// serves as the client directory.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/opt/optmgr.h"
#include "common/opt/optrewrite.h"
#include "common/ut/envvars.h"

namespace {

char gDir[] = "/tmp/zor_fuzz_opt.XXXXXX";
std::string gUser, gSys, gCopy;

void removeFiles() {
  unlink(gUser.c_str());
  unlink(gSys.c_str());
  unlink(gCopy.c_str());
  rmdir(gDir);
}

bool writeFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536) return 0;
  static const bool made = [] {
    if (!mkdtemp(gDir)) abort();
    gUser = std::string(gDir) + "/zor.opt";
    gSys = std::string(gDir) + "/zor.sys";
    gCopy = std::string(gDir) + "/copy";
    setenv("ZOR_DIR", gDir, 1);
    setenv("ZOR_LOG", gDir, 1);
    unsetenv("ZOR_CONFIG");
    euGetEnvironment(nullptr);
    atexit(removeFiles);
    return true;
  }();
  (void)made;
  const int pass = data[0] % 6;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (!writeFile(pass <= 1 ? gUser : gSys, text)) return 0;

  Optmgr_t* m = new_OptionMgrObject(ctCLBackup, nullptr, nullptr);
  if (!m) return 0;
  clientOptions* o = m->optmgrReturnOptBlock();
  optError* e = new_optError();
  if (e) {
    switch (pass) {
      case 0: o->optPrescanTrOpt(gUser.c_str(), e); break;
      case 1: m->optmgrSetOptFileName(gUser.c_str()); m->optmgrRead_opt(o, 1); break;
      case 2: o->optPrescanSysOptFile(e); break;
      case 3: o->optPrescanSysOptFile(e); m->optmgrRead_sys(o, 1); break;
      case 4: {
        FILE* f = fopen(gSys.c_str(), "r");
        osListElement_t *head = nullptr, *tail = nullptr, *cursor = nullptr;
        uint32_t count = 0;
        if (f && optGetFile(f, &head, &tail, &cursor, &count)) {
          o->currentError = e;
          int line = 0;
          osListElement_t* c = nullptr;
          // The user form goes on after each failing line until the list ends.
          for (int guard = 0; guard < 100000 && o->optGetNextErrorString(head, tail, &c, &line, 0, 0) != 0; ++guard)
            if (!c || !c->next) break;
          c = nullptr;
          line = 0;
          o->optGetNextErrorString(head, tail, &c, &line, 1, 1);
        }
        if (f) fclose(f);
        freeResources(&head, &tail, &cursor, &count);
        break;
      }
      case 5: {
        FILE* f = fopen(gSys.c_str(), "r");
        osListElement_t *head = nullptr, *tail = nullptr, *cursor = nullptr;
        uint32_t count = 0;
        if (f && optGetFile(f, &head, &tail, &cursor, &count)) {
          FILE* out = fopen(gCopy.c_str(), "w");
          if (out && optSetFile(out, head) == 1) {
            FILE* back = fopen(gCopy.c_str(), "r");
            std::string copy;
            int c;
            while (back && (c = getc(back)) != EOF) copy += static_cast<char>(c);
            if (back) fclose(back);
            if (copy != text) abort();  // the round trip must give the same bytes
          }
        }
        if (f) fclose(f);
        freeResources(&head, &tail, &cursor, &count);
        break;
      }
    }
    o->optFreeSavedErrors();
    delete_optError(e);
  }
  optmgrCleanUpOpt(o);
  optionsP = nullptr;
  delete_OptionMgrObject(m);
  return 0;
}
