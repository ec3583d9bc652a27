// The tool's exception and its command-line tokenizer.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iostream>
// The string-stream header is an old one: its notice is not wanted here.
#pragma push_macro("__DEPRECATED")
#undef __DEPRECATED
#include <strstream>
#pragma pop_macro("__DEPRECATED")

#include "kit/keytool/ntxcapicmd.h"

namespace {

char* copyText(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  char* p = static_cast<char*>(std::malloc(n + 1));
  if (p) std::memcpy(p, text, n + 1);
  return p;
}

// The stream's text is not terminated; str() freezes the buffer, which is given back.
char* copyStream(std::ostrstream& text) {
  const std::streamsize n = text.pcount();
  const char* data = text.str();
  char* p = static_cast<char*>(std::malloc(static_cast<size_t>(n) + 1));
  if (p) {
    if (n > 0) std::memcpy(p, data, static_cast<size_t>(n));
    p[n] = '\0';
  }
  text.freeze(false);
  return p;
}

int numberOf(const char* key) {
  return key && std::strcmp(key, "NTXCAPICMD_ERR_MISSING_ARG") == 0 ? NTXCAPICMD_ERROR_MISSING_TAG : 1;
}

bool isPasswordTag(const std::string& tag) {
  return tag == "-pw" || tag == "-new_pw" || tag == "-target_pw" || tag == "-secondarydbpw";
}

bool takesAnyValue(const std::string& tag) {
  static const char* const tags[] = {"-db",     "-pw",        "-new_pw",      "-new_db",        "-file",
                                     "-target", "-target_pw", "-secondarydb", "-secondarydbpw", nullptr};
  for (const char* const* t = tags; *t; ++t)
    if (tag == *t) return true;
  return false;
}

bool equalsNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

}  // namespace

NTXCAPICMDException::NTXCAPICMDException(const char* k, const char* i1, const char* i2)
    : key(k), errorNumber(numberOf(k)), insert1(i1), insert2(i2), ownedText(nullptr) {}

NTXCAPICMDException::NTXCAPICMDException(const char* k, int n, const char* i1, const char* i2)
    : key(k), errorNumber(n), insert1(i1), insert2(i2), ownedText(nullptr) {}

NTXCAPICMDException::NTXCAPICMDException(const char* k, int n, const std::string& text)
    : key(k), errorNumber(n), insert1(nullptr), insert2(nullptr), ownedText(copyText(text.c_str())) {
  insert1 = ownedText;
}

NTXCAPICMDException::NTXCAPICMDException(const char* k, std::ostrstream& text)
    : NTXCAPICMDException(k, numberOf(k), text) {}

NTXCAPICMDException::NTXCAPICMDException(const char* k, int n, std::ostrstream& text)
    : key(k), errorNumber(n), insert1(nullptr), insert2(nullptr), ownedText(copyStream(text)) {
  insert1 = ownedText;
}

NTXCAPICMDException::NTXCAPICMDException(const NTXCAPICMDException& o)
    : key(o.key), errorNumber(o.errorNumber), insert1(o.insert1), insert2(o.insert2), ownedText(nullptr) {
  if (o.ownedText) {
    ownedText = copyText(o.ownedText);
    if (o.insert1 == o.ownedText) insert1 = ownedText;
  }
}

NTXCAPICMDException::~NTXCAPICMDException() { std::free(ownedText); }

void NTXCAPICMDException::dump(std::ostream& out) const {
  const char* category = key ? key : "";
  const char* i1 = insert1;
  const char* i2 = insert2;
  const char* replaced = nullptr;
  switch (errorNumber) {
    case 6: replaced = "NTXCAPICMD_ERR_ACCESS"; break;
    case 16: replaced = "NTXCAPICMD_ERR_PASSWORD_BAD"; break;
    case 23:
    case 24: replaced = "NTXCAPICMD_ERR_EXISTS"; break;
    case 101: replaced = "NTXCAPICMD_ERR_NOT_FOUND"; break;
    default: break;
  }
  if (replaced) {
    bool moves = std::strcmp(category, "NTXCAPICMD_ERR_INTERNAL") == 0 ||
                 ((errorNumber == 23 || errorNumber == 24) && std::strcmp(category, "NTXCAPICMD_ERR_FAILED") == 0);
    if (moves) {
      i1 = i2;
      i2 = nullptr;
    }
    category = replaced;
  }
  NTXCapiCmdUtilities::showmsg("NTXCAPICMD_PROMPT_ERROR");
  std::cout << " : " << std::flush;
  NTXCapiCmdUtilities::showmsg(category);
  std::cout << std::endl;
  if (i1 && *i1) {
    NTXCapiCmdUtilities::showmsg("NTXCAPICMD_PROMPT_DETAILS");
    std::cout << " : " << i1;
    if (i2 && *i2) std::cout << " ; " << i2;
    std::cout << std::endl;
  }
  if (errorNumber != 0 && (std::strcmp(category, "NTXCAPICMD_ERR_INTERNAL") == 0 ||
                           std::strcmp(category, "NTXCAPICMD_ERR_FAILED") == 0))
    out << NTXCapiCmdUtilities::getKmErrorString(errorNumber) << std::endl;
  std::cout << std::endl;
}

NTXCapiTokenizer::NTXCapiTokenizer() : object(nullptr), action(nullptr) {}

bool NTXCapiTokenizer::isTag(const char* a) {
  if (!a || a[0] != '-' || a[1] == '\0') return false;
  for (const char* p = a + 1; *p; ++p)
    if (!std::isdigit(static_cast<unsigned char>(*p))) return true;
  return false;
}

void NTXCapiTokenizer::resolveAlias(std::string& tag, std::string& value) {
  if (equalsNoCase(tag, "-sigalg")) {
    if (&tag == &value) {
      tag = "-sig_alg";
      return;
    }
    tag = "-sig_alg";
  }
  if (equalsNoCase(tag, "-type") || equalsNoCase(tag, "-target_type") || equalsNoCase(tag, "-old_format") ||
      equalsNoCase(tag, "-new_format")) {
    if (equalsNoCase(value, "p12"))
      value = "pkcs12";
    else if (equalsNoCase(value, "kdb"))
      value = "cms";
  }
}

void NTXCapiTokenizer::tokenize(int argc, const char* const* argv) {
  if (argc < 2) return;
  int i = 1;
  while (i < argc) {
    const char* a = argv[i];
    if (!isTag(a)) {
      NTXCapiCmdUtilities::loadmsg(nullptr);
      NTXCapiCmdUtilities::printMsg("NTX_M_INVALID_OBJECT", a);
      lastArg = a ? a : "";
      throw NTXCAPICMDException("NTXCAPICMD_ERR_INVALID_ARG", NTXCAPICMD_TOKENIZING_FAILURE, lastArg.c_str(),
                                nullptr);
    }
    std::string tag;
    for (const char* p = a; *p; ++p) {
      char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
      if (c == '-' && p != a) c = '_';
      tag += c;
    }
    resolveAlias(tag, tag);
    pending.push_back(tag);
    // Values are kept with their terminating zero byte, so the texts handed out stay put.
    const NTXBuffer none(1, "");
    if (i + 1 >= argc) {
      options.emplace(tag, none);
      i += 1;
      continue;
    }
    const char* b = argv[i + 1];
    if (!takesAnyValue(tag) && isTag(b)) {
      options.emplace(tag, none);
      i += 1;
      continue;
    }
    NTXBuffer value;
    if (isPasswordTag(tag)) {
      value.setSensitiveData();
      value.assign(std::strlen(b) + 1, b);
    } else {
      std::string v = b;
      std::string t = tag;
      resolveAlias(t, v);
      value.assign(v.size() + 1, v.c_str());
    }
    options.emplace(tag, value);
    i += 2;
  }
}

const char* NTXCapiTokenizer::getCmd() {
  if (!object && !pending.empty()) {
    objectText = pending.front();
    pending.erase(pending.begin());
    object = objectText.c_str();
  }
  if (object && !action && !pending.empty()) {
    actionText = pending.front();
    pending.erase(pending.begin());
    action = actionText.c_str();
  }
  return object;
}

const char* NTXCapiTokenizer::getAction() {
  getCmd();
  return action;
}

const char* NTXCapiTokenizer::peekParam(const char* tag) {
  if (!tag) return nullptr;
  auto it = options.find(tag);
  if (it == options.end() || it->second.getLength() <= 1) return nullptr;
  return reinterpret_cast<const char*>(it->second.getValue());
}

void NTXCapiTokenizer::useArg(const char* tag) {
  if (!tag) return;
  for (auto it = pending.begin(); it != pending.end(); ++it)
    if (*it == tag) {
      pending.erase(it);
      return;
    }
}

const char* NTXCapiTokenizer::getParam(const char* tag, const char* def) {
  useArg(tag);
  const char* v = peekParam(tag);
  return (v && *v) ? v : def;
}

bool NTXCapiTokenizer::isPresent(const char* tag) {
  if (!tag) return false;
  auto it = options.find(tag);
  if (it == options.end()) return false;
  if (it->second.getLength() <= 1) useArg(tag);
  return true;
}

const char* NTXCapiTokenizer::nextArg() {
  if (pending.empty()) return nullptr;
  lastArg = pending.front();
  pending.erase(pending.begin());
  return lastArg.c_str();
}
