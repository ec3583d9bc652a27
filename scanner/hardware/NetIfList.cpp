// The interface list and its shared services.
#include "scanner/hardware/NetIfList.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/hostroot/hostroot.h"
#include "scanner/hardware/CommandRunners.h"

namespace {

// The module's capture of the last ifconfig run.
ZPopenOutBuf g_ifconfigOut;

char* Dup(const char* s) {
  if (!s) return nullptr;
  size_t n = strlen(s);
  char* d = new char[n + 1];
  memcpy(d, s, n + 1);
  return d;
}

void Set(char*& field, const char* value) {
  delete[] field;
  field = Dup(value);
}

bool Space(char c) { return isspace(static_cast<unsigned char>(c)) != 0; }
bool Alnum(char c) { return isalnum(static_cast<unsigned char>(c)) != 0; }

void Release(ZPopenOutBuf& b) {
  free(b.data);
  b.data = nullptr;
  b.length = b.capacity = b.readPos = 0;
}

void runAndCapture(const char* name, const char* dir, const char* args) {
  Release(g_ifconfigOut);
  int status = 0;
  long rc = zp_run(String(name), String(args), g_ifconfigOut, &status);
  if (g_ifconfigOut.length == 0 && dir) {
    Release(g_ifconfigOut);
    std::string full = std::string(dir) + name;
    rc = zp_run(String(full.c_str()), String(args), g_ifconfigOut, &status);
  }
  if (rc != 0) Release(g_ifconfigOut);
}

// One line of the listing into the current record (the line may be cut in place).
void parseLine(char* line, IfInfo& cur, IfInfoList& list) {
  if (!Space(line[0])) {
    char* end = line;
    while (*end && *end != ' ' && (Alnum(*end) || *end == ':')) ++end;
    *end = 0;
    if (end > line && end[-1] == ':') end[-1] = 0;
    if (cur.name) list.add(cur);
    cur.clear();
    Set(cur.name, line);
    return;
  }
  char* p = line;
  while (*p && Space(*p)) ++p;
  char* inet = strstr(p, "inet");
  if (inet && inet > line && Space(inet[-1])) {
    char* t = inet + 4;
    const bool six = *t == '6';
    const bool four = !six && Space(*t);
    if (six) ++t;
    while (*t && Space(*t)) ++t;
    if (strncmp(t, "subnet ", 7) == 0) t += 7;
    char* e = t;
    while (*e && !Space(*e)) ++e;
    *e = 0;
    if (six) {
      Set(cur.ipv6, t);
      cur.ipv6List.push_back({t, getScope(t)});
    } else if (four) {
      Set(cur.ipv4, t);
    }
  }
  // In what the inet token's cut left of the line.
  char* ether = strstr(p, "ether ");
  if (ether && ether > line && Space(ether[-1])) {
    size_t n = strlen(line);
    if (n > 0 && Space(line[n - 1])) line[n - 1] = 0;
    char buf[20];
    snprintf(buf, sizeof buf, "%s", ether + 6);
    convertMacToCanonical(buf);
    Set(cur.mac, buf);
  }
}

}  // namespace

void IfInfo::clear() {
  delete[] name;
  delete[] ipv4;
  delete[] ipv6;
  delete[] mac;
  name = ipv4 = ipv6 = mac = nullptr;
  ipv6List.clear();
}

IfInfoList::~IfInfoList() {
  for (int i = 0; i < count; ++i) delete items[i];
  delete[] items;
}

void IfInfoList::add(const IfInfo& info) {
  if (!info.name) return;
  IfInfo* target = nullptr;
  for (int i = 0; i < count && !target; ++i)
    if (items[i] && items[i]->name && strcmp(items[i]->name, info.name) == 0) target = items[i];
  bool fresh = !target;
  if (fresh) target = new IfInfo();
  if (info.ipv4) Set(target->ipv4, info.ipv4);
  if (info.ipv6) Set(target->ipv6, info.ipv6);
  if (info.mac) Set(target->mac, info.mac);
  if (!info.ipv6List.empty()) target->ipv6List = info.ipv6List;
  if (!fresh) return;
  Set(target->name, info.name);
  IfInfo** grown = new IfInfo*[count + 1];
  for (int i = 0; i < count; ++i) grown[i] = items[i];
  grown[count] = target;
  delete[] items;
  items = grown;
  ++count;
}

const IfInfo* IfInfoList::get(int i) const { return i < 0 || i >= count ? nullptr : items[i]; }

const IfInfo* find_if(const char* name, const IfInfoList& list) {
  if (!name) return nullptr;
  for (int i = 0; i < list.count; ++i)
    if (list.items[i] && list.items[i]->name && strcmp(list.items[i]->name, name) == 0) return list.items[i];
  return nullptr;
}

const IfInfo* findIPv4(IfInfoList& list, const char* ip) {
  if (!ip || !*ip || list.count == 0) return nullptr;
  for (int i = 0; i < list.count; ++i) {
    const IfInfo* r = list.items[i];
    if (r && strcmp(r->ipv4 ? r->ipv4 : "", ip) == 0) return r;
  }
  return nullptr;
}

void parseIfconfigOutput(ZPopenOutBuf& output, IfInfoList& list) {
  IfInfo cur;
  while (char* line = zp_getLine(output)) parseLine(line, cur, list);
  if (cur.name) list.add(cur);
  cur.clear();
}

void parseIfconfigText(const char* text, IfInfoList& list) {
  ZPopenOutBuf buf;
  size_t n = text ? strlen(text) : 0;
  buf.data = static_cast<char*>(malloc(n + 1));
  if (!buf.data) return;
  memcpy(buf.data, text ? text : "", n + 1);
  buf.length = static_cast<int>(n);
  buf.capacity = static_cast<int>(n + 1);
  buf.readPos = 0;
  parseIfconfigOutput(buf, list);
}

int populateIfInfoList(IfInfoList& list) {
  runAndCapture("ifconfig", "/usr/sbin/", "-a");
  parseIfconfigOutput(g_ifconfigOut, list);
  return -1;
}

std::string getScope(const char* addr) {
  if (!addr) return "";
  size_t len = strlen(addr);
  auto is = [&](size_t i, char c) { return i < len && tolower(static_cast<unsigned char>(addr[i])) == c; };
  if (len >= 5 && is(0, 'f') && is(1, 'f') && addr[2] != ':' && addr[3] != ':') {
    switch (tolower(static_cast<unsigned char>(addr[3]))) {
      case '1': return "node";
      case '2': return "link";
      case '3': return "subnet";
      case '4': return "admin";
      case '5': return "site";
      case '8': return "org";
      case 'e': return "global";
      default: return "";
    }
  }
  if (len >= 3 && (addr[0] == '2' || addr[0] == '3')) return "global";
  if (len >= 5 && is(0, 'f') && is(1, 'e') && is(2, '8') && is(3, '0')) return "link";
  if (len >= 4 && is(0, 'f') && is(1, 'e') && (is(2, 'c') || is(2, 'd') || is(2, 'e') || is(2, 'f'))) return "site";
  return "";
}

int getNameservers(char* primary, size_t primarySize, char* secondary, size_t secondarySize, char* domain,
                   size_t domainSize) {
  FILE* f = fopen(hostroot::path("/etc/resolv.conf").c_str(), "r");
  if (!f) return -1;
  int result = -1;
  int servers = 0;
  char line[1023];
  bool lineStart = true;
  auto copy = [](char* to, size_t size, const char* from) {
    if (to && size) snprintf(to, size, "%s", from ? from : "");
  };
  while (fgets(line, sizeof line, f)) {
    bool starts = lineStart;
    lineStart = strchr(line, '\n') != nullptr;
    if (!starts) continue;  // the rest of a longer line
    char* save = nullptr;
    char* key = strtok_r(line, " \t\n", &save);
    if (!key) continue;
    if (strcmp(key, "nameserver") == 0) {
      char* value = strtok_r(nullptr, " \t\n", &save);
      if (servers == 0) copy(primary, primarySize, value);
      if (servers == 1) copy(secondary, secondarySize, value);
      if (servers < 2) result = 0;
      ++servers;
    } else if (strcmp(key, "domain") == 0 && domain && domain[0] == 0) {
      char* value = strtok_r(nullptr, " \t\n#", &save);
      copy(domain, domainSize, value);
      result = 0;
    }
  }
  fclose(f);
  return result;
}

int getNameservers(char* primary, char* secondary, char* domain) {
  return getNameservers(primary, kNameserverSize, secondary, kNameserverSize, domain, kResolvDomainSize);
}

int fixDigit(char* c) {
  if (*c >= '0' && *c <= '9') return 0;
  if (*c >= 'a' && *c <= 'h') {
    *c = static_cast<char>(*c - 'a' + 'A');
    return 0;
  }
  return *c >= 'A' && *c <= 'H' ? 0 : 1;
}

int convertMacToCanonical(char* mac) {
  if (!mac || strlen(mac) >= 128) return 1;
  std::string out;
  int groups = 0;
  const char* p = mac;
  while (*p) {
    while (*p == ':') ++p;
    if (!*p) break;
    const char* e = p;
    while (*e && *e != ':') ++e;
    size_t n = static_cast<size_t>(e - p);
    if (n > 2) return 1;
    char g[3] = {n == 1 ? '0' : p[0], n == 1 ? p[0] : p[1], 0};
    if (fixDigit(&g[0]) || fixDigit(&g[1])) return 1;
    out += (groups ? ":" : "") + std::string(g);
    ++groups;
    p = e;
  }
  if (groups != 6) return 1;
  memcpy(mac, out.c_str(), out.size() + 1);
  return 0;
}
