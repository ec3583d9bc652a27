// The text syntaxes of certificate description files.
#include "kit/keytool/testutils/ntxasntextrep.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "kit/core/runtime/ntxasnbuffer.h"
#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/asn1/names/ntxasnx500name.h"
#include "kit/core/asn1/ntxasnoid.h"
#include "kit/core/runtime/ntxasnexception.h"
#include "kit/core/asn1/pkcs/ntxasnutility.h"
#include "kit/core/runtime/ntxexception.h"

namespace {

void check(int rc) {
  if (rc != 0) throw NTXASNException(__FILE__, __LINE__, rc, "");
}

int typeOf(const NTXString& word) {
  const std::string w = word.c_str();
  if (w == "C") return 0;
  if (w == "IA5") return 2;
  if (w == "BMP") return 3;
  if (w == "UNIV") return 4;
  if (w == "UTF8") return 5;
  return -1;
}

int choiceOf(const NTXString& word) {
  const std::string w = word.c_str();
  if (w == "RFC822Name") return 1;
  if (w == "DNSName") return 2;
  if (w == "DirectoryName") return 3;
  if (w == "UniformResID") return 5;
  if (w == "IPAddress") return 6;
  if (w == "RegisteredID") return 7;
  return -1;
}

bool is(const NTXString& tok, const char* word) { return std::strcmp(tok.c_str(), word) == 0; }

// The address bytes of an IPv4 or IPv6 text, with its mask after "/": four decimal
// numbers (or eight hexadecimal groups), then "/" and as many again.
NTXBuffer ipBytes(const std::string& text) {
  const bool v6 = text.find(':') != std::string::npos;
  const bool mask = text.find('/') != std::string::npos;
  const int half = v6 ? 8 : 4;
  const int groups = half * (mask ? 2 : 1);
  const char dot = v6 ? ':' : '.';
  const unsigned long top = v6 ? 0xFFFFul : 255ul;
  size_t at = 0;
  std::vector<unsigned char> bytes;
  for (int g = 0; g < groups; ++g) {
    if (g > 0) {
      const char want = mask && g == half ? '/' : dot;
      if (at >= text.size() || text[at] != want) NTXASNTextRep::fail(NTXASNTextRep::kLine);
      ++at;
    }
    unsigned long v = 0;
    size_t digits = 0;
    for (; at < text.size(); ++at, ++digits) {
      const unsigned char c = static_cast<unsigned char>(text[at]);
      int d = -1;
      if (std::isdigit(c))
        d = c - '0';
      else if (v6 && std::isxdigit(c))
        d = std::toupper(c) - 'A' + 10;
      if (d < 0) break;
      v = v * (v6 ? 16 : 10) + static_cast<unsigned long>(d);
      if (v > top) NTXASNTextRep::fail(NTXASNTextRep::kLine);
    }
    if (digits == 0) NTXASNTextRep::fail(NTXASNTextRep::kLine);
    if (v6) bytes.push_back(static_cast<unsigned char>(v >> 8));
    bytes.push_back(static_cast<unsigned char>(v & 0xFF));
  }
  return NTXBuffer(bytes.data(), bytes.size());
}

// Every attribute value of the name as an IA5String where it is a directory string of
// another type.
void valuesAsIA5(NTXASNx500Name& name) {
  for (int r = 0; r < name.get_child_count(); ++r) {
    NTXASNRDN* rdn = name.get_element(static_cast<unsigned>(r));
    for (int a = 0; rdn && a < rdn->get_child_count(); ++a) {
      NTXASNAVA* ava = rdn->get_element(static_cast<unsigned>(a));
      if (!ava) continue;
      NTXASNBuffer der;
      check(ava->value.write(der));
      NTXASNDirectoryString value;
      NTXASNCBuffer in(der.get_storage(), der.get_length());
      check(value.read(in));
      if (value.get_codeset() == 22) continue;
      check(value.convert2IA5());
      NTXASNBuffer ia5;
      check(value.write(ia5));
      NTXASNCBuffer back(ia5.get_storage(), ia5.get_length());
      check(ava->value.read(back));
    }
  }
}

}  // namespace

void NTXASNTextRep::fail(const char* text) { throw NTXException(__FILE__, __LINE__, 571016, text); }

void NTXASNTextRep::next(std::istream& in, NTXString& tok) {
  // One word: white space skipped, then characters up to white space or the end.
  // Nothing left leaves the word empty.
  in.clear(in.rdstate() & ~std::ios::failbit);
  tok.clear();
  tok.getstring(in);
  in.clear(in.rdstate() & ~std::ios::failbit);
}

void NTXASNTextRep::expect(std::istream& in, NTXString& tok, const char* word) {
  next(in, tok);
  if (!is(tok, word)) fail(kSyntax);
}

std::string NTXASNTextRep::lineValue(std::istream& in) {
  in >> std::ws;
  std::string line;
  int c;
  while ((c = in.get()) != std::char_traits<char>::eof() && c != '\n') {
    line += static_cast<char>(c);
    if (line.size() > 255) fail(kLine);
  }
  in.clear(in.rdstate() & ~std::ios::failbit);
  return line;
}

void NTXASNTextRep::readMorayTime(NTXASNMorayTime& out, std::istream& in, NTXString& tok) {
  char c = 0;
  if (!(in >> c)) fail(kLine);
  if (std::isdigit(static_cast<unsigned char>(c))) {
    in.unget();
    long v[6];
    for (long& x : v)
      if (!(in >> x)) fail(kLine);
    check(out.select(0));
    // A number the kit's fields cannot hold is the kit's refusal, never a wrapped value.
    for (long x : v)
      if (x < 0 || x > 0xFFFFFFFFL) check(0x04E80016);
    check(out.utcTime.set_value(static_cast<unsigned>(v[0]), static_cast<unsigned>(v[1]), static_cast<unsigned>(v[2]),
                                static_cast<unsigned>(v[3]), static_cast<unsigned>(v[4]), static_cast<unsigned>(v[5]),
                                0, 0));
    check(out.select(0));
  } else if (c == '+') {
    long n = 0;
    if (!(in >> n) || n < INT_MIN || n > INT_MAX) fail(kLine);
    NTXString unit;
    next(in, unit);
    if (unit.empty()) fail(kLine);
    check(out.set_now());
    if (is(unit, "SEC"))
      check(out.add_seconds(static_cast<int>(n)));
    else if (is(unit, "HR"))
      check(out.add_hours(static_cast<int>(n)));
    else
      fail(kLine);
  } else {
    fail(kLine);
  }
  next(in, tok);
}

std::tm NTXASNTextRep::aYearFromNow() {
  std::time_t now = std::time(nullptr);
  std::tm t;
  gmtime_r(&now, &t);
  // A year on from 29 February is 1 March.
  t.tm_year += 1;
  std::time_t later = timegm(&t);
  gmtime_r(&later, &t);
  return t;
}

void NTXASNTextRep::readASNValidity(NTXASNValidity& out, std::istream& in, NTXString& tok) {
  expect(in, tok, "{");
  expect(in, tok, "NotBefore=");
  readMorayTime(out.notBefore, in, tok);
  if (is(tok, "}")) {
    std::tm t = aYearFromNow();
    check(out.notAfter.set_value(&t));
  } else {
    if (!is(tok, "NotAfter=")) fail(kSyntax);
    readMorayTime(out.notAfter, in, tok);
    if (!is(tok, "}")) fail(kSyntax);
  }
  next(in, tok);
}

void NTXASNTextRep::readX500Name(NTXASNx500Name& out, std::istream& in, NTXString& tok) {
  expect(in, tok, "{");
  expect(in, tok, "Type=");
  NTXString type;
  next(in, type);
  expect(in, tok, "Value=");
  int t = typeOf(type);
  if (t == 0 || t == 2) {
    std::string text = lineValue(in);
    NTXASNUtility::setRFC2253Name(out, NTXASNCBuffer(reinterpret_cast<const unsigned char*>(text.data()),
                                                     static_cast<unsigned>(text.size())),
                                  NTXASNStrRepType(0), false);
    if (t == 2) valuesAsIA5(out);
    next(in, tok);
  } else if (t >= 3) {
    NTXBuffer bytes = readHexString(in, tok);
    NTXASNUtility::setRFC2253Name(out, bytes.get(), NTXASNStrRepType(t), false);
  } else {
    fail(kType);
  }
  if (!is(tok, "}")) fail(kSyntax);
  next(in, tok);
}

void NTXASNTextRep::readASNGenName(NTXASNGenName& out, std::istream& in, NTXString& tok) {
  expect(in, tok, "{");
  expect(in, tok, "Choice=");
  NTXString word;
  next(in, word);
  out.choice = choiceOf(word);
  if (out.choice < 0) fail(kChoice);
  expect(in, tok, "Type=");
  next(in, word);
  out.type = typeOf(word);
  if (out.type < 0) fail(kType);
  if ((out.choice == 6 || out.choice == 7) && out.type != 0) fail(kCString);
  expect(in, tok, "Value=");
  in >> std::ws;
  if (out.choice == 6) {
    out.value = ipBytes(lineValue(in));
    next(in, tok);
  } else if (out.choice == 7) {
    out.value.clear();
    readASNOID(out.value, in, tok);
  } else if (out.type >= 3) {
    out.value = readHexString(in, tok);
  } else {
    std::string text = lineValue(in);
    out.value.assign(text.size() + 1, text.c_str());
    next(in, tok);
  }
  if (!is(tok, "}")) fail(kSyntax);
  next(in, tok);
}

void NTXASNTextRep::readASNGenNamesList(NTXASNGenNameList& out, std::istream& in, NTXString& tok) {
  expect(in, tok, "{");
  next(in, tok);
  while (!is(tok, "}")) {
    if (is(tok, "GeneralName=")) {
      NTXASNGenName n;
      readASNGenName(n, in, tok);
      out.names.push_back(n);
    } else if (is(tok, "Critical=")) {
      out.critical = readBool(in, tok);
    } else {
      fail(kSyntax);
    }
  }
  next(in, tok);
}

void NTXASNTextRep::readGeneralSubtrees(NTXASNSequenceOf<NTXASNGeneralSubtree>& out, std::istream& in,
                                        NTXString& tok) {
  expect(in, tok, "{");
  next(in, tok);
  while (!is(tok, "}")) {
    if (!is(tok, "GeneralSubtree=")) fail(kSyntax);
    NTXASNGeneralSubtree* s = out.add_child();
    if (!s) throw NTXException(__FILE__, __LINE__, 571015, "");
    expect(in, tok, "{");
    next(in, tok);
    while (!is(tok, "}")) {
      if (is(tok, "GeneralName=")) {
        NTXASNGenName n;
        readASNGenName(n, in, tok);
        NTXASNBuilder::buildGeneralName(s->base, n);
      } else if (is(tok, "Minimum=")) {
        NTXASNUtility::setASNInteger(s->minimum.inner, readHexString(in, tok));
      } else if (is(tok, "Maximum=")) {
        NTXASNUtility::setASNInteger(s->maximum.inner, readHexString(in, tok));
      } else {
        fail(kSyntax);
      }
    }
    next(in, tok);
  }
  next(in, tok);
}

void NTXASNTextRep::readDistributionPointName(NTXASNDistributionPointName& out, std::istream& in, NTXString& tok) {
  expect(in, tok, "{");
  expect(in, tok, "FullName=");
  NTXASNGenNameList list;
  readASNGenNamesList(list, in, tok);
  NTXASNBuilder::populateGeneralNames(out.fullName.inner, list);
  // Selected once filled: the kit refuses to select an alternative that is still empty.
  check(out.select(0));
  if (!is(tok, "}")) fail(kSyntax);
  next(in, tok);
}

void NTXASNTextRep::readASNOID(NTXBuffer& out, std::istream& in, NTXString& tok) {
  for (;;) {
    unsigned long n = 0;
    in >> std::ws;
    int first = in.peek();
    // An unsigned stream read takes "-1" or a number past 32 bits without failing: the
    // arc would wrap to another identifier.
    if (first == '-' || !(in >> n) || n > 0xFFFFFFFFul) fail(kLine);
    uint32_t arc = static_cast<uint32_t>(n);
    out.append(sizeof arc, reinterpret_cast<const unsigned char*>(&arc));
    in >> std::ws;
    char c = 0;
    if (!in.get(c)) fail(kLine);
    if (std::isdigit(static_cast<unsigned char>(c))) {
      in.unget();
      continue;
    }
    if (c == '.' || c == ',') continue;
    in.unget();
    break;
  }
  next(in, tok);
}

void NTXASNTextRep::readASNOID(NTXASNObjectID& out, std::istream& in, NTXString& tok) {
  NTXBuffer arcs;
  readASNOID(arcs, in, tok);
  std::vector<unsigned> v(arcs.getLength() / 4);
  if (!v.empty()) std::memcpy(v.data(), arcs.getValue(), v.size() * 4);
  check(out.set_value(v.data(), static_cast<unsigned>(v.size())));
}

void NTXASNTextRep::readSignatureID(NTXASNObjectID& out, std::istream& in, NTXString& tok) {
  NTXString name;
  next(in, name);
  const unsigned* arcs = nullptr;
  unsigned count = 0;
  if (NTXASNOID::string2oid(arcs, count, name.c_str())) {
    check(out.set_value(arcs, count));
  } else {
    static const unsigned bad[] = {4294967295u};
    check(out.set_value(bad, 1));
  }
  next(in, tok);
}

NTXBuffer NTXASNTextRep::readHexString(std::istream& in, NTXString& tok) {
  NTXString t;
  next(in, t);
  std::string s = t.c_str();
  if (s.size() % 2) s = "0" + s;
  static const char digits[] = "0123456789ABCDEF";
  std::vector<unsigned char> bytes;
  for (size_t i = 0; i < s.size(); i += 2) {
    const char* hi = std::strchr(digits, std::toupper(static_cast<unsigned char>(s[i])));
    const char* lo = std::strchr(digits, std::toupper(static_cast<unsigned char>(s[i + 1])));
    if (!hi || !lo || !*hi || !*lo) fail(kHex);
    bytes.push_back(static_cast<unsigned char>(((hi - digits) << 4) | (lo - digits)));
  }
  next(in, tok);
  return NTXBuffer(bytes.data(), bytes.size());
}

unsigned long NTXASNTextRep::readSizeT(std::istream& in, NTXString& tok) {
  in >> std::ws;
  // An unsigned stream read takes "-1" without failing: the size would wrap.
  if (in.peek() == '-') fail(kLine);
  unsigned long n = 0;
  if (!(in >> n)) fail(kLine);
  next(in, tok);
  return n;
}

bool NTXASNTextRep::readBool(std::istream& in, NTXString& tok) {
  NTXString t;
  next(in, t);
  bool yes = t.length() > 0 && (t[0] == 'y' || t[0] == 'Y');
  next(in, tok);
  return yes;
}

bool NTXASNTextRep::readAuthorityKeyID(NTXASNXtnList& list, std::istream& in, NTXString& tok) {
  if (!is(tok, "AuthorityKeyID=")) return false;
  NTXASNAuthKeyIDAttr attr;
  NTXASNXAuthorityKeyID& aki = attr.value;
  expect(in, tok, "{");
  next(in, tok);
  while (!is(tok, "}")) {
    if (is(tok, "KeyID=")) {
      NTXBuffer b = readHexString(in, tok);
      check(aki.keyIdentifier.inner.set_value(b.getValue(), b.getLength()));
    } else if (is(tok, "AuthorityID=")) {
      expect(in, tok, "{");
      next(in, tok);
      NTXASNGenNameList names;
      while (!is(tok, "}")) {
        if (!is(tok, "GeneralName=")) fail(kSyntax);
        NTXASNGenName n;
        readASNGenName(n, in, tok);
        names.names.push_back(n);
      }
      NTXASNBuilder::populateGeneralNames(aki.authorityCertIssuer.inner, names);
      next(in, tok);
    } else if (is(tok, "AuthorityCertNum=")) {
      NTXASNUtility::setASNInteger(aki.authorityCertSerialNumber.inner, readHexString(in, tok));
    } else if (is(tok, "Critical=")) {
      attr.critical = readBool(in, tok);
    } else {
      fail(kSyntax);
    }
  }
  next(in, tok);
  static const unsigned id[] = {2, 5, 29, 35};
  list.addExtension(id, 4, aki, attr.critical);
  return true;
}

bool NTXASNTextRep::readIssuerAltName(NTXASNXtnList& list, std::istream& in, NTXString& tok) {
  if (!is(tok, "IssuerAltName=")) return false;
  NTXASNGenNameList names;
  readASNGenNamesList(names, in, tok);
  NTXASNSequenceOf<NTXASNGeneralName> seq;
  NTXASNBuilder::populateGeneralNames(seq, names);
  static const unsigned id[] = {2, 5, 29, 18};
  list.addExtension(id, 4, seq, names.critical);
  return true;
}

bool NTXASNTextRep::readUnknownExtension(NTXASNXtnList& list, std::istream& in, NTXString& tok) {
  if (!is(tok, "Extension=")) return false;
  NTXASNExtraXtn x;
  expect(in, tok, "{");
  next(in, tok);
  while (!is(tok, "}")) {
    if (is(tok, "OID=")) {
      std::istringstream line(lineValue(in));
      std::vector<unsigned> arcs;
      std::string word;
      while (line >> word) {
        if (word.find_first_not_of("0123456789") != std::string::npos) fail(kLine);
        unsigned long n = 0;
        for (char c : word) {
          n = n * 10 + static_cast<unsigned long>(c - '0');
          if (n > 0xFFFFFFFFul) fail(kLine);
        }
        arcs.push_back(static_cast<unsigned>(n));
      }
      NTXASNObjectID id;
      check(id.set_value(arcs.data(), static_cast<unsigned>(arcs.size())));
      x.oid = NTXASNUtility::getDEREncoding(id);
      next(in, tok);
    } else if (is(tok, "Value=")) {
      x.value = readHexString(in, tok);
    } else if (is(tok, "Critical=")) {
      x.critical = readBool(in, tok);
    } else {
      fail(kSyntax);
    }
  }
  next(in, tok);
  if (x.oid.getLength() == 0 || x.value.getLength() == 0) fail(kSyntax);
  list.push_back(x);
  return true;
}
