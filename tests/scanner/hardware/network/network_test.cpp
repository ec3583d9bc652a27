// The interface list, the Network Adapter, IP Address and IPv6 Address tables over canned
// listings and fixture files, the table's ifconfig and netstat answers over fixture route
// views, and on this host against ip and lshw.
#include <arpa/inet.h>
#include <ctype.h>
#include <sched.h>
#include <string.h>

#include <map>
#include <set>

#include "host_fixture.h"
#include "lshw_nodes.h"
#include "platform/shellcmd/shellcmd.h"
#include "scanner/hardware/CommandRunners.h"
#include "scanner/hardware/HwUtil.h"
#include "scanner/hardware/NetIfList.h"

namespace hwtest {
namespace {

using scannertest::Shell;

// A listing as the interface command prints it, IPv4 block first.
const char kListing[] =
    "lo0: flags=2001000849<UP,LOOPBACK,RUNNING,MULTICAST,IPv4,VIRTUAL> mtu 8232 index 1\n"
    "\tinet 127.0.0.1 netmask ff000000 \n"
    "e1000g0: flags=1000843<UP,BROADCAST,RUNNING,MULTICAST,IPv4> mtu 1500 index 2\n"
    "\tinet 192.168.1.10 netmask ffffff00 broadcast 192.168.1.255\n"
    "\tether 0:14:4f:f:9b:a6 \n"
    "e1000g0:1: flags=1000843<UP,BROADCAST,RUNNING,MULTICAST,IPv4> mtu 1500 index 2\n"
    "\tinet 10.1.2.3 netmask ffff0000 broadcast 10.1.255.255\n"
    "lo0: flags=2002000849<UP,LOOPBACK,RUNNING,MULTICAST,IPv6,VIRTUAL> mtu 8252 index 1\n"
    "\tinet6 ::1/128 \n"
    "e1000g0: flags=2000841<UP,RUNNING,MULTICAST,IPv6> mtu 1500 index 2\n"
    "\tinet6 fe80::214:4fff:fe0f:9ba6/10 \n"
    "\tinet6 2001:db8::10/64 \n"
    "\tether 0:14:4f:f:9b:a6 \n"
    "e1000g0:1: flags=2000841<UP,RUNNING,MULTICAST,IPv6> mtu 1500 index 2\n"
    "\tinet6 2001:db8:1::5/64 \n"
    "qfe1: flags=2000841<UP,RUNNING,MULTICAST,IPv6> mtu 1500 index 3\n"
    "\tinet6 fe80::1/10 \n";

// Writes one line for each interface, so a whole list can be compared as text. A null field shows
// as a dash and an empty one as nothing, which keeps the two cases apart.
std::string Describe(const IfInfoList& list) {
  std::string out;
  for (int i = 0; i < list.count; ++i) {
    const IfInfo* r = list.get(i);
    auto t = [](const char* s) { return std::string(s ? s : "-"); };
    out += t(r->name) + " v4=" + t(r->ipv4) + " v6=" + t(r->ipv6) + " mac=" + t(r->mac);
    // The blank is written even when the scope is empty, hence the expected [::1/128 ] for
    // loopback.
    for (const IPv6_entry& e : r->ipv6List) out += " [" + e.addr + " " + e.scope + "]";
    out += "\n";
  }
  return out;
}

// Gives the parser a canned answer instead of the real command and returns the resulting list as
// text.
std::string Listed(const std::string& text) {
  return InChild([&] {
    shellSetAnswer("ifconfig", text.c_str());
    IfInfoList list;
    // The result is -1 for a full listing as well as for an empty one, so a caller learns what was
    // found from the list and not from this value.
    EXPECT_EQ(populateIfInfoList(list), -1);
    return Describe(list);
  });
}

class Network : public HostGroups {
 protected:
  // The table of a group over a canned listing, route views and the fixture files.
  template <class Group>
  std::string Canned(const std::string& listing, const std::string& routes4 = "", const std::string& routes6 = "") {
    return InChild([&] {
      // The root and the command answers have to be in place before the group is built and its
      // table read. An answer that a test leaves out is an empty text.
      hostroot::setRoot(root.path().c_str());
      shellSetAnswer("ifconfig", listing.c_str());
      shellSetAnswer("netstat -nr -f inet", routes4.c_str());
      shellSetAnswer("netstat -nr -f inet6", routes6.c_str());
      return Table(new Group());
    });
  }
};

TEST_F(Network, ListingParse) {
  // Blocks of the same name merge into one record: lo0 has its IPv4 address from the first block
  // and its IPv6 address from the second. Of several IPv6 addresses the last one becomes v6, while
  // the list keeps each with its scope. The ether text 0:14:4f:f:9b:a6 comes out padded and in
  // upper case.
  EXPECT_EQ(Listed(kListing),
            "lo0 v4=127.0.0.1 v6=::1/128 mac=- [::1/128 ]\n"
            "e1000g0 v4=192.168.1.10 v6=2001:db8::10/64 mac=00:14:4F:0F:9B:A6 [fe80::214:4fff:fe0f:9ba6/10 link] "
            "[2001:db8::10/64 global]\n"
            "e1000g0:1 v4=10.1.2.3 v6=2001:db8:1::5/64 mac=- [2001:db8:1::5/64 global]\n"
            "qfe1 v4=- v6=fe80::1/10 mac=- [fe80::1/10 link]\n");
  struct Case {
    std::string listing, list;
  };
  // The cut at 19 characters works on the text: 0:1:2:3:4:5:6:7:8:9:10 loses its last group, and
  // having more than six groups it is not padded either. A MAC that is cut or malformed is kept as
  // found, not dropped.
  const Case cases[] = {
      {"", ""},
      // An empty line opens an interface without a name; "subnet " starts the token later;
      // "inetx" and "xinet" do not count; a long ether token is cut at 19 characters.
      {"a0: flags\n\tinet subnet 1.2.3.4 x\n\tinetx 9.9.9.9\n\txinet 8.8.8.8\n\tether 0:1:2:3:4:5:6:7:8:9:10\n",
       "a0 v4=1.2.3.4 v6=- mac=0:1:2:3:4:5:6:7:8:9\n"},
      {"\n\tinet 1.1.1.1\nb0\n", " v4=1.1.1.1 v6=- mac=-\nb0 v4=- v6=- mac=-\n"},
      // A name stops at a character that is not a letter, digit or colon; one colon goes.
      {"ab-c0:: x\n\tinet 5.5.5.5 \n", "ab v4=5.5.5.5 v6=- mac=-\n"},
      {"x0:\n\tether zz:1:2:3:4:5 \n", "x0 v4=- v6=- mac=zz:1:2:3:4:5\n"},
      // The inet token's end cuts the line: an ether text after it on the same line is gone.
      {"c0:\n\tinet 1.2.3.4 ether 0:1:2:3:4:5\n", "c0 v4=1.2.3.4 v6=- mac=-\n"},
      {"c1:\n\tinet6 fe80::1/10 ether 0:1:2:3:4:5\n", "c1 v4=- v6=fe80::1/10 mac=- [fe80::1/10 link]\n"},
      // Before the inet token, or without one, the ether text counts.
      {"c2:\n\tether 0:1:2:3:4:5 inet 7.7.7.7\n", "c2 v4=7.7.7.7 v6=- mac=0:1:2:3:4:5 inet 7.\n"},
      // The same name twice: one record, later texts win, an empty IPv6 list keeps the old.
      {"y0:\n\tinet 1.1.1.1\n\tinet6 fe80::9/10\ny0:\n\tinet 2.2.2.2\n", "y0 v4=2.2.2.2 v6=fe80::9/10 mac=- [fe80::9/10 link]\n"},
  };
  // The listing itself is the failure message, as the cases have no names.
  for (const Case& c : cases) EXPECT_EQ(Listed(c.listing), c.list) << c.listing;
}

// The parser takes its lines from a captured output and reads it to its end.
TEST_F(Network, ParserReadsACapturedOutput) {
  const char text[] = "e0: flags=1\n\tinet 1.2.3.4 netmask ff000000\n\tether 0:1:2:3:4:5\ne1: flags=2\n";
  ZPopenOutBuf out;
  out.data = static_cast<char*>(malloc(sizeof text));
  // Copies the terminator too, while length below leaves it out; the line reader thus gets a count
  // of the text alone.
  memcpy(out.data, text, sizeof text);
  out.length = static_cast<int>(sizeof text - 1);
  out.capacity = out.length;
  out.readPos = 0;
  IfInfoList list;
  parseIfconfigOutput(out, list);
  // Stops before get(0) and get(1) are read through when the parser found fewer interfaces.
  ASSERT_EQ(list.count, 2);
  EXPECT_STREQ(list.get(0)->name, "e0");
  EXPECT_STREQ(list.get(0)->ipv4, "1.2.3.4");
  EXPECT_STREQ(list.get(0)->mac, "00:01:02:03:04:05");
  EXPECT_STREQ(list.get(1)->name, "e1");
  // Null here means that the parser has used up the buffer, so the output cannot be parsed a
  // second time without setting readPos back.
  EXPECT_EQ(zp_getLine(out), nullptr);
}

TEST_F(Network, ListLookUps) {
  std::string out = InChild([] {
    shellSetAnswer("ifconfig", kListing);
    IfInfoList list;
    populateIfInfoList(list);
    // Each look-up adds its mark to one text, which is compared as a whole afterwards: four dashes
    // for the misses, then the names found.
    std::string r;
    r += list.get(-1) ? "x" : "-";
    // The count itself is the first invalid index.
    r += list.get(list.count) ? "x" : "-";
    // An empty address must not match interfaces that have none, and null has to be accepted as a
    // question without an answer.
    r += findIPv4(list, "") ? "x" : "-";
    r += findIPv4(list, nullptr) ? "x" : "-";
    // A logical interface is a record of its own and is found by its own address.
    const IfInfo* a = findIPv4(list, "10.1.2.3");
    r += a ? a->name : "?";
    const IfInfo* b = find_if("qfe1", list);
    // qfe1 has only IPv6, so its IPv4 field stays null; code that uses a record has to expect
    // that.
    r += b && !b->ipv4 ? " qfe1" : " ?";
    // Names are compared whole; the beginning of a name is not a match.
    r += find_if("qfe", list) ? " x" : " -";
    return r;
  });
  EXPECT_EQ(out, "----e1000g0:1 qfe1 -");
}

TEST_F(Network, Scopes) {
  // The scope goes by the leading text of the address and ignores case. In the ff0x group the
  // fourth digit decides: 2 is link, 5 is site, e is global, and 0 gives nothing. fe81::1 gets no
  // scope, so link follows the digits fe80 and not a mask of ten bits. Texts too short to decide,
  // such as fe8 or ff0, give an empty scope.
  const std::pair<const char*, const char*> cases[] = {
      {"fe80::1/10", "link"},  {"2001:db8::1/64", "global"}, {"fec0::1/64", "site"}, {"ff02::1", "link"},
      {"ff0e::1", "global"},   {"FF0E::1", "global"},        {"ff00::/8", ""},       {"fe81::1", ""},
      {"ff01::1", "node"},     {"ff03::1", "subnet"},        {"ff04::1", "admin"},   {"ff05::1", "site"},
      {"ff08::1", "org"},      {"ff0", ""},                  {"::1/128", ""},        {"3ffe::", "global"},
      {"FE80::", "link"},      {"fe8", ""},                  {"2::", "global"},      {"2:", ""},
      // Unique local addresses fall to no rule: no scope.
      {"fd00::2/64", ""},      {"fc00::1", ""},              {"FDAB:1:2::9", ""},    {"fd12:3456:789a::1/48", ""},
      {"fd::1", ""},           {"fd0::1", ""},               {"fe00::1", ""},
      {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(getScope(c.first), c.second) << c.first;
  EXPECT_EQ(getScope(nullptr), "");
}

TEST_F(Network, CanonicalMacs) {
  // An accepted text has six groups of one or two digits; empty groups from doubled or outer
  // colons are skipped. Five or seven groups, or a group of three digits, leave the text
  // untouched. Letters count as digits up to H, so 4g is accepted and 4z is not.
  const std::pair<std::string, std::string> cases[] = {
      {"0:14:4f:f:9b:a6", "00:14:4F:0F:9B:A6"},
      {"0:14:4g:f:9b:a6", "00:14:4G:0F:9B:A6"},
      {"::0:14::4f:f:9b:a6:", "00:14:4F:0F:9B:A6"},
      {"0:14:4f:f:9b", "0:14:4f:f:9b"},
      {"0:14:4f:f:9b:a6:1", "0:14:4f:f:9b:a6:1"},
      {"0:14:4f:fff:9b:a6", "0:14:4f:fff:9b:a6"},
      {"0:14:4z:f:9b:a6", "0:14:4z:f:9b:a6"},
      {"", ""},
      {std::string(126, '1') + ":", std::string(126, '1') + ":"},
  };
  for (const auto& c : cases) {
    std::string buf = c.first;
    // The conversion works in place and can lengthen the text: 0:14:4f:f:9b:a6 has 15 characters
    // and becomes 17. The extra room keeps that growth inside the buffer.
    buf.resize(200);
    int rc = convertMacToCanonical(&buf[0]);
    // c_str ends the comparison at the terminator; the string itself is 200 characters long with
    // its zero bytes.
    EXPECT_EQ(buf.c_str(), c.second) << c.first;
    // The result is 0 for a converted text and 1 for one left alone. Comparing input and expected
    // text gives the right answer only because none of the accepted cases is in its final form
    // already.
    EXPECT_EQ(rc, c.first == c.second ? 1 : 0) << c.first;
  }
  // Six groups, but the last has 118 digits, so the text is refused at a length of 128.
  std::string longText = "0:1:2:3:4:" + std::string(118, '5');
  ASSERT_EQ(longText.size(), 128U);
  EXPECT_EQ(convertMacToCanonical(&longText[0]), 1);
  char c = 'h';
  // fixDigit changes the character itself to upper case and returns 0 when it accepts it, 1 when
  // it does not.
  EXPECT_EQ(fixDigit(&c), 0);
  EXPECT_EQ(c, 'H');
  c = 'i';
  EXPECT_EQ(fixDigit(&c), 1);
  c = 'H';
  EXPECT_EQ(fixDigit(&c), 0);
}

TEST_F(Network, NameServers) {
  struct Case {
    std::string file;
    int result;
    std::string primary, secondary, domain;
  };
  // The first two name servers and the first domain count; later ones are ignored. A nameserver
  // line without an address still uses up its place, leaving the primary empty and the next
  // address as the secondary. A domain ends at a # sign. One name server or domain line is enough
  // for the result 0.
  const Case cases[] = {
      {"nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\n", 0, "10.0.0.1", "10.0.0.2", ""},
      {"domain first.example\ndomain second.example\n", 0, "keep", "keep", "first.example"},
      {"domain corp.example#comment\nsearch x\n", 0, "keep", "keep", "corp.example"},
      {"nameserver\nnameserver 10.0.0.9\n", 0, "", "10.0.0.9", ""},
      {"search a b\n# nameserver 1.1.1.1\n", -1, "keep", "keep", ""},
      // A name server longer than its buffer is cut; a long line's rest is no new line.
      {"nameserver 1234567890123456789012345\n" + std::string(1100, 'x') + "nameserver 9.9.9.9\n", 0,
       "1234567890123456789", "keep", ""},
  };
  for (const Case& c : cases) {
    Put("/etc/resolv.conf", c.file);
    std::string out = InChild([&] {
      hostroot::setRoot(root.path().c_str());
      // The word keep shows which buffers the call left alone. The address buffers hold 19
      // characters and a terminator, which is where the overlong address in the last case is cut.
      char p[20] = "keep", s[20] = "keep", d[128] = "";
      int rc = getNameservers(p, s, d);
      return std::to_string(rc) + "|" + p + "|" + s + "|" + d;
    });
    EXPECT_EQ(out, std::to_string(c.result) + "|" + c.primary + "|" + c.secondary + "|" + c.domain) << c.file;
  }
  // A missing file gives -1 and leaves the three buffers as they were, so the caller has to fill
  // them with defaults beforehand.
  std::string missing = InChild([&] {
    hostroot::setRoot((root / "none").c_str());
    char p[20] = "keep", s[20] = "keep", d[128] = "keep";
    return std::to_string(getNameservers(p, s, d)) + p + s + d;
  });
  EXPECT_EQ(missing, "-1keepkeepkeep");
}

// Computes the expected digest with an outside tool. printf '%s' adds no newline, which would
// change the digest. The text stands in single quotes, so it must not contain one.
std::string Md5(const std::string& text) {
  std::string out = Shell("printf '%s' '" + text + "' | md5sum");
  // md5sum prints 32 hex digits followed by a file name; only the digits are wanted.
  return out.substr(0, 32);
}

TEST_F(Network, AdapterRows) {
  std::string rows = Canned<NetworkAdapterGroup>(kListing);
  // The ID is the digest of name, address and MAC joined without separators. The address is the
  // IPv4 one when there is one, else the IPv6 text with its prefix, as for qfe1. Changing the
  // order or adding a separator would change the ID of each adapter.
  std::string k1 = "e1000g0192.168.1.1000:14:4F:0F:9B:A6", k2 = "e1000g0:110.1.2.3", k3 = "qfe1fe80::1/10";
  // lo0 gets no row, and the index counts from 0 over the rows that remain. The logical interface
  // e1000g0:1 has a row but no MAC here, although its physical interface has one.
  EXPECT_EQ(rows, "1=0 | 2=" + Md5(k1) + " | 3=00:14:4F:0F:9B:A6 | 4=00:14:4F:0F:9B:A6 | 6=e1000g0\n" +
                      "1=1 | 2=" + Md5(k2) + " | 3= | 4= | 6=e1000g0:1\n" + "1=2 | 2=" + Md5(k3) +
                      " | 3= | 4= | 6=qfe1\n");
  // Loopback by ::1 alone; an interface without anything has an empty ID.
  EXPECT_EQ(Canned<NetworkAdapterGroup>("lo0:\n\tinet6 ::1/128\n\n"), "1=0 | 2= | 3= | 4= | 6=\n");
  EXPECT_EQ(Canned<NetworkAdapterGroup>(""), "");
}

TEST_F(Network, IfconfigMac) {
  struct Case {
    std::string listing, mac;
  };
  // The first usable ether line wins: the one with three groups is passed over and the complete
  // one after it is taken, also with two blanks before the address. With no such line the answer
  // is an empty text.
  const Case cases[] = {
      {"e0: flags\n\tinet 1.2.3.4\n\tether 0:3:ba:12:34:56 \n", "00:03:BA:12:34:56"},
      {"e0: flags\n\tether 0:3:ba\n\tether  1:2:3:4:5:6\n", "01:02:03:04:05:06"},
      {"e0: flags\n\tinet 1.2.3.4\n", ""},
      // A group past two digits is not cut to its low byte.
      {"e0: flags\n\tether 100:2:3:4:5:6\n", "100:02:03:04:05:06"},
      {"", ""},
  };
  for (const Case& c : cases) {
    std::string out = InChild([&] {
      shellSetAnswer("ifconfig", c.listing.c_str());
      // The interface name carries a second shell command. The answer must still be the MAC, and
      // the file that command would create is looked for after the loop.
      char* mac = getIfcfgMac("e0; touch /tmp/w48-never");
      std::string r = mac ? mac : "null";
      // The text belongs to the caller and is released with free.
      free(mac);
      return r;
    });
    EXPECT_EQ(out, c.mac) << c.listing;
  }
  // Checked after the cases have run, so that one run of the embedded command in any of them would
  // show.
  EXPECT_NE(access("/tmp/w48-never", F_OK), 0);
  // An unknown host gives the empty text.
  std::string unknown = InChild([] {
    // Names ending in .invalid are reserved and never resolve, so this does not depend on the
    // network of the host.
    char* mac = getMac("e0", "no-such-host.invalid");
    std::string r = mac ? mac : "null";
    free(mac);
    return r;
  });
  EXPECT_EQ(unknown, "");
}

// The command lines are traced as the commands are built, shell frame included.
TEST_F(Network, CommandTracesShowTheBuiltCommands) {
  Put("/sys/class/net/eth0/speed", "100\n");
  // Set before the child callback runs, as the command lines are expected at this trace level.
  SetTraceLevel("DEBUG_MAX");
  InChild([&] {
    hostroot::setRoot(root.path().c_str());
    shellSetAnswer("ifconfig", "e0: flags\n\tether 0:3:ba:12:34:56 \n");
    free(getIfcfgMac("e1000g0"));
    // A null name is allowed and gives the command without an interface.
    free(getIfcfgMac(nullptr));
    std::string name = "eth0";
    // parse_ndd takes a writable text, hence the string and not a literal. The name is split into
    // driver and instance, so eth0 turns into /dev/eth and instance 0 in the commands.
    free(parse_ndd(&name[0]));
    // Closes the trace before the callback ends, so that its lines are in the file when it is read
    // below.
    CloseTracing();
    return std::string();
  });
  std::string trace = TraceText();
  // Each line is searched for in the whole trace, so their order is not tested. The two blanks
  // before e1000g0 belong to the command as it is built.
  for (const char* line : {"hardware cli = (/usr/sbin/ifconfig  e1000g0) 2>/dev/null",
                           "hardware cli = (/usr/sbin/ifconfig ) 2>/dev/null",
                           "hardware cli = (/usr/sbin/ndd -set /dev/eth instance 0) 2>/dev/null",
                           "hardware cli = (/usr/sbin/ndd -get /dev/eth link_speed) 2>/dev/null",
                           "hardware cli = (/usr/sbin/ndd -get /dev/eth link_mode) 2>/dev/null",
                           "hardware cli = (/usr/sbin/ndd -get /dev/eth link_status) 2>/dev/null"})
    EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

TEST_F(Network, DriverLinkParameters) {
  Put("/sys/class/net/eth0/speed", "1000\n");
  Put("/sys/class/net/eth0/duplex", "full\n");
  Put("/sys/class/net/eth0/carrier", "1\n");
  Put("/sys/class/net/eth1/speed", "10\n");
  Put("/sys/class/net/eth1/duplex", "half\n");
  Put("/sys/class/net/eth1/carrier", "0\n");
  // A speed of -1 is expected to give no description at all, not a partial one.
  Put("/sys/class/net/hme2/speed", "-1\n");
  Put("/sys/class/net/abc3/speed", "100\n");
  // Parts that cannot be read are left out: abc3 has only a speed file and gets neither duplex nor
  // link state. A name without an instance number, or with a character such as a semicolon, gives
  // null.
  const std::pair<const char*, const char*> cases[] = {
      {"eth0", "eth0 100 Mbps Full-Duplex Link Up"}, {"eth1", "eth1 10 Mbps Half-Duplex Link Down"},
      {"hme2", "null"},                              {"abc3", "abc3 100 Mbps"},
      {"eth", "null"},                               {"e;x1", "null"}};
  for (const auto& c : cases) {
    std::string out = InChild([&] {
      hostroot::setRoot(root.path().c_str());
      // A writable copy, since the function takes a pointer to changeable text.
      std::string name = c.first;
      char* d = parse_ndd(&name[0]);
      std::string r = d ? d : "null";
      free(d);
      return r;
    });
    EXPECT_EQ(out, c.second) << c.first;
  }
}

const char kRoutes4[] =
    "\nRouting Table: IPv4\n  Destination Gateway Flags Ref Use Interface\n  ---- ---- ---- ----\n"
    "default              192.168.1.1          UG        1       1234 e1000g0\n"
    "192.168.1.0          192.168.1.10         U         1         56 e1000g0\n"
    "10.9.0.0             10.1.2.3             UG        1          0 e1000g0:1\n"
    "172.16.0.0           172.16.0.1           UGH\n";

TEST_F(Network, SubnetsAndGateways) {
  const std::tuple<const char*, const char*, const char*, int> cases[] = {
      {"10.1.2.3", "10.1.9.9", "255.255.0.0", 1},   {"10.1.2.3", "10.1.9.9", "255.255.255.0", 0},
      {"10.1.2", "10.1.9.9", "255.255.0.0", 0},     {"10.1.2.3", "10.1.9.9", "255.255.0.0x", 0},
      {"1.2.3.4", "5.6.7.8", "0.0.0.0", 1},         {nullptr, "1.1.1.1", "0.0.0.0", 0}};
  for (const auto& c : cases)
    EXPECT_EQ(match_ips(std::get<0>(c), std::get<1>(c), std::get<2>(c)), std::get<3>(c)) << std::get<0>(c);
  std::string out = InChild([] {
    shellSetAnswer("netstat -nr -f inet", kRoutes4);
    IpAddressGroup g;  // empties the list
    std::string r;
    char gw[255];
    const std::pair<const char*, const char*> asks[] = {
        {"192.168.1.10", "255.255.255.0"}, {"10.1.2.3", "255.255.0.0"}, {"172.16.0.1", "255.255.0.0"}};
    for (const auto& a : asks) {
      // Set again before each question, because getGateway leaves the buffer alone when it finds
      // nothing.
      strcpy(gw, "none");
      getGateway(gw, sizeof gw, a.first, a.second);
      r += std::string(gw) + ";";
    }
    // The size is honoured.
    char small[5] = "";
    getGateway(small, sizeof small, "192.168.1.10", "255.255.255.0");
    return r + small;
  });
  // The gateway of 10.1.2.3 is its own address: not taken.
  EXPECT_EQ(out, "192.168.1.1;none;none;192.");
}

TEST_F(Network, DefaultGateway) {
  // The kernel writes addresses as hex of a little-endian word: 0102000A is read from the end as
  // 0A 00 02 01, which is 10.0.2.1. The first route has a destination and no gateway, so it must
  // be passed over.
  Put("/proc/net/route",
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t0002000A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "eth0\t00000000\t0102000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n");
  // Read only when the route file has no default route. Comment and blank lines are skipped,
  // blanks around the address and a trailing comment are removed, and the first address wins.
  Put("/etc/defaultrouter", "# the router\n\n  192.0.2.254 # office\n10.0.0.1\n");
  auto ask = [&](int len) {
    return InChild([&] {
      hostroot::setRoot(root.path().c_str());
      char buf[64];
      // The fill shows whether the call ends its text itself; for the empty answer it has to write
      // a terminator at the start.
      memset(buf, 'x', sizeof buf);
      getDefaultGateway(buf, len);
      return std::string(buf);
    });
  };
  EXPECT_EQ(ask(64), "10.0.2.1");
  // The length includes the terminator, so 4 leaves room for three characters.
  EXPECT_EQ(ask(4), "10.");
  // A header without routes makes the function go on to the router file.
  Put("/proc/net/route", "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n");
  EXPECT_EQ(ask(64), "192.0.2.254");
  Put("/etc/defaultrouter", "# none\n   \n");
  EXPECT_EQ(ask(64), "");
}

// The table's route answers over fixture route views.
TEST_F(Network, RouteAnswers) {
  // Flag 1 becomes U, 2 becomes G and 4 becomes H, so 0003 is UG and 0005 is UH. A route without
  // the U flag and a line with too few fields are left out. The control character in the third
  // interface name is printed as a question mark; its literal is split so that the 1 after it is
  // not read as part of the hex escape.
  Put("/proc/net/route",
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
      "eth0\t00000000\t0102000A\t0003\t0\t0\t0\t00000000\t0\t0\t0\n"
      "eth0\t0002000A\t00000000\t0001\t2\t7\t0\t00FFFFFF\t0\t0\t0\n"
      "eth\x01" "1\t0003000A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
      "eth0\t0004000A\t00000000\t0000\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
      "junk\n");
  // The numbers are hex: prefix 40 is 64, and the default route's counters 4 and 10 print as 4 and
  // 16. The two routes on lo do not appear in the answer.
  Put("/proc/net/ipv6_route",
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
      "00000400 00000004 00000010 00000003     eth0\n"
      "20010db8000000000000000000000000 40 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "00000100 00000001 00000000 00000001     eth0\n"
      "00000000000000000000000000000001 80 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "00000000 00000011 00000000 80200001       lo\n"
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
      "ffffffff 00000001 00000000 00200200       lo\n");
  std::string out = InChild([&] {
    hostroot::setRoot(root.path().c_str());
    // The first command has its error output redirected and the second has not; both forms must be
    // recognised.
    return Answer("/usr/bin/netstat -nr -f inet 2>/dev/null") + Answer("/usr/bin/netstat -nr -f inet6");
  });
  EXPECT_EQ(out,
            "\nRouting Table: IPv4\n"
            "  Destination           Gateway           Flags  Ref     Use     Interface\n"
            "  -------------------- -------------------- ----- ----- ---------- ---------\n"
            "default              10.0.2.1             UG        0          0 eth0\n"
            "10.0.2.0             0.0.0.0              U         2          7 eth0\n"
            "10.0.3.0             0.0.0.0              UH        0          0 eth?1\n"
            "\nRouting Table: IPv6\n"
            "  Destination/Mask            Gateway                   Flags Ref   Use    If\n"
            "  --------------------------- --------------------------- ----- --- ------- -----\n"
            "default              fe80::1              UG        4         16 eth0\n"
            "2001:db8::/64        ::                   U         1          0 eth0\n");
}

const char kRoutes6[] =
    "\nRouting Table: IPv6\n  Destination/Mask Gateway Flags Ref Use If\n  ---- ----\n"
    "default fe80::1 UG 1 0 e1000g0\n"
    "2001:db8::/64 2001:db8::10 U 1 0 e1000g0\n";

TEST_F(Network, Ipv6Rows) {
  // Each source of a host or domain name gets its own value, so that the row shows which one was
  // used; resolv.example is the fallback when an address has no better domain.
  Put("/etc/resolv.conf", "nameserver 10.0.0.1\nnameserver 10.0.0.2\ndomain resolv.example\n");
  // The file name carries the logical interface. Its addif line is not a host name and is passed
  // over, and the text after # is dropped.
  Put("/etc/hostname6.e1000g0:1", "addif 2001:db8:1::6/64 up\nlogical.corp.example# the second\n");
  Put("/etc/inet/ipnodes", "fe80::1\tqfe-host.link.example\n2001:db8::10\tsplit.corp.example alias\n");
  // The MAC of e1000g0:1 is that of its physical interface e1000g0, unlike in the adapter table.
  // The link addresses receive the link gateway fe80::1, while the global ones stay without a
  // gateway: the only global route points at 2001:db8::10 itself.
  std::string rows = Canned<Ipv6AddressGroup>(kListing, "", kRoutes6);
  EXPECT_EQ(rows,
            "1=1 | 2=fe80::214:4fff:fe0f:9ba6 | 3= | 4=resolv.example | 5=10 | 6=fe80::1 | 7=10.0.0.1 | 8=10.0.0.2 | "
            "9=00:14:4F:0F:9B:A6 | 10=link | 11=e1000g0\n"
            "1=2 | 2=2001:db8::10 | 3=split | 4=corp.example | 5=64 | 6= | 7=10.0.0.1 | 8=10.0.0.2 | "
            "9=00:14:4F:0F:9B:A6 | 10=global | 11=e1000g0\n"
            "1=3 | 2=2001:db8:1::5 | 3=logical | 4=corp.example | 5=64 | 6= | 7=10.0.0.1 | 8=10.0.0.2 | "
            "9=00:14:4F:0F:9B:A6 | 10=global | 11=e1000g0:1\n"
            "1=4 | 2=fe80::1 | 3=qfe-host.link.example | 4=resolv.example | 5=10 | 6=fe80::1 | 7=10.0.0.1 | "
            "8=10.0.0.2 | 9= | 10=link | 11=qfe1\n");
  // Only the loopback address: no rows.
  EXPECT_EQ(Canned<Ipv6AddressGroup>("lo0: flags\n\tinet6 ::1/128\n"), "");
}

// The four header lines are read 1023 characters at a time: the rest of a longer line
// is read as route words.
TEST_F(Network, Ipv6GatewayHeaderLinesAreBounded) {
  // The address fe80::1:2 differs from both gateways used below, so a gateway in the row can only
  // come from the route text.
  const std::string listing = "qfe1: flags=2000841<UP,RUNNING,MULTICAST,IPv6> mtu 1500 index 3\n\tinet6 fe80::1:2/10 \n";
  const std::string header = "\nRouting Table: IPv6\n  Destination/Mask Gateway Flags Ref Use If\n";
  // The header text has three lines and the dashes begin the fourth. Its 1023 characters fill one
  // read, so the words after them on the same line are taken as a route and fe80::9 is found;
  // skipping the whole line would lose it.
  const std::string routes = header + std::string(1023, '-') + " default fe80::9 UG 1 0 qfe1\n";
  EXPECT_EQ(Canned<Ipv6AddressGroup>(listing, "", routes),
            "1=1 | 2=fe80::1:2 | 3= | 4= | 5=10 | 6=fe80::9 | 7= | 8= | 9= | 10=link | 11=qfe1\n");
  // A separator line of 1022 characters and its newline is discarded whole.
  EXPECT_EQ(Canned<Ipv6AddressGroup>(listing, "", header + std::string(1022, '-') + "\ndefault fe80::8 UG 1 0 qfe1\n"),
            "1=1 | 2=fe80::1:2 | 3= | 4= | 5=10 | 6=fe80::8 | 7= | 8= | 9= | 10=link | 11=qfe1\n");
}

// Without the IPv6 host table the addresses get no host names (the hosts file is not read).
TEST_F(Network, Ipv6NamesOnlyFromTheIpv6HostTable) {
  Put("/etc/resolv.conf", "domain resolv.example\n");
  // Has a name for the very address that is listed, so a look-up that fell back to this file would
  // show it in column 3.
  Put("/etc/hosts", "fe80::1\tfrom-hosts.corp.example\n");
  const std::string listing = "qfe1: flags=2000841<UP,RUNNING,MULTICAST,IPv6> mtu 1500 index 3\n\tinet6 fe80::1/10 \n";
  EXPECT_EQ(Canned<Ipv6AddressGroup>(listing),
            "1=1 | 2=fe80::1 | 3= | 4=resolv.example | 5=10 | 6= | 7= | 8= | 9= | 10=link | 11=qfe1\n");
}

TEST_F(Network, Ipv6NamesFromTheIpv6HostTableFirst) {
  Put("/etc/resolv.conf", "domain resolv.example\n");
  // Holds a different name for fe80::1 and the only name for 2001:db8::7. The first must lose
  // against the IPv6 table, and the second must not appear.
  Put("/etc/hosts", "fe80::1\tfrom-hosts\n2001:db8::7\tonly.hosts.example alias\n");
  Put("/etc/inet/ipnodes", "# the IPv6 table\nfe80::1\tfrom-ipnodes.corp.example alias\n");
  const std::string listing =
      "qfe1: flags=2000841<UP,RUNNING,MULTICAST,IPv6> mtu 1500 index 3\n\tinet6 fe80::1/10 \n"
      "\tinet6 2001:db8::7/64 \n";
  EXPECT_EQ(Canned<Ipv6AddressGroup>(listing),
            "1=1 | 2=fe80::1 | 3=from-ipnodes | 4=corp.example | 5=10 | 6= | 7= | 8= | 9= | 10=link | 11=qfe1\n"
            "1=2 | 2=2001:db8::7 | 3= | 4=corp.example | 5=64 | 6= | 7= | 8= | 9= | 10=global | 11=qfe1\n");
}

// ---- this host

std::string Py(const std::string& jsonCommand, const std::string& program) {
  // The program goes to the shell in single quotes, which is why the Python texts below use double
  // quotes only. It begins on a new line after the import, so its statements start at column 0.
  return Shell(jsonCommand + " | python3 -c 'import json, sys\n" + program + "'");
}

TEST_F(Network, ThisHostListing) {
  std::string ip = IP_PATH;
  // Interfaces other than lo, each with its MAC upper-cased, plus the labelled addresses.
  std::string want = Py(ip + " -j addr",
                        "for i in json.load(sys.stdin):\n"
                        "  if i[\"ifname\"] == \"lo\": continue\n"
                        "  print(i[\"ifname\"], i.get(\"address\", \"\").upper())\n"
                        "  for a in i.get(\"addr_info\", []):\n"
                        "    if a[\"family\"] == \"inet\" and a.get(\"label\", i[\"ifname\"]) != i[\"ifname\"]:\n"
                        "      print(a[\"label\"], \"\")\n");
  std::string rows = OnHost<NetworkAdapterGroup>();
  // Columns picks the name and then the MAC, in the order the Python program prints them. The
  // texts are compared whole, so the rows must also follow the order in which ip lists the
  // interfaces.
  EXPECT_EQ(Columns(rows, {6, 3}), want) << rows;
  // Addresses: every IPv4 address but loopback's, with its prefix as netmask.
  std::string want4 = Py(ip + " -j addr",
                         "import ipaddress\n"
                         "for i in json.load(sys.stdin):\n"
                         "  for a in i.get(\"addr_info\", []):\n"
                         "    if a[\"family\"] == \"inet\" and not a[\"local\"].startswith(\"127.\"):\n"
                         "      print(a[\"local\"], ipaddress.ip_network(\"0.0.0.0/%d\" % a[\"prefixlen\"]).netmask)\n");
  std::string rows4 = OnHost<IpAddressGroup>();
  // Column 5 is a dotted netmask where ip gives a prefix length; the Python program converts it,
  // so 24 becomes 255.255.255.0.
  EXPECT_EQ(Columns(rows4, {2, 5}), want4) << rows4;
  // The default route's gateway is the gateway of the address in its subnet.
  std::string via = Trimmed(Py(ip + " -j route", "for r in json.load(sys.stdin):\n"
                                                 "  if r[\"dst\"] == \"default\" and \"gateway\" in r:\n"
                                                 "    print(r[\"gateway\"]); break\n"));
  for (const std::string& row : hostroot::lines(rows4)) {
    auto a = Attributes(row);
    // Compared only when the host has a default gateway, the address shares a subnet with it, and
    // the address is not the gateway itself, which would not be taken.
    if (!via.empty() && match_ips(a[2].c_str(), via.c_str(), a[5].c_str()) && a[2] != via) {
      EXPECT_EQ(a[6], via) << row;
    }
    // The host's own address: the ARP table has none, ifconfig's ether line answers.
    std::string mac = Trimmed(Py(ip + " -j addr", "for i in json.load(sys.stdin):\n"
                                                  "  for a in i.get(\"addr_info\", []):\n"
                                                  "    if a[\"local\"] == \"" + a[2] + "\": print(i.get(\"address\", \"\").upper())\n"));
    // ip shows zeros as the address of the loopback device, which can carry addresses outside 127;
    // the MAC of such a row is not compared.
    if (mac != "00:00:00:00:00:00") {
      EXPECT_EQ(a[10], mac) << row;
    }
  }
  // IPv6: every address but ::1, with its prefix length and scope.
  std::string want6 = Py(ip + " -j -6 addr",
                         "for i in json.load(sys.stdin):\n"
                         "  for a in i.get(\"addr_info\", []):\n"
                         "    if a[\"local\"] != \"::1\": print(a[\"local\"], a[\"prefixlen\"], i[\"ifname\"])\n");
  std::string rows6 = OnHost<Ipv6AddressGroup>();
  // Three columns are compared: address without prefix, prefix length and interface name.
  EXPECT_EQ(Columns(rows6, {2, 5, 11}), want6) << rows6;
}

// Every interface lshw lists with a serial (its hardware address) has its adapter row,
// whose MAC is that serial upper-cased, and every interface of ip -j link its link
// address upper-cased.
TEST_F(Network, ThisHostAgainstLshw) {
  std::string rows = OnHost<NetworkAdapterGroup>();
  std::map<std::string, std::string> macs;
  for (const std::string& row : hostroot::lines(rows)) {
    auto a = Attributes(row);
    // emplace reports false when the name is already there, so two rows for one interface show up
    // and do not overwrite each other.
    EXPECT_TRUE(macs.emplace(a[6], a[3]).second) << "interface twice: " << row;
  }
  std::string links = Py(std::string(IP_PATH) + " -j link", "for i in json.load(sys.stdin):\n"
                                                            "  if i[\"ifname\"] != \"lo\":\n"
                                                            "    print(i[\"ifname\"], i.get(\"address\", \"\").upper())\n");
  for (const std::string& l : hostroot::lines(links)) {
    // Cut at the first blank: the name comes before it, and the rest may be empty for an interface
    // without a link address.
    std::string name = l.substr(0, l.find(' ')), mac = l.substr(l.find(' ') + 1);
    // Has to come before macs[name], which would insert an empty entry for a missing interface and
    // hide the real cause.
    ASSERT_EQ(macs.count(name), 1U) << name << "\n" << rows;
    EXPECT_EQ(macs[name], mac) << name;
  }
  size_t compared = 0;
  for (const LshwNode& n : LshwNodes("network")) {
    auto serial = n.find("serial");
    // Nodes without a serial have nothing to compare with and are not counted.
    if (serial == n.end() || serial->second.empty()) continue;
    std::string want;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and char may be signed.
    for (char c : serial->second) want += static_cast<char>(toupper(static_cast<unsigned char>(c)));
    // One lshw node can carry several names, and each of them must have its row.
    for (const std::string& name : LshwNames(n)) {
      ASSERT_EQ(macs.count(name), 1U) << "lshw lists " << name << "\n" << rows;
      EXPECT_EQ(macs[name], want) << name;
      ++compared;
    }
  }
  // Reports a skip, not a pass, when lshw gave nothing to check; the comparison with ip above has
  // been made by then.
  if (compared == 0) GTEST_SKIP() << "lshw lists no network interface with a serial on this host";
}

// In network and mount namespaces of their own: a bridge with a chosen MAC (the kernel
// here may lack dummy and veth interfaces), a labelled and an unlabelled further address,
// routes through gateways, and name servers and host names from files bound over the real
// ones; rows against ip and getent.
TEST_F(Network, OwnNamespace) {
  // Creating network and mount namespaces and mounting over files takes privileges that an
  // ordinary user lacks.
  if (geteuid() != 0) GTEST_SKIP() << "namespaces need root";
  // The name server is a documentation address where nothing answers. One attempt of one second
  // keeps the look-up of an address without a host entry short.
  Put("/resolv.conf", "nameserver 192.0.2.53\ndomain ns.example\noptions timeout:1 attempts:1\n");
  Put("/hosts", "127.0.0.1 localhost\n10.9.8.7 first.ns.example\n10.9.7.7 second\n");
  std::string ip = IP_PATH;
  std::string out = InChild([&] {
    // unshare changes the calling process, so it is done inside the child callback; the interfaces
    // and mounts made afterwards stay in the new namespaces.
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return std::string("unshare failed");
    std::string setup = "mount --make-rprivate / && mount --bind " + root / "resolv.conf" +
                        " /etc/resolv.conf && mount --bind " + root / "hosts" + " /etc/hosts && " + ip +
                        " link set lo up && " + ip + " link add b0 address 02:11:22:33:44:5a type bridge && " + ip +
                        " link set b0 up && " + ip + " addr add 10.9.8.7/24 dev b0 && " + ip +
                        " addr add 10.9.7.7/16 dev b0 label b0:2 && " + ip + " addr add 10.9.6.6/28 dev b0 && " + ip +
                        " route add default via 10.9.8.1 dev b0 onlink && " + ip +
                        " addr add 2001:db8:5::7/64 dev b0 nodad && " + ip +
                        " -6 route add default via fe80::1 dev b0 onlink && " + ip +
                        " -6 route add 2001:db8:9::/64 via 2001:db8:5::1 dev b0 onlink";
    // The commands are joined with &&, so the word ok appears only when each of them succeeded.
    if (Shell(setup + " && echo ok") != "ok\n") return std::string("setup failed");
    // The tables and the outputs of the comparison commands are collected in the same namespaces
    // and returned as one text, with a line of two dashes between the five parts.
    return Table(new IpAddressGroup()) + "--\n" + Table(new NetworkAdapterGroup()) + "--\n" +
           Table(new Ipv6AddressGroup()) + "--\n" + Shell("getent hosts 10.9.8.7 10.9.7.7 | tr -s ' '") + "--\n" +
           Shell(ip + " -o -4 addr show dev b0 | wc -l") + Shell(ip + " -j link show b0");
  });
  std::vector<std::string> parts;
  size_t at = 0, next;
  // Each step takes the text up to the next separator and goes on three characters later, past the
  // dashes and their newline.
  while ((next = out.find("--\n", at)) != std::string::npos) {
    parts.push_back(out.substr(at, next - at));
    at = next + 3;
  }
  // No separator follows the last part, so it is added after the loop.
  parts.push_back(out.substr(at));
  // A failed unshare or setup returns a short message without separators, which makes one part;
  // the message is then printed here.
  ASSERT_EQ(parts.size(), 5U) << out;
  // Confirms that the bound hosts file is in force before the names in the rows are judged.
  EXPECT_EQ(parts[3], "10.9.8.7 first.ns.example\n10.9.7.7 second\n");
  // Three IPv4 addresses on b0, one line of output for each.
  EXPECT_EQ(parts[4].substr(0, 2), "3\n");
  EXPECT_NE(parts[4].find("\"address\":\"02:11:22:33:44:5a\""), std::string::npos) << parts[4];
  // Every address its row, each with its own netmask; the logical one its physical MAC.
  EXPECT_EQ(Columns(parts[0], {1, 2, 3, 4, 5, 6, 7, 8, 10, 11}, "|"),
            "1|10.9.8.7|first|ns.example|255.255.255.0|10.9.8.1|192.0.2.53||02:11:22:33:44:5A|2001:db8:5::7/64\n"
            "2|10.9.7.7|second|ns.example|255.255.0.0|10.9.8.1|192.0.2.53||02:11:22:33:44:5A|\n"
            "3|10.9.6.6||ns.example|255.255.255.240||192.0.2.53||02:11:22:33:44:5A|\n")
      << parts[0];
  EXPECT_EQ(Columns(parts[1], {1, 6, 3}, "|"), "0|b0|02:11:22:33:44:5A\n1|b0:2|\n");
  // The global address gets the gateway 2001:db8:5::1 from the second IPv6 route and not the link
  // address of the default route.
  EXPECT_EQ(Columns(parts[2], {2, 4, 5, 6, 7, 9, 10, 11}, "|"),
            "2001:db8:5::7|ns.example|64|2001:db8:5::1|192.0.2.53|02:11:22:33:44:5A|global|b0\n");
}

}  // namespace
}  // namespace hwtest
