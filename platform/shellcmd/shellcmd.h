// Shell commands of the probe's host that Linux does not have, answered from one table
// instead of a shell.  The command's first word after an optional "LANG=C; " decides:
//
//   isainfo -k   the kernel's instruction set: "amd64" for a 64-bit x86 kernel, "i386"
//                for a 32-bit one (from uname), else the machine name
//   isainfo -b   the kernel's word size in bits: "64" or "32"
//   zonename     "global": this host has no zones
//   poolbind, pooladm, pbind   no output (no resource pools, no binding command)
//   sysdef       the PCI part of the device tree from /sys/devices below the host root:
//                "pci, instance #N" per root bus, then its devices one tab deeper than
//                their parent, named pci<vendor>,<device> in hex as the system names
//                PCI nodes, with ", instance #N" or " (driver not attached)"
//   ifconfig, netstat, ndd   the interfaces, routes and link states (netcmd.h)
//   iostat -En   the CD and DVD drives (diskcmd.h)
//   "ls -la /dev/ | grep disk", "ls -la /dev/| grep pcmcia"   a line only when the host
//                has a floppy drive or PCMCIA devices (test answers "ls disk", "ls pcmcia")
//
// A table word may also be named in /usr/sbin, /usr/bin, /sbin or /bin.
// A command in parentheses and a redirection " 2>/dev/null" are recognised.
// Every other command runs through popen.  Answers of the table start no shell.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Like popen(command, "r"): a stream of the command's output, or null.
FILE* shellOpen(const char* command);

// The table's answer of a program (a table word, bare or in a system folder) with its
// arguments into out; false, out untouched, for a program the table does not answer.
// Nothing reaches a shell: arguments are words, never parsed.
bool shellTableAnswer(const char* program, const std::vector<std::string>& args, std::string& out);
// The same with the arguments as one text of words separated by blanks or tabs.
bool shellTableAnswer(const char* program, const char* arguments, std::string& out);
// A stream of shellTableAnswer's output; null (errno ENOENT) for other programs.
FILE* shellOpenArgs(const char* program, const std::vector<std::string>& args);

// Closes a stream of shellOpen: the command's wait status for a real command, 0 for a
// table answer, -1 for a null stream.
int shellClose(FILE* stream);

// Test seam: the output of the table's command word (poolbind, pooladm, zonename ...), or
// of the word and its arguments ("netstat -nr -f inet6"), which wins over the word alone;
// null for the table's own answer again.
void shellSetAnswer(const char* word, const char* output);
