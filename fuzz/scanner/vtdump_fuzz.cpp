// The value-tree dump parser over any bytes (a response the inventory library reads from
// the probe's pipe).  Property: a parsed tree written again and parsed again writes the
// same text (the writer's output is a fixed point of parse-then-write).
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzz/scanner/vt_bytes.h"
#include "scanner/probe/vt/vt.h"

namespace {

// Standard output goes to a memory file for the whole run; each write is read back.
int outputFile() {
  static int fd = -1;
  if (fd < 0) {
    fd = memfd_create("vtdump-fuzz", 0);
    if (fd < 0 || dup2(fd, 1) < 0) __builtin_trap();
  }
  return fd;
}

std::string written(const VtExecInfo* info) {
  outputFile();
  fflush(stdout);
  if (ftruncate(1, 0) != 0 || lseek(1, 0, SEEK_SET) != 0) __builtin_trap();
  vtDumpResponse(info->result, info->message);
  for (const VtNode* n = info->root ? info->root->children : nullptr; n; n = n->next) vtDumpNode(n, 0);
  fflush(stdout);
  std::string text;
  off_t end = lseek(1, 0, SEEK_END);
  text.resize(static_cast<size_t>(end));
  if (end > 0 && pread(1, text.data(), text.size(), 0) != end) __builtin_trap();
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first byte sets how many bytes each read hands over (1 to 256), so that lines
  // also arrive in pieces.
  size_t chunk = size ? static_cast<size_t>(data[0]) + 1 : 1;
  BytesStream in(data + (size ? 1 : 0), size ? size - 1 : 0, chunk);
  VtExecInfo* info = vtParseProgramOutput(&in);
  if (!info) __builtin_trap();
  if (info->result < 0 && (info->message || info->root)) __builtin_trap();
  // Look-ups the library makes.
  vtGetValue(info, "ProcessorTable", "TotalPackageCount", -1);
  vtGetValue(info, "Lpar", "Zone", "");
  vtGetNode(info, "Processor", -1);
  // Written again, a header can grow (by the blank before the message) past what the
  // reader keeps of it, and lines by their indentation: only shorter ones must come back.
  if (info->result >= 0 && info->root && size < 60000 && strlen(info->message) < 200) {
    std::string first = written(info);
    BytesStream again(reinterpret_cast<const uint8_t*>(first.data()), first.size(), 4096);
    VtExecInfo* second = vtParseProgramOutput(&again);
    if (!second || second->result != info->result || !second->root) __builtin_trap();
    if (written(second) != first) __builtin_trap();
    delete second;
  }
  delete info;
  return 0;
}
