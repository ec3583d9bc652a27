// The extension options of the certificate and request commands: basic constraints,
// key usage, extended key usage, certificate policies and subject alternative names.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keytool/ntxcapiext.h"

namespace {

using Msg = NTXCapiCmdUtilities;

// A name's position is its bit number in the KeyUsage bit string, so the order is part of the
// encoding: keyCertSign at index 5 sets bit 5. Sorting the names or inserting one in the middle
// would put other usages into certificates than the user asked for.
const char* const kKuNames[9] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                 "dataEncipherment", "keyAgreement",   "keyCertSign",
                                 "cRLSign",          "encipherOnly",   "decipherOnly"};
// Only the text shown when an item is refused. Matching goes by kKuNames, so a change to one has
// to be made in the other as well.
const char kKuList[] =
    "digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment, keyAgreement, keyCertSign, cRLSign, "
    "encipherOnly, decipherOnly";
const char kEkuList[] =
    "ocspSigning, timeStamping, emailProtection, codeSigning, clientAuth, serverAuth, SSLStepUpApproval, any";

struct Purpose {
  // Compared exactly, case included, with an item of the option's list.
  const char* name;
  std::vector<unsigned> arcs;
};
// The table is built on the first call and lives until the program ends, so loadExtensions may
// keep a pointer to a row after its search loop is over.
const std::vector<Purpose>& purposes() {
  static const std::vector<Purpose> rows = {{"ocspSigning", {1, 3, 6, 1, 5, 5, 7, 3, 9}},
                                            {"timeStamping", {1, 3, 6, 1, 5, 5, 7, 3, 8}},
                                            {"emailProtection", {1, 3, 6, 1, 5, 5, 7, 3, 4}},
                                            {"codeSigning", {1, 3, 6, 1, 5, 5, 7, 3, 3}},
                                            {"clientAuth", {1, 3, 6, 1, 5, 5, 7, 3, 2}},
                                            {"serverAuth", {1, 3, 6, 1, 5, 5, 7, 3, 1}},
                                            {"SSLStepUpApproval", {2, 16, 840, 1, 113730, 4, 1}},
                                            {"any", {2, 5, 29, 37, 0}}};
  return rows;
}

// Ends the command on a kit code: the code's error string goes to the user, the number into the
// exception. Callers pass 0 where add_child gave no element, since there is no code to report
// then.
[[noreturn]] void kitFail(int code) {
  static std::string name;
  name = NTXUtility::getErrorString(code).c_str();
  Msg::printMsg("NTX_M_ASN_EXTENSION_ERROR", name.c_str());
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", code, "loadExtensions", nullptr);
}

// The exception carries the pointer from ntxcapiKeep, not item.c_str(): the item belongs to the
// caller's list, which is destroyed while the exception unwinds loadExtensions.
[[noreturn]] void badItem(const char* tag, const std::string& item, const char* list) {
  const char* shown = ntxcapiKeep(item);
  Msg::printMsg("NTX_M_INVALID_VALUE_FOR_PARAMETER", tag, shown, list);
  throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", 1, tag, shown);
}

// An X.509 extension holds its value as an octet string around the DER of the extension's own
// type, so the value is first written to a buffer and those bytes are then set. Once a step fails
// the later ones are skipped, and its code reaches the single kitFail at the end.
void addExtension(NTXASNx509Extensions& list, const std::vector<unsigned>& id, const NTXASNObject& value,
                  bool critical) {
  // The extension is in the list from here; a later failure leaves it there.
  NTXASNx509Extension* e = list.add_child();
  if (!e) kitFail(0);
  int rc = e->extnID.set_value(id.data(), static_cast<unsigned>(id.size()));
  NTXASNBuffer der;
  if (rc == 0) rc = value.write(der);
  if (rc == 0) rc = e->extnValue.set_value(der.data(), der.length());
  // False is the default and stays out of the encoding.
  if (rc == 0) rc = e->critical.set_value(critical);
  if (rc != 0) kitFail(rc);
}

}  // namespace

// Runs of separators give no empty items: "a, b,,c" gives a, b and c. A null or blank value gives
// an empty list. A tab is not a separator and stays within its item.
std::vector<std::string> ntxcapiSplitList(const char* value) {
  std::vector<std::string> items;
  std::string cur;
  for (const char* p = value ? value : ""; *p; ++p) {
    if (*p == ' ' || *p == ',') {
      if (!cur.empty()) items.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  // The last item has no separator after it to push it.
  if (!cur.empty()) items.push_back(cur);
  return items;
}

// Reads one number per round, then looks at what follows it. For "1.2.840" it appends 1, takes the
// dot, appends 2, takes the dot, appends 840 and returns 0 at the end of the stream. An empty or
// blank stream also returns 0, with nothing appended.
int readASNOID(NTXBuffer& arcs, std::istream& in) {
  for (;;) {
    if (in.peek() == std::char_traits<char>::eof()) return 0;
    in >> std::ws;
    if (in.peek() == std::char_traits<char>::eof()) return 0;
    long long n = 0;
    if (!(in >> n)) return in.eof() ? 0 : 1;
    // One 32-bit arc, as the number converts; the kit's encoder judges the identifier.
    const uint32_t arc = static_cast<uint32_t>(n);
    arcs.append(sizeof arc, reinterpret_cast<const unsigned char*>(&arc));
    // A number that ends the stream completes the identifier. Without this test the read of a
    // separator below would fail and turn a good identifier into 1.
    if (in.peek() == std::char_traits<char>::eof()) return 0;
    in >> std::ws;
    char c = 0;
    if (!in.get(c)) return 1;
    // A digit here means that only blanks stood between two arcs, as in "1 2 840". It is the first
    // digit of the next arc, so it goes back for the number read.
    if (std::isdigit(static_cast<unsigned char>(c))) {
      in.unget();
      continue;
    }
    if (c == ',' || c == '.') continue;
    // Any other character ends the identifier and is put back, so a caller that shares the stream
    // can read on from it.
    in.unget();
    return 0;
  }
}

namespace {

// The identifier of arcs in identifier-buffer form (32-bit words in the host's order).
int setArcs(NTXASNObjectID& id, const NTXBuffer& arcs) {
  // The bytes are copied into words, not cast, because a byte buffer need not be aligned for them.
  // A length of 12 gives three words; bytes short of a whole word are left out.
  std::vector<unsigned> words(arcs.getLength() / sizeof(uint32_t));
  if (!words.empty()) std::memcpy(words.data(), arcs.getValue(), words.size() * sizeof(uint32_t));
  return id.set_value(words.data(), static_cast<unsigned>(words.size()));
}

}  // namespace

int readASNOID(NTXASNObjectID& id, std::istream& in) {
  // The arcs gather in a buffer of their own, so id stays untouched when the text does not parse.
  NTXBuffer arcs;
  if (readASNOID(arcs, in) != 0) return 1;
  return setArcs(id, arcs);
}

namespace {

int readASNOID(const std::string& text, NTXASNObjectID& id) {
  std::istringstream in(text);
  return readASNOID(id, in);
}

// The parsed identifier into its element through its encoding: an identifier the kit
// cannot encode is refused there, by the kit's exception.
void copyIdentifier(const NTXASNObjectID& read, NTXASNObjectID& element) {
  // An exception raised by these two calls is not caught in loadExtensions. It leaves that method
  // as it is and does not become the invalid-value message of badItem.
  const NTXBuffer der = NTXASNUtility::getDEREncoding(read);
  NTXASNUtility::setDEREncoding(NTXASNCBuffer(der.getValue(), der.getLength()), element);
}

}  // namespace

int ntxcapiSanIP(const char* text, NTXBuffer& out) { return NTXCmd::sanIP(out, text); }

int NTXCmd::sanIP(NTXBuffer& out, const char* text) {
  std::string s = text ? text : "";
  bool v6 = s.find(':') != std::string::npos;
  bool mask = s.find('/') != std::string::npos;
  int groups = (v6 ? 8 : 4) * (mask ? 2 : 1);
  std::istringstream in(s);
  std::vector<unsigned char> bytes;
  for (int g = 0; g < groups; ++g) {
    if (g > 0) {
      char sep = 0;
      if (!in.get(sep)) return v6 ? -2 : -5;
      bool ok = sep == (v6 ? ':' : '.') || (sep == '/' && g == (v6 ? 8 : 4));
      if (!ok) return v6 ? -3 : -6;
    }
    unsigned long value = 0;
    if (v6)
      in >> std::hex >> value >> std::dec;
    else
      in >> value;
    // The limit per group makes the narrowing casts below lossless.
    if (in.fail() || value > (v6 ? 0xFFFFul : 255ul)) return v6 ? -1 : -4;
    in.clear();
    if (v6) {
      // High byte first, the order of the address in a certificate: db8 gives 0D, then B8.
      bytes.push_back(static_cast<unsigned char>(value >> 8));
      bytes.push_back(static_cast<unsigned char>(value & 0xFF));
    } else {
      bytes.push_back(static_cast<unsigned char>(value));
    }
  }
  out.append(bytes.size(), bytes.data());
  return 0;
}

int ntxcapiBuildGeneralName(NTXASNGeneralName& name, int choice, const NTXBuffer& value, int form) {
  return NTXCmd::buildGeneralName(name, value, choice, form);
}

// choice is the kit's index of the alternative, not the ASN.1 tag of GeneralName. The two agree
// for e-mail (1) and DNS (2), but an IP address is 6 here and has tag 7 in the standard, so a tag
// must not be passed in.
int NTXCmd::buildGeneralName(NTXASNGeneralName& name, const NTXBuffer& value, int choice, int form) {
  // An index outside the range goes to select, whose answer becomes the result. The parameter is
  // unsigned, so 99 stands in for a negative one.
  if (choice < 0 || choice > 7) return name.select(static_cast<unsigned>(choice < 0 ? 99 : choice));
  int rc = 0;
  switch (choice) {
    case 3: {
      try {
        NTXASNUtility::setRFC2253Name(name.directoryName.inner, value.get(), NTXASNStrRepType(0), false);
      } catch (...) {
      }
      rc = 0;
      break;
    }
    case 6: rc = name.iPAddress.inner.set_value(value.getValue(), value.getLength()); break;
    case 7: rc = setArcs(name.registeredID.inner, value); break;
    case 1:
    case 2:
    case 5: {
      // The three text alternatives share a base class, so the switch on form is written once. The
      // casts give the branches of the conditional one common type.
      NTXASNCharString& s = choice == 1   ? static_cast<NTXASNCharString&>(name.rfc822Name.inner)
                            : choice == 2 ? static_cast<NTXASNCharString&>(name.dNSName.inner)
                                          : static_cast<NTXASNCharString&>(name.uniformResourceIdentifier.inner);
      switch (form) {
        case 0: rc = s.set_value_C(value.c_str()); break;
        case 2: rc = s.set_value_IA5(value.get(), true); break;
        case 3: rc = s.set_value_BMP(value.get()); break;
        case 4: rc = s.set_value_Univ(value.get()); break;
        case 5: rc = s.set_value_UTF8(value.get()); break;
        // Returns before the select below, so a form without a setter, such as 1, leaves the name
        // without a newly selected alternative.
        default: return 571002;
      }
      break;
    }
    default: return 571002;
  }
  // Selected once the alternative holds its value (the choice checks it then).
  if (rc == 0) rc = name.select(static_cast<unsigned>(choice));
  return rc;
}

// Each option adds its own extension in a fixed order, except that the three alternative-name
// options share one. A throw on a later option leaves the extensions of the earlier ones in list,
// so a caller that catches it must not use list as complete.
void NTXCmd::loadExtensions(NTXASNx509Extensions& list, NTXCapiTokenizer& tokens) {
  if (tokens.isPresent(NTXCAPICMD_TAG_CA)) {
    std::string v = tokens.getParam(NTXCAPICMD_TAG_CA, NTXCAPICMD_TRUE);
    if (v != NTXCAPICMD_TRUE && v != NTXCAPICMD_FALSE) {
      Msg::printMsg("NTX_M_INVALID_PARAMETER_FOR_COMMAND", NTXCAPICMD_TAG_CA);
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG_VALUE", NTXCAPICMD_INCORRECT_CA_TAG_VALUE,
                                NTXCAPICMD_TAG_CA, ntxcapiKeep(v));
    }
    NTXASNXBasicConstraints bc;
    int rc = bc.cA.set_value(v == NTXCAPICMD_TRUE);
    if (rc != 0) kitFail(rc);
    // The only extension here marked critical: a verifier that does not understand basic
    // constraints then has to reject the certificate, not overlook whether it belongs to a CA.
    addExtension(list, {2, 5, 29, 19}, bc, true);
  }
  if (tokens.isPresent(NTXCAPICMD_TAG_KU)) {
    NTXASNXKeyUsage ku;
    for (const std::string& item : ntxcapiSplitList(tokens.getParam(NTXCAPICMD_TAG_KU, ""))) {
      int bit = -1;
      for (int b = 0; b < 9; ++b)
        if (item == kKuNames[b]) bit = b;
      if (bit < 0) badItem(NTXCAPICMD_TAG_KU, item, kKuList);
      int rc = ku.set_bit(static_cast<unsigned>(bit), true);
      if (rc != 0) kitFail(rc);
    }
    addExtension(list, {2, 5, 29, 15}, ku, false);
  }
  if (tokens.isPresent(NTXCAPICMD_TAG_EKU)) {
    NTXASNSequenceOf<NTXASNObjectID> eku;
    for (const std::string& item : ntxcapiSplitList(tokens.getParam(NTXCAPICMD_TAG_EKU, ""))) {
      // The element is added before the item is known to be good. A bad item throws, and the local
      // sequence goes with it, so a half-set element never reaches list.
      NTXASNObjectID* id = eku.add_child();
      if (!id) kitFail(0);
      const Purpose* found = nullptr;
      for (const Purpose& p : purposes())
        if (item == p.name) found = &p;
      int rc = 0;
      // Names are tried first, then arcs: "serverAuth" and "1.3.6.1.5.5.7.3.1" give the same
      // identifier.
      if (found) {
        rc = id->set_value(found->arcs.data(), static_cast<unsigned>(found->arcs.size()));
      } else {
        NTXASNObjectID read;
        rc = readASNOID(item, read);
        if (rc == 0) copyIdentifier(read, *id);
      }
      if (rc != 0) badItem(NTXCAPICMD_TAG_EKU, item, kEkuList);
    }
    addExtension(list, {2, 5, 29, 37}, eku, false);
  }
  if (tokens.isPresent(NTXCAPICMD_TAG_CERT_POLICY)) {
    NTXASNSequenceOf<NTXASNPolicyInformation> policies;
    for (const std::string& item : ntxcapiSplitList(tokens.getParam(NTXCAPICMD_TAG_CERT_POLICY, ""))) {
      NTXASNPolicyInformation* p = policies.add_child();
      if (!p) kitFail(0);
      static const unsigned anyPolicy[] = {2, 5, 29, 32, 0};
      int rc = 0;
      // This "any" is the policy identifier 2.5.29.32.0, not the 2.5.29.37.0 that the same word
      // means among the extended key usages.
      if (item == "any") {
        rc = p->policyIdentifier.set_value(anyPolicy, 5);
      } else {
        NTXASNObjectID read;
        rc = readASNOID(item, read);
        if (rc == 0) copyIdentifier(read, p->policyIdentifier);
      }
      if (rc != 0) badItem(NTXCAPICMD_TAG_CERT_POLICY, item, "any");
    }
    addExtension(list, {2, 5, 29, 32}, policies, false);
  }
  // The three options fill one sequence, because a certificate may hold an extension only once.
  // Names appear in the order e-mail, IP address, DNS, whatever their order on the command line.
  NTXASNSequenceOf<NTXASNGeneralName> names;
  auto addName = [&](int choice, const NTXBuffer& value) {
    NTXASNGeneralName* n = names.add_child();
    if (!n) kitFail(0);
    int rc = buildGeneralName(*n, value, choice, 0);
    if (rc != 0) kitFail(rc);
  };
  if (tokens.isPresent(NTXCAPICMD_TAG_SAN_EMAIL_ADDR))
    for (const std::string& item : ntxcapiSplitList(tokens.getParam(NTXCAPICMD_TAG_SAN_EMAIL_ADDR, "")))
      addName(1, NTXBuffer(item.c_str(), item.size()));
  if (tokens.isPresent(NTXCAPICMD_TAG_SAN_IP_ADDR))
    for (const std::string& item : ntxcapiSplitList(tokens.getParam(NTXCAPICMD_TAG_SAN_IP_ADDR, ""))) {
      NTXBuffer bytes;
      int rc = sanIP(bytes, item.c_str());
      if (rc != 0 || bytes.getLength() == 0) {
        // The codes of sanIP are its own and not kit codes, so the number itself is shown where
        // kitFail would look up an error string.
        static std::string code;
        code = std::to_string(rc);
        Msg::printMsg("NTX_M_ASN_EXTENSION_ERROR", code.c_str());
        throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc ? rc : 1, "loadExtensions", nullptr);
      }
      addName(6, bytes);
    }
  if (tokens.isPresent(NTXCAPICMD_TAG_SAN_DNS_NAME))
    for (const std::string& item : ntxcapiSplitList(tokens.getParam(NTXCAPICMD_TAG_SAN_DNS_NAME, "")))
      addName(2, NTXBuffer(item.c_str(), item.size()));
  // Without a name no extension is added: the standard demands at least one entry in it.
  if (names.get_child_count() > 0) addExtension(list, {2, 5, 29, 17}, names, false);
}
