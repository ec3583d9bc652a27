// The minimal configuration from the agent's start file.
#include "diagent/common/options/optminimal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "common/nls/logfront.h"
#include "common/opt/optrewrite.h"
#include "common/mem/zormem.h"
#include "common/string/DStringUtils.h"
#include "common/ut/base/rc.h"
#include "common/ut/trace.h"
#include "diagent/common/options/doptpanel.h"
#include "diagent/common/options/optfile.h"
#include "diagent/common/options/optnumber.h"
#include "shared/xml/xmlutil/xmlutil.h"

namespace {

const std::string kPad = "   ";
constexpr long kPortMin = 1, kPortMax = 65535;

struct Refused {
  std::string message;
  bool logged;  // through psLogMsg rather than printErrorMessage
};

// The text of a named child, "" when missing.
std::string textOf(const cXML_Utility& xml, const std::string& name) {
  std::string v;
  ReadNodeData(xml, name, v, "");
  return v;
}

// The decimal the named child's text begins with, or dflt when it is missing, begins with
// no number or holds one past a long.
long numberOf(const cXML_Utility& xml, const std::string& name, long dflt) {
  const std::string v = textOf(xml, name);
  long n = 0;
  return optReadLeadingNumber(v, &n) == OptNumber::Taken ? n : dflt;
}

// A port of the named child as numberOf reads it.  A number no port holds (below 1, above
// 65535, past a long) is refused: written, it would be another one.
long portOf(const cXML_Utility& xml, const std::string& name, long dflt) {
  const std::string v = textOf(xml, name);
  long n = 0;
  const OptNumber got = optReadLeadingNumber(v, &n);
  if (got == OptNumber::NotANumber) return dflt;
  if (got == OptNumber::OutOfRange || n < kPortMin || n > kPortMax)
    throw Refused{"ERROR reading option " + name + ": the value " + v.substr(0, 40) + " is outside its range " +
                      std::to_string(kPortMin) + " to " + std::to_string(kPortMax) + "\n",
                  false};
  return n;
}

// The items of a list element, decoded when they say base64, empty ones left out.
std::vector<std::string> itemsOf(const cXML_Utility& xml, const std::string& what) {
  std::vector<std::string> out;
  for (cXMLiterator it(xml, "ListEntry"); !it.end(); ++it) {
    cXML_Utility item = *it;
    std::string text, enc;
    item.ReadNodeData(text, "");
    item.ReadNodeAttribute("encoding", enc, "");
    if (enc == "base64" && !optDecodeGuiBase64(text))
      throw Refused{"ERROR reading option " + what + ": a Base64 value holds a zero character or cannot be decoded\n",
                    false};
    if (!text.empty()) out.push_back(text);
  }
  return out;
}

// A value that would end its line early is refused.
void checkLine(const std::string& what, const std::string& value) {
  if (value.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    throw Refused{"ERROR reading option " + what + ": the value holds a line end\n", false};
}

void build(const char* text, std::string* user, std::string* sys) {
  cXML_Utility doc(0);
  doc.Parse(text, static_cast<unsigned>(strlen(text)), false);
  std::ostringstream s;
  doc.ActivateNode("GeneralPanel");
  const std::string server = textOf(doc, "ServerName");
  if (server.empty()) throw Refused{"ERROR no servername\n", true};
  checkLine("ServerName", server);
  *user = "SERVERNAME " + server + "\n";
  s << "SERVERNAME " << server << "\n";
  const std::string node = textOf(doc, "NodeName");
  checkLine("NodeName", node);
  if (!node.empty()) s << kPad << "NODENAME" << kPad << kPad << kPad << node << "\n";
  doc.DeactivateNode();

  doc.ActivateNode("CommPanel");
  const long method = numberOf(doc, "CommMethodListItemSelected", 9999);
  if (method == 0 || method == 1) {
    const bool entered = doc.ActivateNode("TcpipPanel");
    const std::string address = entered ? textOf(doc, "ServerAddress") : std::string();
    if (address.empty()) throw Refused{"ERROR serveraddress is empty\n", true};
    checkLine("ServerAddress", address);
    s << kPad << "TCPSERVERADDRESS " << address << "\n";
    const long port = portOf(doc, "Port", 1500);
    if (port != 1500) s << kPad << "TCPPORT " << kPad << kPad << kPad << static_cast<unsigned long>(port) << "\n";
    if (method == 1) s << kPad << "COMMMETHOD " << kPad << kPad << "V6TCPIP\n";
    doc.DeactivateNode();
  } else if (method == 2) {
    const std::string pipe = textOf(doc, "NamedPipeName");
    if (pipe.empty()) throw Refused{"", false};
    checkLine("NamedPipeName", pipe);
    s << kPad << "COMMMETHOD " << kPad << kPad << "NAMEDPIPES\n";
    s << kPad << "NAMEDPIPENAME " << kPad << pipe << "\n";
  } else if (method == 3) {
    s << kPad << "COMMMETHOD " << kPad << kPad << "SHAREDMEM\n";
    const long port = portOf(doc, "ShmPort", 1510);
    if (port != 1510) s << kPad << "SHMPORT " << kPad << kPad << kPad << static_cast<unsigned long>(port) << "\n";
  } else {
    s << kPad << "USEDIRECTORY " << kPad << kPad << "YES\n";
  }
  doc.DeactivateNode();

  if (doc.ActivateNode("InclExclPanel")) {
    if (doc.ActivateNode("InclExclOutList")) {
      for (const std::string& st : itemsOf(doc, "InclExclOutList")) {
        checkLine("InclExclOutList", st);
        s << st << "\n";
      }
      doc.DeactivateNode();
    }
    doc.DeactivateNode();
  }
  if (doc.ActivateNode("BackupPanel")) {
    for (const char* list : {"DomainList", "ImgDomainList"}) {
      if (!doc.ActivateNode(list)) continue;
      const std::string keyword = strcmp(list, "DomainList") == 0 ? "DOMAIN " : "DOMAIN.IMAGE ";
      for (const std::string& fs : itemsOf(doc, list)) {
        checkLine(list, fs);
        s << keyword << kPad << kPad << kPad << fs << "\n";
      }
      doc.DeactivateNode();
    }
    doc.DeactivateNode();
  }
  *sys = s.str();
}

// The text's lines as a line list (each ended by a newline).
osListElement_t* linesOf(const std::string& text) {
  osListElement_t *head = nullptr, *tail = nullptr;
  size_t from = 0;
  while (from < text.size()) {
    size_t nl = text.find('\n', from);
    osListElement_t* e = newElement(text.substr(from, nl - from).c_str());
    if (!e) {
      listElementListDelete(head);
      return nullptr;
    }
    if (tail) tail->next = e;
    else head = e;
    tail = e;
    from = nl + 1;
  }
  return head;
}

bool writeWhole(const std::string& path, const std::string& text) {
  osListElement_t* lines = linesOf(text);
  if (!lines) return false;
  int ok = optWriteLinesWhole(path.c_str(), lines);
  listElementListDelete(lines);
  return ok == 1;
}

}  // namespace

std::string GetOptionFileWithPath(const std::string& fileName) {
  std::string path;
  if (fileName == "zor.opt") {
    const char* c = getenv("ZOR_CONFIG");
    path = c && *c ? c : "/opt/vantor/kvt/client/ba/bin/zor.opt";
  } else if (fileName == "zor.sys") {
    const char* d = getenv("ZOR_DIR");
    if (d && *d) {
      path = d;
      if (path.back() != '/') path += "/";
      path += "zor.sys";
    } else {
      path = "/opt/vantor/kvt/client/ba/bin/zor.sys";
    }
  }
  TRACE_VA(TR_CONFIG, trSrcFile, __LINE__, "Option file full path: \"%s\"\n", path.c_str());
  return path;
}

void printErrorMessage(const std::string& text) {
  char* copy = StrDup(text.c_str());
  if (!copy) return;
  psLogMsg(6, copy, 1);
  zorFree(copy, trSrcFile, __LINE__);
}

int minimalConfigTexts(const char* text, std::string* user, std::string* sys, std::string* why) {
  try {
    if (!text) throw Refused{"ERROR reading option no start text\n", false};
    build(text, user, sys);
    return 0;
  } catch (const Refused& r) {
    if (why) *why = r.message;
  } catch (const std::exception& e) {
    if (why) *why = std::string("ERROR reading option") + e.what() + "\n";
  }
  return RC_MIN_OPTIONS_REFUSED;
}

int CreateMinmalConfig(const char* text) {
  const std::string userPath = GetOptionFileWithPath("zor.opt");
  const std::string sysPath = GetOptionFileWithPath("zor.sys");
  std::string user, sys, why;
  // Everything is checked before either file is written.
  try {
    if (!text) throw Refused{"ERROR reading option no start text\n", false};
    build(text, &user, &sys);
  } catch (const Refused& r) {
    if (r.logged) psLogMsg(6, r.message.c_str(), 1);
    else if (!r.message.empty()) printErrorMessage(r.message);
    return RC_MIN_OPTIONS_REFUSED;
  } catch (const std::exception& e) {
    const std::string why = std::string("ERROR reading option") + e.what() + "\n";
    printErrorMessage(why);
    return RC_MIN_OPTIONS_REFUSED;
  }
  if (!writeWhole(sysPath, sys)) {
    printErrorMessage("ERROR opening file" + sysPath + "\n");
    return RC_MIN_OPTIONS_REFUSED;
  }
  if (!writeWhole(userPath, user)) {
    printErrorMessage("ERROR opening file" + userPath + "\n");
    return RC_MIN_OPTIONS_REFUSED;
  }
  return 0;
}
