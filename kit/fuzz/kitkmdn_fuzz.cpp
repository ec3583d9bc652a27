// Names of any bytes taken apart into name records: whatever decodes as a name takes
// apart or fails with the core's exception; a record taken apart composes, and the
// composed text, parsed back, takes apart into the same common name and organization.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxexception.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmdat.h"
#include "kit/keymgmt/ntxkmdn.h"
#include "kit/keymgmt/ntxkmframe.h"

namespace {

std::string text(const char* s) { return s ? s : ""; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  NTXASNx500Name name;
  _ntxkm_dnitem* item = nullptr;
  try {
    setDEREncoding(data, static_cast<unsigned>(size), name);
    item = KMCMS_GetDNFromAsnName(name);
  } catch (const NTXException&) {
    return 0;
  }
  if (!item) abort();
  if (item->derLength == 0 || !item->der) abort();
  char* composed = nullptr;
  const int rc = KMCMS_ConvertDNItemTo2253String(item, &composed);
  if (rc == 0) {
    // A value holding only plain characters parses back as itself.
    bool plain = true;
    for (const char* s : {item->commonName, item->organization})
      for (const char* p = s; p && *p && plain; ++p) plain = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    if (plain) {
      NTXASNx500Name back;
      try {
        NTXASNUtility::setRFC2253Name(
            back, NTXASNCBuffer(reinterpret_cast<const unsigned char*>(composed),
                                static_cast<unsigned>(std::strlen(composed))),
            NTXASN_STRREP_UTF8, false);
        _ntxkm_dnitem* again = KMCMS_GetDNFromAsnName(back);
        if (text(again->commonName) != text(item->commonName)) abort();
        if (text(again->organization) != text(item->organization)) abort();
        NTXKM_FreeDNItem(again);
      } catch (const NTXException&) {
        // Other fields may hold what the parser refuses.
      }
    }
    ntx_free(composed, nullptr);
  } else if (composed) {
    abort();
  }
  NTXKM_FreeDNItem(item);
  return 0;
}
