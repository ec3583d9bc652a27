// The text syntaxes of certificate description files: input byte 0 picks the reader,
// the rest is the text.  A reader either fills its value or throws the kit's
// exception; a general name that reads is also built into the kit's object.
#include <cstdint>
#include <sstream>
#include <string>

#include "kit/core/runtime/ntxexception.h"
#include "kit/keytool/testutils/ntxasntextrep.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 4000) return 0;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  NTXString tok;
  try {
    switch (data[0] % 10) {
      case 0: { NTXASNValidity v; NTXASNTextRep::readASNValidity(v, in, tok); break; }
      case 1: { NTXASNx500Name n; NTXASNTextRep::readX500Name(n, in, tok); break; }
      case 2: {
        NTXASNGenName n;
        NTXASNTextRep::readASNGenName(n, in, tok);
        NTXASNGeneralName g;
        NTXASNBuilder::buildGeneralName(g, n);
        break;
      }
      case 3: { NTXASNGenNameList l; NTXASNTextRep::readASNGenNamesList(l, in, tok); break; }
      case 4: { NTXASNSequenceOf<NTXASNGeneralSubtree> s; NTXASNTextRep::readGeneralSubtrees(s, in, tok); break; }
      case 5: { NTXASNDistributionPointName d; NTXASNTextRep::readDistributionPointName(d, in, tok); break; }
      case 6: { NTXASNObjectID id; NTXASNTextRep::readASNOID(id, in, tok); break; }
      case 7: NTXASNTextRep::readHexString(in, tok); break;
      default: {
        NTXASNXtnList list;
        tok.getstring(in);
        if (!NTXASNTextRep::readAuthorityKeyID(list, in, tok) && !NTXASNTextRep::readIssuerAltName(list, in, tok))
          NTXASNTextRep::readUnknownExtension(list, in, tok);
        break;
      }
    }
  } catch (const NTXException&) {
  }
  return 0;
}
