// Feeds arbitrary user texts to the date, time and size parsers.  The first byte
// picks the date and time display formats.
#include <cstdint>
#include <string>

#include "common/nls/fmt/nlsfmt.h"
#include "common/ut/date.h"
#include "common/ut/numfmt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  setDateFmt(1 + data[0] % 7);
  setTimeFmt(1 + (data[0] >> 4) % 5);
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  nfDate d{};
  dateParse(text.c_str(), &d);
  timeParse(text.c_str(), &d);
  uint64_t v = 0;
  numFormatStringToUint64(text.c_str(), &v);
  std::wstring wide(text.begin(), text.end());
  numFormatStringToUint64(wide.c_str(), &v);
  setDateFmt(1);
  setTimeFmt(1);
  return 0;
}
