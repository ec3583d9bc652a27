// The printf engine over a format made of the input (catalogue texts become formats): the
// format is parsed, every described argument gets a value of its type from the harness,
// and the pieces are emitted.  The count returned is what the buffer grew by.  Formats
// with numbers of six digits or more are skipped: they only ask for large paddings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "scanner/logging/kivo/src/CCgPrintf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string format(reinterpret_cast<const char*>(data), size);
  format = format.substr(0, format.find('\0'));
  int run = 0;
  for (char c : format) {
    run = c >= '0' && c <= '9' ? run + 1 : 0;
    if (run >= 6) return 0;
  }
  static const pur_wchar_t wide[] = {'w', 0xE4, 0x20AC, 0xD800, 'z', 0};
  CxPrintfFmtList pieces{};
  CxPrintfArgList args{};
  if (CxPrintfProcessFmts(format.c_str(), &pieces, &args) == 0 && args.count < 1000) {
    for (int32_t i = 0; i < args.count; ++i) {
      CxPrintfArg& a = args.args[i];
      switch (a.type) {
        case CX_ARG_DOUBLE:
        case CX_ARG_LONGDOUBLE: a.value.f = (long double)i * 1234.5678L - 99.0L; break;
        case CX_ARG_STRING: a.value.p = i % 3 ? "text" : nullptr; break;
        case CX_ARG_WSTRING: a.value.p = wide; break;
        case CX_ARG_POINTER:
        case CX_ARG_NPTR_INT:
        case CX_ARG_NPTR_SHORT:
        case CX_ARG_NPTR_LONG:
        case CX_ARG_NPTR_LONGLONG: a.value.p = nullptr; break;
        default: a.value.i = (int64_t)(i % 7) * 1000003 - 3000000; break;
      }
    }
    CxStringBuff b{};
    CxStringBuffAppendStr(&b, "x");
    int error = 0;
    int32_t n = cxPrintfEmitAll(utf8_cs, &b, &pieces, &args, &error);
    if (n != b.length - 1) __builtin_trap();
    CxStringBuffDiscard(&b);
  }
  CxPrintfDiscard(&pieces, &args);
  return 0;
}
