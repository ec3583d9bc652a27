// Name constraints (RFC 5280 4.2.1.10) for directory names, DNS names, e-mail
// addresses and IP addresses; a subtree of any other form is refused (575055).  A
// CA's constraints apply to every certificate below it, self-issued intermediates
// excepted.  A name of a form the permitted subtrees restrict must lie in one of them;
// no name may lie in an excluded subtree.
#include <cctype>
#include <string>
#include <vector>

#include "kit/core/asn1/x509/ntxasnx509ext.h"
#include "kit/validator/src/pathinternal.h"

namespace {
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool ia5(const NTXASNIA5String& s, std::string& out) {
  NTXASNBuffer b;
  if (s.get_value_IA5(b) != 0) return false;
  out.assign(reinterpret_cast<const char*>(b.get_storage()), b.get_length());
  return true;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool dnsWithin(std::string name, std::string base) {
  name = lower(name);
  base = lower(base);
  if (base.empty()) return true;
  if (base[0] == '.') return endsWith(name, base);
  return name == base || endsWith(name, "." + base);
}

bool mailWithin(std::string mail, std::string base) {
  if (base.find('@') != std::string::npos) return lower(mail) == lower(base);
  const size_t at = mail.rfind('@');
  const std::string host = lower(at == std::string::npos ? mail : mail.substr(at + 1));
  base = lower(base);
  if (!base.empty() && base[0] == '.') return endsWith(host, base);
  return host == base;
}

bool dnWithin(const NTXASNx500Name& name, const NTXASNx500Name& base) {
  const int n = base.get_child_count();
  if (n > name.get_child_count()) return false;
  for (int i = 0; i < n; ++i)
    if (NTXASNRDN::compare(*name.get_element(static_cast<unsigned>(i)), *base.get_element(static_cast<unsigned>(i))) != 0)
      return false;
  return true;
}

bool ipWithin(const NTXASNOctetString& ip, const NTXASNOctetString& base) {
  unsigned char* a = nullptr;
  unsigned char* b = nullptr;
  unsigned an = 0, bn = 0;
  if (ip.get_value(a, an) != 0 || base.get_value(b, bn) != 0 || bn != 2 * an) return false;
  for (unsigned i = 0; i < an; ++i)
    if ((a[i] & b[an + i]) != (b[i] & b[an + i])) return false;
  return true;
}

// The names of a certificate that constraints look at: the subject (when not empty)
// and the subject alternative names.
struct Names {
  const NTXASNx500Name* subject = nullptr;
  NTXASNGeneralNames alt;
};

// Whether the name (of form form) lies in the subtree's base; false for other forms.
bool within(const NTXASNGeneralName& base, int form, const NTXASNGeneralName* alt, const NTXASNx500Name* subject) {
  if (base.selected() != form) return false;
  std::string a, b;
  switch (form) {
    case NTXASNGeneralName::DIRECTORY_NAME:
      return dnWithin(alt ? alt->directoryName.inner : *subject, base.directoryName.inner);
    case NTXASNGeneralName::DNS_NAME:
      return ia5(alt->dNSName.inner, a) && ia5(base.dNSName.inner, b) && dnsWithin(a, b);
    case NTXASNGeneralName::RFC822_NAME:
      return ia5(alt->rfc822Name.inner, a) && ia5(base.rfc822Name.inner, b) && mailWithin(a, b);
    case NTXASNGeneralName::IP_ADDRESS:
      return ipWithin(alt->iPAddress.inner, base.iPAddress.inner);
    default:
      return false;
  }
}

typedef NTXASNSequenceOf<NTXASNGeneralSubtree> Subtrees;

int checkOneName(const Subtrees* permitted, const Subtrees* excluded, int form, const NTXASNGeneralName* alt,
                 const NTXASNx500Name* subject) {
  if (excluded)
    for (int i = 0; i < excluded->get_child_count(); ++i)
      if (within(excluded->get_element(static_cast<unsigned>(i))->base, form, alt, subject)) return NTXVAL_ERR_NAME_EXCLUDED;
  if (!permitted) return 0;
  bool restricted = false;
  for (int i = 0; i < permitted->get_child_count(); ++i) {
    const NTXASNGeneralName& base = permitted->get_element(static_cast<unsigned>(i))->base;
    if (base.selected() != form) continue;
    restricted = true;
    if (within(base, form, alt, subject)) return 0;
  }
  return restricted ? static_cast<int>(NTXVAL_ERR_NAME_NOT_PERMITTED) : 0;
}

int checkSubtreeForms(const Subtrees& trees) {
  for (int i = 0; i < trees.get_child_count(); ++i) {
    const NTXASNGeneralSubtree& t = *trees.get_element(static_cast<unsigned>(i));
    long min = 0;
    if (t.minimum.is_present() && (t.minimum.inner.get_value(min) != 0 || min != 0))
      return NTXVAL_ERR_NAME_CONSTRAINTS_MIN_NOT_ZERO;
    if (t.maximum.is_present()) return NTXVAL_ERR_NAME_CONSTRAINTS_MAX_PRESENT;
    switch (t.base.selected()) {
      case NTXASNGeneralName::DIRECTORY_NAME:
      case NTXASNGeneralName::DNS_NAME:
      case NTXASNGeneralName::RFC822_NAME:
      case NTXASNGeneralName::IP_ADDRESS:
        break;
      default:
        return NTXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT;
    }
  }
  return 0;
}
}  // namespace

namespace pathval {

int checkNameConstraints(const Chain& chain, bool pkix, unsigned& failed) {
  const unsigned n = static_cast<unsigned>(chain.size());
  for (unsigned k = 0; k + 1 < n; ++k) {
    const Extensions ext = parseExtensions(chain[k]->cert);
    if (!ext.nameConstraints.present) continue;
    failed = k;
    if (pkix && !ext.nameConstraints.critical) return NTXVAL_ERR_NAME_CONSTRAINTS_NOT_CRITICAL;
    NTXASNXNameConstraints nc;
    NTXASNCBuffer cursor = ext.nameConstraints.value;
    if (nc.read(cursor) != 0) return NTXVAL_ERR_ASN_ERROR;
    const Subtrees* permitted = nc.permittedSubtrees.is_present() ? &nc.permittedSubtrees.inner : nullptr;
    const Subtrees* excluded = nc.excludedSubtrees.is_present() ? &nc.excludedSubtrees.inner : nullptr;
    int rc = permitted ? checkSubtreeForms(*permitted) : 0;
    if (rc == 0 && excluded) rc = checkSubtreeForms(*excluded);
    if (rc != 0) return rc;
    for (unsigned j = k + 1; j < n; ++j) {
      if (chain[j]->selfIssued && j + 1 < n) continue;
      failed = j;
      const NTXASNx509Certificate& c = chain[j]->cert;
      if (c.tbsCertificate.subject.get_child_count() > 0) {
        rc = checkOneName(permitted, excluded, NTXASNGeneralName::DIRECTORY_NAME, nullptr, &c.tbsCertificate.subject);
        if (rc != 0) return rc;
      }
      const Extensions childExt = parseExtensions(c);
      if (!childExt.subjectAltName.present) continue;
      NTXASNGeneralNames alt;
      NTXASNCBuffer altCursor = childExt.subjectAltName.value;
      if (alt.read(altCursor) != 0) return NTXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME;
      for (int a = 0; a < alt.get_child_count(); ++a) {
        const NTXASNGeneralName& g = *alt.get_element(static_cast<unsigned>(a));
        const int form = static_cast<int>(g.selected());
        if (form != NTXASNGeneralName::DIRECTORY_NAME && form != NTXASNGeneralName::DNS_NAME &&
            form != NTXASNGeneralName::RFC822_NAME && form != NTXASNGeneralName::IP_ADDRESS)
          continue;
        rc = checkOneName(permitted, excluded, form, &g, nullptr);
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

}  // namespace pathval
