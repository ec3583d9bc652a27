// The storage collector's readers over any bytes.  The first byte chooses: 0 the CD-ROM
// search over an iostat listing, 1 the SCSI decoders and CleanString over an answer (the
// second byte gives CleanString's flags and length).  Properties: a drive row only from a
// listing that names the drive, cleaned texts no longer than their field and free of
// control bytes, a kept serial of at least 6 characters.
#include <stdlib.h>
#include <string.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/hostroot/hostroot.h"
#include "scanner/hardware/Collectors.h"
#include "scanner/hardware/ScsiQueries.h"

namespace {

void Clean(const char* s, size_t limit) {
  if (!s) return;
  if (strlen(s) > limit) __builtin_trap();
  for (const char* p = s; *p; ++p)
    if (static_cast<unsigned char>(*p) < 0x20 && *p != '\t' && *p != '\n' && *p != '\v' && *p != '\f' && *p != '\r')
      __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  if (data[0] % 2 == 0) {
    std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    char name[] = "c1t0d0s2";
    int index = 0;
    KelTableRow* row = reportCDROMs(name, &index, hostroot::lines(text));
    if (row && (index != 1 || text.find("c1t0d0") == std::string::npos)) __builtin_trap();
    delete row;
    return 0;
  }
  // The answer padded to the decoders' largest field.
  std::vector<unsigned char> answer(data + 2, data + size);
  answer.resize(std::max<size_t>(answer.size(), 64), 0);
  SCSIinfo info;
  memset(&info, 0, sizeof info);
  ScsiInquiryDecode(answer.data(), &info);
  Clean(info.vendor, 8);
  Clean(info.product, 16);
  Clean(info.revision, 4);
  Clean(info.serial, 12);
  if (info.serial && strlen(info.serial) < 6) __builtin_trap();
  ScsiCapacityDecode(answer.data(), &info);
  ScsiCapacity16Decode(answer.data(), &info);
  ScsiFormatDecode(answer.data(), &info);
  ScsiGeometryDecode(answer.data(), &info);
  if (info.heads > 255 || info.cylinders > 0xffffff || info.sizeMB < 0) __builtin_trap();
  SCSIfree(&info);
  int length = data[1] % 64;
  std::vector<char> field(answer.begin(), answer.begin() + length);
  char* c = CleanString(field.data(), length, data[1] >> 6);
  if (length > 0 && !c) __builtin_trap();
  Clean(c, static_cast<size_t>(length));
  free(c);
  return 0;
}
