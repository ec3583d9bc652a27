// Names and extensions shown field by field, the "-dn" parser and the number test.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>

#include "kit/core/asn1/names/ntxasngeneralname.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/asn1/x509/ntxasnx509cert.h"
#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/core/runtime/ntxutility.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keytool/ntxcapicmd.h"

namespace {

std::ostream& out() { return std::cout; }

void label(const char* l) {
  if (l) NTXCapiCmdUtilities::showmsg(l);
}

std::string bufText(const NTXASNBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.length()); }

std::string oidName(const NTXASNObjectID& id) {
  NTXASNBuffer b;
  if (id.display_name(b) != 0) return "";
  return bufText(b);
}

std::string oidDotted(const NTXASNObjectID& id) {
  NTXASNBuffer b;
  id.display(b);
  return bufText(b);
}

std::string charText(const NTXASNCharString& s) {
  NTXASNBuffer b;
  if (s.get_value_C(b, '?') != 0) return "";
  return bufText(b);
}

std::string dumpForm(const NTXASNObject& o) {
  std::ostringstream os;
  const_cast<NTXASNObject&>(o).dump(os);
  std::string s = os.str();
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string rfc2253(const NTXASNx500Name& name) {
  return NTXASNUtility::getRFC2253String(name, false, NTXASNStrRepType(5)).c_str();
}

void hexBytes(const unsigned char* p, unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    char b[4];
    std::snprintf(b, sizeof b, " %02X", p[i]);
    out() << b;
  }
}

int dumpGeneralName(std::ostream& os, const NTXASNGeneralName& name, const char* prefix) {
  if (prefix) os << prefix;
  switch (name.selected()) {
    case NTXASNGeneralName::OTHER_NAME: {
      const NTXASNOtherName& o = name.otherName.inner;
      os << "otherName: " << oidName(o.typeId) << " (" << oidDotted(o.typeId) << ")" << std::endl;
      NTXBuffer der = NTXASNUtility::getDEREncoding(o.value);
      for (unsigned i = 0; i < der.getLength(); ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", der.getValue()[i]);
        os << b;
      }
      break;
    }
    case NTXASNGeneralName::RFC822_NAME: os << "rfc822Name: " << charText(name.rfc822Name.inner); break;
    case NTXASNGeneralName::DNS_NAME: os << "dNSName: " << charText(name.dNSName.inner); break;
    case NTXASNGeneralName::DIRECTORY_NAME: os << "directoryname: " << rfc2253(name.directoryName.inner); break;
    case NTXASNGeneralName::EDI_PARTY_NAME:
      os << "ediPartyName: " << dumpForm(name.ediPartyName.inner.nameAssigner) << " "
         << dumpForm(name.ediPartyName.inner.partyName);
      break;
    case NTXASNGeneralName::URI: os << "uniformResourceID: " << charText(name.uniformResourceIdentifier.inner); break;
    case NTXASNGeneralName::IP_ADDRESS: {
      unsigned char* p = nullptr;
      unsigned n = 0;
      name.iPAddress.inner.get_value(p, n);
      os << "iPAddress: ";
      if (n == 4) {
        os << int(p[0]) << "." << int(p[1]) << "." << int(p[2]) << "." << int(p[3]);
      } else if (n == 16) {
        for (int g = 0; g < 8; ++g) {
          if (g) os << ":";
          os << std::hex << ((p[2 * g] << 8) | p[2 * g + 1]) << std::dec;
        }
      } else {
        os << "? " << n << std::endl;
        return -1;
      }
      break;
    }
    case NTXASNGeneralName::REGISTERED_ID: os << "registeredID: " << oidDotted(name.registeredID.inner); break;
    default: os << "? " << name.selected(); break;
  }
  os << std::endl;
  return 0;
}

int dumpGeneralSubtrees(std::ostream& os, const NTXASNSequenceOf<NTXASNGeneralSubtree>& trees, const char* l) {
  label(l);
  for (int i = 0; i < trees.get_child_count(); ++i) {
    const NTXASNGeneralSubtree* t = trees.get_element(i);
    dumpGeneralName(os, t->base, "base:");
    unsigned char* p = nullptr;
    unsigned n = 0;
    if (t->minimum.is_present() && t->minimum.inner.get_value(p, n) == 0) NTXCmd::hexdump("minimum:", p, n);
    if (t->maximum.is_present() && t->maximum.inner.get_value(p, n) == 0) NTXCmd::hexdump("maximum:", p, n);
  }
  return 0;
}

bool arcsEqual(const NTXASNObjectID& id, const char* dotted) { return oidDotted(id) == dotted; }

void decodeOrFail(const NTXASNx509Extension& e, NTXASNObject& target) {
  unsigned char* p = nullptr;
  unsigned n = 0;
  e.extnValue.get_value(p, n);
  NTXASNCBuffer c(p, n);
  int rc = target.read(c);
  if (rc != 0) {
    static std::string name;
    name = NTXUtility::getErrorString(rc).c_str();
    NTXCapiCmdUtilities::printMsg("NTX_M_ASN_EXTENSION_ERROR", name.c_str());
    throw NTXCAPICMDException("NTXCAPICMD_ERR_INTERNAL", rc, "dumpExtensions", nullptr);
  }
}

const char* purposeName(const std::string& dotted) {
  static const struct {
    const char* oid;
    const char* name;
  } rows[] = {{"2.16.840.1.113730.4.1", "SSLStepUpApproval"}, {"1.3.6.1.5.5.7.3.9", "ocspSigning"},
              {"1.3.6.1.5.5.7.3.8", "timeStamping"},          {"1.3.6.1.5.5.7.3.4", "emailProtection"},
              {"1.3.6.1.5.5.7.3.3", "codeSigning"},           {"1.3.6.1.5.5.7.3.2", "clientAuth"},
              {"1.3.6.1.5.5.7.3.1", "serverAuth"},            {"2.5.29.37.0", "any"}};
  for (const auto& r : rows)
    if (dotted == r.oid) return r.name;
  return nullptr;
}

}  // namespace

void NTXCmd::hexdump(const char* l, const unsigned char* bytes, uint32_t length) {
  label(l);
  for (uint32_t i = 0; i < length; ++i) {
    if (i % 16 == 0 && (i > 0 || length > 15)) out() << std::endl << "   ";
    hexBytes(bytes + i, 1);
  }
  out() << std::endl;
}

void NTXCmd::dumpdn(const char* l, const NTXASNx500Name& name) {
  if (l) {
    label(l);
    out() << " : ";
  }
  out() << rfc2253(name) << std::endl;
}

void NTXCmd::dumpdnoid(const char* l, const NTXKM_DNItem* name) {
  if (l) {
    label(l);
    out() << " : ";
  }
  const struct {
    const char* value;
    const char* heading;
    const char* oid;
  } rows[] = {{name->commonName, "   Common Name (CN):", "2.5.4.3"},
              {name->organization, "   Organization (O):", "2.5.4.10"},
              {name->orgUnit, "   Organizational Unit (OU):", "2.5.4.11"},
              {name->locality, "   Locality (L):", "2.5.4.7"},
              {name->stateOrProvince, "   State (ST):", "2.5.4.8"},
              {name->country, "   Country or region (C):", "2.5.4.6"},
              {name->email, "   Email Address (E):", "1.2.840.113549.1.9.1"},
              {name->domainComponent, "   Domain Component (DC):", "0.9.2342.19200300.100.1.25"}};
  for (const auto& r : rows) {
    if (!r.value) continue;
    out() << r.heading << std::endl;
    out() << "    Type : " << r.oid << std::endl;
    out() << "    Value: " << r.value << std::endl;
  }
  out() << std::flush;
}

int NTXCmd::dumpSan(const NTXASNSequenceOf<NTXASNGeneralName>& names, const char* l) {
  if (l) {
    label(l);
    out() << std::endl;
  }
  for (int i = 0; i < names.get_child_count(); ++i) dumpGeneralName(out(), *names.get_element(i), "        ");
  return 0;
}

void NTXCmd::dumpExtensions(const NTXASNx509Extensions& list, const char* l) {
  if (l) {
    label(l);
    out() << std::endl;
  }
  static const char* const kuNames[9] = {"digitalSignature", "nonRepudiation", "keyEncipherment",
                                         "dataEncipherment", "keyAgreement",   "keyCertSign",
                                         "cRLSign",          "encipherOnly",   "decipherOnly"};
  for (int i = 0; i < list.get_child_count(); ++i) {
    const NTXASNx509Extension& e = *list.get_element(i);
    bool critical = false;
    if (e.critical.is_present()) e.critical.get_value(critical);
    const NTXASNObjectID& id = e.extnID;
    if (arcsEqual(id, "2.5.29.19")) {
      out() << "    basicConstraints" << std::endl;
      NTXASNXBasicConstraints v;
      decodeOrFail(e, v);
      bool ca = false;
      v.cA.get_value(ca);
      long path = 0;
      out() << "        ca = " << (ca ? "true" : "false") << std::endl;
      if (v.pathLenConstraint.is_present() && v.pathLenConstraint.get_value(path) == 0)
        out() << "        pathLen = " << path << std::endl;
      else
        out() << "        pathLen = none" << std::endl;
    } else if (arcsEqual(id, "2.5.29.15")) {
      out() << "    key usage: " << std::flush;
      NTXASNXKeyUsage v;
      decodeOrFail(e, v);
      bool firstName = true;
      for (unsigned b = 0; b < 9; ++b) {
        bool set = false;
        v.get_bit(b, set);
        if (!set) continue;
        if (!firstName) out() << ", ";
        out() << kuNames[b];
        firstName = false;
      }
      out() << std::endl;
    } else if (arcsEqual(id, "2.5.29.37")) {
      out() << "    eku" << std::endl;
      NTXASNSequenceOf<NTXASNObjectID> v;
      decodeOrFail(e, v);
      for (int k = 0; k < v.get_child_count(); ++k) {
        const NTXASNObjectID& p = *v.get_element(k);
        const char* n = purposeName(oidDotted(p));
        out() << "        " << (n ? std::string(n) : oidName(p)) << std::endl;
      }
    } else if (arcsEqual(id, "2.5.29.32")) {
      out() << "    certificatePolicies" << std::endl;
      NTXASNSequenceOf<NTXASNPolicyInformation> v;
      decodeOrFail(e, v);
      for (int k = 0; k < v.get_child_count(); ++k) {
        std::string d = oidDotted(v.get_element(k)->policyIdentifier);
        out() << "        " << (d == "2.5.29.32.0" ? "any" : d) << std::endl;
      }
    } else if (arcsEqual(id, "2.5.29.31")) {
      out() << "    CRLDistributionPoints" << std::endl;
      NTXASNSequenceOf<NTXASNDistributionPoint> v;
      decodeOrFail(e, v);
      for (int k = 0; k < v.get_child_count(); ++k) {
        const NTXASNDistributionPoint& dp = *v.get_element(k);
        if (dp.reasons.is_present()) out() << "        reasons:" << dumpForm(dp.reasons) << std::endl;
        if (dp.cRLIssuer.is_present()) out() << "        cRLIssuer:" << dumpForm(dp.cRLIssuer) << std::endl;
        if (dp.distributionPoint.is_present()) {
          const NTXASNDistributionPointName& n = dp.distributionPoint.inner;
          out() << (n.selected() == 0 ? "      fullname:" : n.selected() == 1 ? "      RDN:" : "      ?:") << std::endl;
          if (n.selected() == 0) {
            const NTXASNSequenceOf<NTXASNGeneralName>& names = n.fullName.inner;
            for (int m = 0; m < names.get_child_count(); ++m) {
              const NTXASNGeneralName& g = *names.get_element(m);
              if (g.selected() == NTXASNGeneralName::DIRECTORY_NAME)
                out() << "      directoryname:" << rfc2253(g.directoryName.inner);
              else if (g.selected() == NTXASNGeneralName::URI)
                out() << "      uniformResourceID:" << dumpForm(g.uniformResourceIdentifier.inner);
              else
                out() << "      ?:" << g.selected();
              out() << std::endl;
            }
          }
        }
      }
    } else if (arcsEqual(id, "2.5.29.30")) {
      out() << "    NameConstraints" << std::endl;
      NTXASNXNameConstraints v;
      decodeOrFail(e, v);
      dumpGeneralSubtrees(out(), v.permittedSubtrees.inner, "      permittedSubtrees:");
      dumpGeneralSubtrees(out(), v.excludedSubtrees.inner, "      excludedSubtrees:");
    } else if (arcsEqual(id, "1.3.6.1.5.5.7.1.1")) {
      out() << "    AuthorityInfoAccess" << std::endl;
      NTXASNSequenceOf<NTXASNAccessDescription> v;
      decodeOrFail(e, v);
      for (int k = 0; k < v.get_child_count(); ++k) {
        const NTXASNAccessDescription& a = *v.get_element(k);
        out() << "    " << oidName(a.accessMethod) << " (" << oidDotted(a.accessMethod) << ")" << std::endl;
        dumpGeneralName(out(), a.accessLocation, "      accessLocation:");
      }
    } else if (arcsEqual(id, "2.5.29.35")) {
      out() << "    AuthorityKeyIdentifier" << std::endl;
      NTXASNXAuthorityKeyID v;
      decodeOrFail(e, v);
      unsigned char* p = nullptr;
      unsigned n = 0;
      out() << "      keyIdentifier:";
      if (v.keyIdentifier.is_present() && v.keyIdentifier.inner.get_value(p, n) == 0)
        hexdump(nullptr, p, n);
      else
        out() << std::endl;
      dumpSan(v.authorityCertIssuer.inner, "      authorityIdentifier:");
      out() << "      authorityCertSerialNumber:";
      if (v.authorityCertSerialNumber.is_present() && v.authorityCertSerialNumber.inner.get_value(p, n) == 0)
        hexdump(nullptr, p, n);
      else
        out() << std::endl;
    } else if (arcsEqual(id, "2.5.29.14")) {
      out() << "    SubjectKeyIdentifier" << std::endl;
      NTXASNOctetString v;
      decodeOrFail(e, v);
      unsigned char* p = nullptr;
      unsigned n = 0;
      v.get_value(p, n);
      out() << "      keyIdentifier:";
      hexdump(nullptr, p, n);
    } else if (arcsEqual(id, "2.5.29.17") || arcsEqual(id, "2.5.29.18")) {
      NTXASNSequenceOf<NTXASNGeneralName> v;
      decodeOrFail(e, v);
      dumpSan(v, arcsEqual(id, "2.5.29.17") ? "    subjectAlternativeName" : "    issuerAlternativeName");
    } else {
      out() << "    " << oidName(id) << " (" << oidDotted(id) << ")" << std::endl;
      unsigned char* p = nullptr;
      unsigned n = 0;
      e.extnValue.get_value(p, n);
      out() << "        ";
      hexdump("NTXCAPICMD_PROMPT_VALUE", p, n);
    }
    if (critical) out() << "        critical" << std::endl;
  }
}

int NTXCmd::getDnDetails(NTXKM_DNItem** outItem, const char* text) {
  if (!outItem) return 1;
  *outItem = nullptr;
  if (!text || !*text) return 1;
  NTXKM_DNItem* item = static_cast<NTXKM_DNItem*>(NTXKM_Calloc(1, sizeof(NTXKM_DNItem)));
  if (!item) return 1;
  auto fail = [&]() {
    NTXKM_FreeDNItem(item);
    *outItem = nullptr;
    return 1;
  };
  std::string ou, dc;
  bool haveOu = false, haveDc = false;
  std::string s = text;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t eq = s.find('=', pos);
    // A key without a value ends the list: the rest is not read.
    if (eq == std::string::npos || eq + 1 >= s.size()) break;
    std::string key = s.substr(pos, eq - pos);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The joined OU and DC lists keep their escapes.
    const bool keepEscapes = key == "ou" || key == "dc";
    std::string value;
    size_t i = eq + 1;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == NTXCAPICMD_ESC_CHAR) {
        if (keepEscapes) value += c;
        if (i + 1 < s.size()) value += s[++i];
        continue;
      }
      if (c == NTXCAPICMD_DN_DELIMIT) break;
      value += c;
    }
    pos = i + 1;
    char** field = nullptr;
    if (key == "cn") field = &item->commonName;
    else if (key == "o") field = &item->organization;
    else if (key == "l") field = &item->locality;
    else if (key == "st") field = &item->stateOrProvince;
    else if (key == "postalcode") field = &item->postalCode;
    else if (key == "c") field = &item->country;
    else if (key == "email") field = &item->email;
    else if (key == "ou" || key == "dc") {
      std::string& list = key == "ou" ? ou : dc;
      bool& have = key == "ou" ? haveOu : haveDc;
      if (have) list += ',';
      list += value;
      have = true;
      continue;
    } else {
      out() << "dn error on:" << key << std::endl;
      return fail();
    }
    if (*field) return fail();
    *field = NTXKM_Strdup(value.c_str());
  }
  if (!item->commonName) return fail();
  item->orgUnit = NTXKM_Strdup(ou.c_str());
  item->domainComponent = NTXKM_Strdup(dc.c_str());
  *outItem = item;
  return 0;
}

bool NTXCmd::isdigstr(const char* text) {
  if (!text) return false;
  if (*text == '-') ++text;
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}
