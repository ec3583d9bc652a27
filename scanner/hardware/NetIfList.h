// The host's network interfaces as "ifconfig -a" prints them, and the small services the
// address and adapter collectors share: the IPv6 scope of an address, the name servers
// of resolv.conf and the canonical form of a MAC address.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

struct IPv6_entry {
  std::string addr;   // address, '/', prefix length
  std::string scope;  // getScope(addr)
};

struct IfInfo {
  IfInfo() : name(nullptr), ipv4(nullptr), ipv6(nullptr), mac(nullptr) {}
  ~IfInfo() { clear(); }
  IfInfo(const IfInfo&) = delete;
  IfInfo& operator=(const IfInfo&) = delete;
  // Releases the four texts and empties ipv6List.
  void clear();

  char* name;
  char* ipv4;
  char* ipv6;
  char* mac;
  std::vector<IPv6_entry> ipv6List;
};

class IfInfoList {
 public:
  IfInfoList() : items(nullptr), count(0) {}
  ~IfInfoList();
  IfInfoList(const IfInfoList&) = delete;
  IfInfoList& operator=(const IfInfoList&) = delete;
  // Merges the record into the one of the same name, or appends a copy; a record without
  // a name is ignored.
  void add(const IfInfo& info);
  // The i-th record, null out of range.
  const IfInfo* get(int i) const;

  IfInfo** items;
  int32_t count;
};

const IfInfo* find_if(const char* name, const IfInfoList& list);
const IfInfo* findIPv4(IfInfoList& list, const char* ip);
// Runs "ifconfig -a" and parses its output into the list; always -1 (the count tells).
int populateIfInfoList(IfInfoList& list);
class ZPopenOutBuf;
// Parses the lines of a captured ifconfig listing into the list (populateIfInfoList's
// second half); the buffer is read to its end.
void parseIfconfigOutput(ZPopenOutBuf& output, IfInfoList& list);
// The same over a text.
void parseIfconfigText(const char* text, IfInfoList& list);

// "node", "link", "subnet", "admin", "site", "org", "global" or "".
std::string getScope(const char* addr);
// The first two name servers and the first domain of /etc/resolv.conf (below the host
// root) into the callers' buffers (bounded by the sizes below); 0 when a name server or
// domain line was met, -1 otherwise (buffers untouched when the file does not open).
enum { kNameserverSize = 20, kResolvDomainSize = 128 };
int getNameservers(char* primary, char* secondary, char* domain);
// Sized form: every copy bounded by its buffer's size.
int getNameservers(char* primary, size_t primarySize, char* secondary, size_t secondarySize, char* domain,
                   size_t domainSize);
// 0 for a MAC digit (a lower-case letter upper-cased in place), 1 otherwise.
int fixDigit(char* c);
// Six two-digit upper-case groups separated by ':' in place: 0, or 1 with the text unchanged.
int convertMacToCanonical(char* mac);
