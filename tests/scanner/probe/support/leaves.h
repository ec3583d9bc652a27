// Leaf tables: the answers of the processor-identification instruction of fixture
// processors, read through the override reader, and the fixture machines built of them.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/procbind/procbind.h"
#include "scanner/probe/cpusurvey_raw.h"

namespace probetest {

struct LeafTable {
  std::map<std::pair<uint32_t, uint32_t>, cpusurvey_regs> leaves;  // (leaf, sub-leaf)
  std::set<uint32_t> failing;                                      // leaves that cannot be read

  LeafTable& set(uint32_t leaf, uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t sub = 0) {
    leaves[{leaf, sub}] = {a, b, c, d};
    return *this;
  }
  cpusurvey_regs& at(uint32_t leaf, uint32_t sub = 0) { return leaves[{leaf, sub}]; }

  // Leaf 0 with the highest leaf and the vendor text.
  LeafTable& vendor(const char* v, uint32_t maxLeaf) {
    uint32_t w[3] = {};
    memcpy(w, v, strlen(v) < 12 ? strlen(v) : 12);
    return set(0, maxLeaf, w[0], w[2], w[1]);
  }
  // Leaves 80000002h to 80000004h holding text.
  LeafTable& brand(const char* text) {
    char buf[48] = {};
    memcpy(buf, text, strlen(text) < 48 ? strlen(text) : 48);
    for (uint32_t i = 0; i < 3; ++i) {
      uint32_t w[4];
      memcpy(w, buf + 16 * i, 16);
      set(0x80000002 + i, w[0], w[1], w[2], w[3]);
    }
    return *this;
  }
  // The initial APIC id in leaf 1 and, where leaf 0Bh is listed, the x2APIC id.
  LeafTable& apic(uint32_t id) {
    cpusurvey_regs& l1 = at(1);
    l1.ebx = (l1.ebx & 0x00ffffff) | ((id & 0xff) << 24);
    for (auto& [key, regs] : leaves)
      if (key.first == 0xb) regs.edx = id;
    return *this;
  }

  bool read(unsigned leaf, cpusurvey_regs& r) const {
    if (failing.count(leaf)) return false;
    auto it = leaves.find({leaf, r.ecx});
    if (it == leaves.end() && leaf != 4 && leaf != 0xb && leaf != 0x8000001D) it = leaves.find({leaf, 0});
    r = it == leaves.end() ? cpusurvey_regs{0, 0, 0, 0} : it->second;
    return true;
  }
};

// The fixture's processors by processor id; the reader answers for the processor the
// caller is bound to (procbindCurrent), or for currentCpu when that is not -1.
inline std::map<int, LeafTable>& tables() {
  static std::map<int, LeafTable> t;
  return t;
}
inline int& currentCpu() {
  static int c = -1;
  return c;
}

inline bool tableReader(int, unsigned leaf, cpusurvey_regs& regs) {
  int cpu = currentCpu() != -1 ? currentCpu() : procbindCurrent();
  auto it = tables().find(cpu);
  if (it == tables().end()) return false;
  return it->second.read(leaf, regs);
}

// Decodes one table as getCpuSurveyInfo does on a processor answering it.
inline CpuSurveyInfo decode(const LeafTable& t, HypervisorInfo* hv = nullptr) {
  tables()[-100] = t;
  currentCpu() = -100;
  CpuSurveyInfo info;
  HypervisorInfo h;
  getCpuSurveyInfo(info, hv ? *hv : h, 0, tableReader);
  currentCpu() = -1;
  tables().erase(-100);
  return info;
}

// Copies of base, one per APIC id.
inline std::vector<LeafTable> withApics(const LeafTable& base, const std::vector<uint32_t>& ids) {
  std::vector<LeafTable> out;
  for (uint32_t id : ids) {
    LeafTable t = base;
    t.apic(id);
    out.push_back(t);
  }
  return out;
}

// --- Fixture processors -------------------------------------------------------------

// Intel Core 2 Quad Q6600 (G0), four cores, no threads; leaf 4, no leaf 0Bh.
inline LeafTable q6600() {
  LeafTable t;
  t.vendor("GenuineIntel", 0xa)
      .set(1, 0x000006fb, 0x00040800, 0x0000e3bd, 0xbfebfbff)
      .set(2, 0x05b0b101, 0x005657f0, 0x00000000, 0x2cb43049)
      .set(4, 0x0c000121, 0x01c0003f, 0x0000003f, 0x00000001, 0)
      .set(4, 0x0c000122, 0x01c0003f, 0x0000003f, 0x00000001, 1)
      .set(4, 0x0c004143, 0x03c0003f, 0x00000fff, 0x00000001, 2)
      .set(4, 0, 0, 0, 0, 3)
      .set(0x80000000, 0x80000008, 0, 0, 0)
      .set(0x80000001, 0, 0, 0x00000001, 0x20100000)
      .set(0x80000006, 0, 0, 0x10008040, 0)
      .brand("Intel(R) Core(TM)2 Quad CPU    Q6600  @ 2.40GHz");
  return t;
}

// Intel Xeon X5472 (E0), four cores a package, no threads.
inline LeafTable x5472() {
  LeafTable t;
  t.vendor("GenuineIntel", 0xa)
      .set(1, 0x0001067a, 0x00040800, 0x000ce3bd, 0xbfebfbff)
      .set(2, 0x05b0b101, 0x005657f0, 0x00000000, 0x2cb4304e)
      .set(4, 0x0c000121, 0x01c0003f, 0x0000003f, 0x00000001, 0)
      .set(4, 0x0c000122, 0x01c0003f, 0x0000003f, 0x00000001, 1)
      .set(4, 0x0c004143, 0x05c0003f, 0x00000fff, 0x00000001, 2)
      .set(4, 0, 0, 0, 0, 3)
      .set(0x80000000, 0x80000008, 0, 0, 0)
      .set(0x80000001, 0, 0, 0x00000001, 0x20100800)
      .set(0x80000006, 0, 0, 0x18008040, 0)
      .brand("Intel(R) Xeon(R) CPU           X5472  @ 3.00GHz");
  return t;
}

// Intel Core i5 470UM: two cores with two threads each, x2APIC topology in leaf 0Bh.
inline LeafTable i5_470um() {
  LeafTable t;
  t.vendor("GenuineIntel", 0xb)
      .set(1, 0x00020655, 0x00100800, 0x0098e3bd, 0xbfebfbff)
      .set(2, 0x55035a01, 0x00f0b2e3, 0x00000000, 0x09ca212c)
      .set(4, 0x1c004121, 0x01c0003f, 0x0000003f, 0x00000000, 0)
      .set(4, 0x1c004122, 0x00c0003f, 0x0000007f, 0x00000000, 1)
      .set(4, 0x1c004143, 0x01c0003f, 0x000001ff, 0x00000000, 2)
      .set(4, 0x1c03c163, 0x02c0003f, 0x00000fff, 0x00000002, 3)
      .set(4, 0, 0, 0, 0, 4)
      .set(0xb, 0x00000001, 0x00000002, 0x00000100, 0, 0)
      .set(0xb, 0x00000004, 0x00000004, 0x00000201, 0, 1)
      .set(0xb, 0, 0, 0x00000002, 0, 2)
      .set(0x80000000, 0x80000008, 0, 0, 0)
      .set(0x80000001, 0, 0, 0x00000001, 0x28100800)
      .set(0x80000006, 0, 0, 0x01006040, 0)
      .brand("Intel(R) Core(TM) i5 CPU 470 UM @ 1.33GHz");
  return t;
}

// Intel Xeon Platinum 8280 with a package shift of 8: the x2APIC ids of the second
// package start at 100h, where the 8-bit initial ids start again at 0.
inline LeafTable xeon8280() {
  LeafTable t;
  t.vendor("GenuineIntel", 0x16)
      .set(1, 0x00050657, 0x00400800, 0x7ffefbff, 0xbfebfbff)
      .set(4, 0x1c004121, 0x01c0003f, 0x0000003f, 0x00000000, 0)
      .set(4, 0x1c004143, 0x03c0003f, 0x000003ff, 0x00000000, 1)
      .set(4, 0x1c03c163, 0x0280003f, 0x0000dfff, 0x00000004, 2)
      .set(4, 0, 0, 0, 0, 3)
      .set(0xb, 0x00000001, 0x00000002, 0x00000100, 0, 0)
      .set(0xb, 0x00000008, 0x00000038, 0x00000201, 0, 1)
      .set(0xb, 0, 0, 0x00000002, 0, 2)
      .set(0x80000000, 0x80000008, 0, 0, 0)
      .set(0x80000001, 0, 0, 0x00000121, 0x2c100800)
      .set(0x80000006, 0, 0, 0x04008040, 0)
      .brand("Intel(R) Xeon(R) Platinum 8280 CPU @ 2.70GHz");
  return t;
}

// Intel Pentium 4 with Hyper-Threading (Northwood): two logical processors, leaf 2 only.
inline LeafTable pentium4ht() {
  LeafTable t;
  t.vendor("GenuineIntel", 2)
      .set(1, 0x00000f29, 0x00020809, 0x00004400, 0xbfebfbff)
      .set(2, 0x665b5001, 0x00000000, 0x00000000, 0x007b7040)
      .set(0x80000000, 0x80000004, 0, 0, 0)
      .brand("              Intel(R) Pentium(R) 4 CPU 3.00GHz");
  return t;
}

// AMD dual-core Opteron 275 (K8 rev E): brand id in the extended leaf (OPT scheme).
inline LeafTable opteron275() {
  LeafTable t;
  t.vendor("AuthenticAMD", 1)
      .set(1, 0x00020f12, 0x00020800, 0x00000001, 0x178bfbff)
      .set(0x80000000, 0x80000018, 0, 0, 0)
      .set(0x80000001, 0x00020f12, 0x00000c06, 0x00000003, 0xe3d3fbff)
      .set(0x80000006, 0, 0x42004200, 0x04008140, 0)
      .set(0x80000007, 0, 0, 0, 0x0000000f)
      .set(0x80000008, 0x00003028, 0, 0x00000001, 0)
      .brand("Dual Core AMD Opteron(tm) Processor 275");
  return t;
}

// AMD Athlon 64 X2 4800+ (Brisbane): NPT brand id.
inline LeafTable athlon64x2() {
  LeafTable t;
  t.vendor("AuthenticAMD", 1)
      .set(1, 0x00060fb1, 0x00020800, 0x00002001, 0x178bfbff)
      .set(0x80000000, 0x80000018, 0, 0, 0)
      .set(0x80000001, 0x00060fb1, 0x00000917, 0x0000011f, 0xebd3fbff)
      .set(0x80000006, 0, 0x42004200, 0x02008140, 0)
      .set(0x80000007, 0, 0, 0, 0x0000007f)
      .set(0x80000008, 0x00003028, 0, 0x00000001, 0)
      .brand("AMD Athlon(tm) 64 X2 Dual Core Processor 4800+");
  return t;
}

// AMD Phenom II X4 940 (Deneb): family 10h brand id, four cores.
inline LeafTable phenom940() {
  LeafTable t;
  t.vendor("AuthenticAMD", 5)
      .set(1, 0x00100f42, 0x00040800, 0x00802009, 0x178bfbff)
      .set(0x80000000, 0x8000001b, 0, 0, 0)
      .set(0x80000001, 0x00100f42, 0x10001a86, 0x000037ff, 0xefd3fbff)
      .set(0x80000006, 0, 0x42004200, 0x02006140, 0x0030b140)
      .set(0x80000007, 0, 0, 0, 0x000001f9)
      .set(0x80000008, 0x00003030, 0, 0x00002003, 0)
      .brand("AMD Phenom(tm) II X4 940 Processor");
  return t;
}

}  // namespace probetest
