// Feeds arbitrary message templates (as a damaged catalogue could hold them) to the
// narrow and the wide insert engine: the ordered-insert form (first byte 0), whose
// conversions the engine checks against each descriptor's type byte, and the plain
// printf form (first byte 1), whose conversions it checks one by one before it formats.
// The arguments are laid out in the stack area of a va_list (x86-64) in the types the
// template announces, so the harness itself never reads an argument as another type.
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/nls/nltemplate.h"

#if defined(__x86_64__)

namespace {

constexpr int kSlots = nlMaxInserts * 3 + 4;
const char kText[] = "insert text";
const wchar_t kWide[] = L"wide \u00e9 text";
const int kInts[] = {7, -4, 0, 12, 3, 1};

// The argument slots of a plain template, in the order printf takes them.  A
// conversion it cannot read ends the walk: the engine refuses such a template.
void layOutPlain(const char* fmt, uint64_t* slots) {
  int s = 0;
  for (const char* p = fmt; *p && s + 3 <= kSlots; ++p) {
    if (*p != '%') continue;
    if (p[1] == '%') {
      ++p;
      continue;
    }
    ++p;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    int k = 0;
    auto number = [&]() {
      if (*p == '*') {
        slots[s++] = static_cast<uint64_t>(static_cast<int64_t>(kInts[k++ % 6]));
        ++p;
      }
      while (*p >= '0' && *p <= '9') ++p;
    };
    number();
    if (*p == '.') ++p, number();
    bool longer = false;
    while (*p && std::strchr("hlLqjzt", *p)) longer |= *p == 'l', ++p;
    if (!*p) return;
    if (*p == 's') {
      slots[s++] = longer ? reinterpret_cast<uintptr_t>(kWide) : reinterpret_cast<uintptr_t>(kText);
    } else if (*p == 'c') {
      slots[s++] = 65;
    } else if (*p == 'p') {
      slots[s++] = reinterpret_cast<uintptr_t>(kText);
    } else if (std::strchr("diuxXo", *p)) {
      slots[s++] = 1234567;
    } else if (std::strchr("eEfFgG", *p)) {
      double v = 2.5;
      std::memcpy(&slots[s++], &v, sizeof v);
    } else {
      return;
    }
  }
}

// The argument slots the engine will take, in the caller's order.
void layOut(const char* tmpl, size_t len, uint64_t* slots) {
  nlTmplCursor c{tmpl, len};
  nlOrderedHead h;
  if (!nlReadOrderedHead(c, h)) return;
  int s = 0;
  for (int k = 0; k < h.n; ++k) {
    const nlInsertDesc& d = h.desc[h.position[k]];
    for (int i = 0; i < d.count; ++i) slots[s++] = static_cast<uint64_t>(static_cast<int64_t>(kInts[(k + i) % 6]));
    switch (d.type) {
      case 0:
        slots[s++] = std::strstr(d.convSpec, "ls") ? reinterpret_cast<uintptr_t>(kWide)
                                                   : reinterpret_cast<uintptr_t>(kText);
        break;
      case 1: slots[s++] = 65; break;
      case 2:
        slots[s++] = std::strchr(d.convSpec, 'p') ? reinterpret_cast<uintptr_t>(kText) : 1234567890123ull;
        break;
      default: {
        double v = 2.5;
        std::memcpy(&slots[s++], &v, sizeof v);
      }
    }
  }
}

// The x86-64 va_list record.
struct VaTag {
  unsigned gpOffset;
  unsigned fpOffset;
  void* overflowArea;
  void* regSaveArea;
};
static_assert(sizeof(va_list) == sizeof(VaTag));

template <typename Buffer>
void run(const char* tmpl, size_t len, uint64_t* slots) {
  // Every argument comes from the overflow area: the register areas count as used.
  const VaTag tag{48, 176, slots, nullptr};
  va_list ap;
  std::memcpy(ap, &tag, sizeof tag);
  Buffer buf;
  nlOrderInsert(buf, tmpl, len, ap);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 65536 || data[0] > 1) return 0;
  static nlsObject_t* nls = newDefaultNlsGlobalObject();
  if (!nls) return 0;
  // A stored plain template ends at its NUL, as a catalogue text does.
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* tmpl = text.c_str();
  uint64_t slots[kSlots] = {};
  if (data[0] == 1) layOutPlain(tmpl + 1, slots);
  else layOut(tmpl, size, slots);
  run<nlsCharBuffer>(tmpl, size, slots);
  run<nlsWcharBuffer>(tmpl, size, slots);
  return 0;
}

#else

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }

#endif
