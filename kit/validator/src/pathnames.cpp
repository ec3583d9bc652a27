// Name constraints (RFC 5280 4.2.1.10) for directory names, DNS names, e-mail
// addresses (those of emailAddress attributes of the subject too), IP addresses and
// the hosts of URIs; a name of any other form under a subtree of its form is refused
// (575055).  A CA's constraints apply to every certificate below it, self-issued intermediates
// excepted.  A name of a form the permitted subtrees restrict must lie in one of them;
// no name may lie in an excluded subtree.
#include <cctype>
#include <string>
#include <vector>

#include "kit/core/asn1/ntxasnoid.h"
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

// A mailbox: one "@" with a local part before it and a host after it.
bool wellFormedMail(const std::string& mail) {
  const size_t at = mail.find('@');
  return at != std::string::npos && at > 0 && at + 1 < mail.size() && mail.find('@', at + 1) == std::string::npos;
}

bool mailWithin(std::string mail, std::string base) {
  if (!wellFormedMail(mail)) return false;
  if (base.find('@') != std::string::npos) return lower(mail) == lower(base);
  const size_t at = mail.rfind('@');
  const std::string host = lower(mail.substr(at + 1));
  base = lower(base);
  if (!base.empty() && base[0] == '.') return endsWith(host, base);
  return host == base;
}

// The host of a URI with an authority ("scheme://[user@]host[:port]..."); empty for
// none.
std::string uriHost(const std::string& uri) {
  const size_t colon = uri.find(':');
  if (colon == std::string::npos || uri.compare(colon, 3, "://") != 0) return std::string();
  std::string rest = uri.substr(colon + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  if (!rest.empty() && rest[0] == '[') return std::string();  // an IP literal is no host name
  return rest.substr(0, rest.find(':'));
}

// A URI's host against a base host: ".host" takes the hosts below it, "host" itself.
bool uriWithin(const std::string& uri, std::string base) {
  const std::string host = lower(uriHost(uri));
  if (host.empty()) return false;
  base = lower(base);
  if (!base.empty() && base[0] == '.') return endsWith(host, base);
  return host == base;
}

bool dnWithin(const NTXASNx500Name& name, const NTXASNx500Name& base) {
  const int n = base.get_child_count();
  if (n > name.get_child_count()) return false;
  for (int i = 0; i < n; ++i)
    if (!pathval::sameRdn(*name.get_element(static_cast<unsigned>(i)), *base.get_element(static_cast<unsigned>(i))))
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
// An e-mail address of the subject's name comes as text in mail.
bool within(const NTXASNGeneralName& base, int form, const NTXASNGeneralName* alt, const NTXASNx500Name* subject,
            const std::string* mail = nullptr) {
  if (base.selected() != form) return false;
  std::string a, b;
  if (mail) return form == NTXASNGeneralName::RFC822_NAME && ia5(base.rfc822Name.inner, b) && mailWithin(*mail, b);
  switch (form) {
    case NTXASNGeneralName::DIRECTORY_NAME:
      return dnWithin(alt ? alt->directoryName.inner : *subject, base.directoryName.inner);
    case NTXASNGeneralName::DNS_NAME:
      return ia5(alt->dNSName.inner, a) && ia5(base.dNSName.inner, b) && dnsWithin(a, b);
    case NTXASNGeneralName::RFC822_NAME:
      return ia5(alt->rfc822Name.inner, a) && ia5(base.rfc822Name.inner, b) && mailWithin(a, b);
    case NTXASNGeneralName::IP_ADDRESS:
      return ipWithin(alt->iPAddress.inner, base.iPAddress.inner);
    case NTXASNGeneralName::URI:
      return ia5(alt->uniformResourceIdentifier.inner, a) && ia5(base.uniformResourceIdentifier.inner, b) &&
             uriWithin(a, b);
    default:
      return false;
  }
}

typedef NTXASNSequenceOf<NTXASNGeneralSubtree> Subtrees;

int checkOneName(const Subtrees* permitted, const Subtrees* excluded, int form, const NTXASNGeneralName* alt,
                 const NTXASNx500Name* subject, const std::string* mail = nullptr) {
  if (excluded)
    for (int i = 0; i < excluded->get_child_count(); ++i)
      if (within(excluded->get_element(static_cast<unsigned>(i))->base, form, alt, subject, mail))
        return NTXVAL_ERR_NAME_EXCLUDED;
  if (!permitted) return 0;
  bool restricted = false;
  for (int i = 0; i < permitted->get_child_count(); ++i) {
    const NTXASNGeneralName& base = permitted->get_element(static_cast<unsigned>(i))->base;
    if (base.selected() != form) continue;
    restricted = true;
    if (within(base, form, alt, subject, mail)) return 0;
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
      default:
        break;
    }
  }
  return 0;
}

bool processedForm(int form) {
  return form == NTXASNGeneralName::DIRECTORY_NAME || form == NTXASNGeneralName::DNS_NAME ||
         form == NTXASNGeneralName::RFC822_NAME || form == NTXASNGeneralName::IP_ADDRESS ||
         form == NTXASNGeneralName::URI;
}

// Whether a subtree of the form is listed.
bool listsForm(const Subtrees* trees, int form) {
  for (int i = 0; trees && i < trees->get_child_count(); ++i)
    if (static_cast<int>(trees->get_element(static_cast<unsigned>(i))->base.selected()) == form) return true;
  return false;
}

// The e-mail addresses of emailAddress attributes of the name.
std::vector<std::string> subjectMails(const NTXASNx500Name& name) {
  std::vector<std::string> out;
  for (int r = 0; r < name.get_child_count(); ++r) {
    const NTXASNRDN& rdn = *name.get_element(static_cast<unsigned>(r));
    for (int a = 0; a < rdn.get_child_count(); ++a) {
      const NTXASNAVA& ava = *rdn.get_element(static_cast<unsigned>(a));
      if (!ava.type.is_equal(NTXASNOID::VALUE_EmailAddress, 7)) continue;
      NTXASNBuffer der;
      NTXASNIA5String text;
      std::string mail;
      if (ava.value.write(der) == 0) {
        NTXASNCBuffer cursor(der.get_storage(), der.get_length());
        if (text.read(cursor) != 0 || !ia5(text, mail)) mail.clear();
      }
      out.push_back(mail);
    }
  }
  return out;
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
        for (const std::string& mail : subjectMails(c.tbsCertificate.subject)) {
          rc = checkOneName(permitted, excluded, NTXASNGeneralName::RFC822_NAME, nullptr, nullptr, &mail);
          if (rc != 0) return rc;
        }
      }
      const Extensions childExt = parseExtensions(c);
      if (!childExt.subjectAltName.present) continue;
      NTXASNGeneralNames alt;
      NTXASNCBuffer altCursor = childExt.subjectAltName.value;
      if (alt.read(altCursor) != 0) return NTXVAL_ERR_UNRECOGNIZED_SUBJECTALTNAME;
      for (int a = 0; a < alt.get_child_count(); ++a) {
        const NTXASNGeneralName& g = *alt.get_element(static_cast<unsigned>(a));
        const int form = static_cast<int>(g.selected());
        if (!processedForm(form)) {
          // A form the checks do not process is refused only when a CA constrains it.
          if (listsForm(permitted, form) || listsForm(excluded, form)) return NTXVAL_ERR_UNSUPPORTED_NAME_CONSTRAINT;
          continue;
        }
        rc = checkOneName(permitted, excluded, form, &g, nullptr);
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

}  // namespace pathval
