// The network commands of the table (ifconfig, netstat, ndd), built from the Linux kernel's
// own views: getifaddrs and the interface requests, /proc/net/route and ipv6_route, and
// /sys/class/net below the host root.
#pragma once

#include <string>
#include <vector>

namespace netcmd {

// "ifconfig -a" (name empty) or "ifconfig <name>": one block per interface in index order,
// a logical interface name:N after its physical one per labelled IPv4 address, then the
// IPv6 blocks.  Empty for an unknown name.
std::string ifconfig(const std::string& name);

// "netstat -nr -f inet" (v6 false) or "-f inet6": four header lines, then one line per
// route of the main routing view.
std::string netstat(bool v6);

// "ndd -set /dev/<driver> instance <n>" selects the instance (no output); "ndd -get
// /dev/<driver> <parameter>" answers link_speed, link_mode or link_status of interface
// <driver><instance> as 1 or 0.
std::string ndd(const std::vector<std::string>& args);

// A text from the kernel or sysfs with control bytes replaced by '?': it cannot break a line.
std::string printable(const std::string& text);

}  // namespace netcmd
