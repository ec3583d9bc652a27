// Whole probe runs on fixture machines: collection, identification, totals and the tree.
#include <sys/utsname.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scanner/probe/support/probe_run.h"
#include "scanner/probe/support/smbios_image.h"

namespace {

using namespace probetest;

struct Run {
  ChildResult child;
  VtExecInfo* info = nullptr;
  ~Run() { delete info; }
  int i(const char* path, const char* name) { return vtGetValue(info, path, name, -99); }
  std::string s(const char* path, const char* name) { return vtGetValue(info, path, name, "<missing>"); }
  const VtNode* processor(int n) {
    const VtNode* t = vtGetNode(info, "ProcessorTable", 0);
    return t ? t->getChild("Processor", n) : nullptr;
  }
  int processors() {
    int n = 0;
    while (processor(n)) ++n;
    return n;
  }
};

std::unique_ptr<Run> probe(const Machine& m, const std::vector<std::string>& args = {},
                           const std::function<void(const std::string& root)>& extra = nullptr) {
  TempDir dir;
  std::string root = dir / "root";
  std::filesystem::create_directories(root);
  if (extra) extra(root);
  auto r = std::make_unique<Run>();
  r->child = runProbe(root, m, args);
  r->info = parseResponse(r->child.out);
  return r;
}

std::vector<FixtureCpu> cpus(const std::vector<std::pair<int, int>>& packageCore, const std::vector<int>& offline = {}) {
  std::vector<FixtureCpu> out;
  for (size_t i = 0; i < packageCore.size(); ++i) {
    FixtureCpu c{static_cast<int>(i), i == 0 ? -1 : 1, packageCore[i].first, packageCore[i].second};
    for (int o : offline)
      if (o == static_cast<int>(i)) c.online = 0;
    out.push_back(c);
  }
  return out;
}

std::string processorText(const VtNode* p, const char* name) { return p->getValue(nullptr, name, "<missing>"); }
int processorInt(const VtNode* p, const char* path, const char* name) { return p->getValue(path, name, -99); }

TEST(Machines, IdentifiedPackagesOfTheFixtures) {
  struct Case {
    const char* name;
    Machine machine;
    int packages, cores, procs;
    const char* manufacturer;
    const char* family;
    const char* type;
  };
  const Case cases[] = {
      {"Core 2 Quad, legacy topology", machineOf(q6600(), cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}}), {0, 1, 2, 3}), 1, 4, 4,
       "Intel", "Core2 QUAD", "Q6600"},
      {"Core i5 with threads, x2APIC", machineOf(i5_470um(), cpus({{0, 0}, {0, 0}, {0, 2}, {0, 2}}), {0, 1, 4, 5}), 1, 2,
       4, "Intel", "Core i5", "470UM"},
      {"Pentium 4 with Hyper-Threading", machineOf(pentium4ht(), cpus({{0, 0}, {0, 0}}), {0, 1}), 1, 1, 2, "Intel",
       "Pentium 4", "3.00GHZ"},
      {"two Opteron 275", machineOf(opteron275(), cpus({{0, 0}, {0, 1}, {1, 0}, {1, 1}}), {0, 1, 2, 3}), 2, 4, 4, "AMD",
       "Opteron DualCore", "275"},
      {"Athlon 64 X2", machineOf(athlon64x2(), cpus({{0, 0}, {0, 1}}), {0, 1}), 1, 2, 2, "AMD", "Athlon 64 X2", "4800+"},
      {"Phenom II X4", machineOf(phenom940(), cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}}), {0, 1, 2, 3}), 1, 4, 4, "AMD",
       "Phenom II X4", "940"},
      {"x2APIC ids above 255", machineOf(xeon8280(), cpus({{0, 0}, {0, 0}, {1, 0}, {1, 0}}), {0, 1, 0x100, 0x101}), 2, 56,
       112, "Intel", "Xeon", "8280"},
  };
  for (const Case& c : cases) {
    auto r = probe(c.machine);
    ASSERT_NE(r->info, nullptr) << c.name;
    EXPECT_EQ(r->child.status, 0) << c.name;
    EXPECT_EQ(r->child.err, "") << c.name;
    EXPECT_EQ(r->info->result, 0) << c.name;
    EXPECT_STREQ(r->info->message, "Success") << c.name;
    EXPECT_EQ(r->processors(), c.packages) << c.name;
    EXPECT_EQ(r->i("ProcessorTable", "TotalPackageCount"), c.packages) << c.name;
    EXPECT_EQ(r->i("ProcessorTable", "TotalCoreCount"), c.cores) << c.name;
    EXPECT_EQ(r->i("ProcessorTable", "TotalProcessorCount"), c.procs) << c.name;
    EXPECT_EQ(r->i("ProcessorTable", "OnlineProcessorCount"), static_cast<int>(c.machine.cpus.size())) << c.name;
    for (int k = 0; k < c.packages; ++k) {
      const VtNode* p = r->processor(k);
      ASSERT_NE(p, nullptr) << c.name;
      EXPECT_EQ(processorText(p, "Manufacturer"), c.manufacturer) << c.name;
      EXPECT_EQ(processorText(p, "Family"), c.family) << c.name;
      EXPECT_EQ(processorText(p, "Type"), c.type) << c.name;
      EXPECT_EQ(processorInt(p, nullptr, "Is64bit"), c.family == std::string("Pentium 4") ? 0 : 1) << c.name;
    }
  }
}

TEST(Machines, TwoSocketsWithAnOfflineProcessor) {
  Machine m = machineOf(x5472(), cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}, {7}),
                        {0, 1, 2, 3, 4, 5, 6, 7});
  auto r = probe(m);
  ASSERT_NE(r->info, nullptr);
  EXPECT_EQ(r->info->result, 0);
  ASSERT_EQ(r->processors(), 2);
  EXPECT_EQ(r->i("ProcessorTable", "TotalPackageCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "ActivePackageCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "TotalCoreCount"), 8);
  EXPECT_EQ(r->i("ProcessorTable", "ActiveCoreCount"), 7);
  EXPECT_EQ(r->i("ProcessorTable", "TotalProcessorCount"), 8);
  EXPECT_EQ(r->i("ProcessorTable", "ActiveProcessorCount"), 7);
  EXPECT_EQ(r->i("ProcessorTable", "OnlineProcessorCount"), 7);
  EXPECT_EQ(r->i("ProcessorTable", "AffinityMismatch"), 0);
  const VtNode* second = r->processor(1);
  EXPECT_EQ(processorText(second, "Family"), "Quad-Core Xeon");
  EXPECT_EQ(processorText(second, "Type"), "X5472");
  EXPECT_EQ(processorInt(second, nullptr, "ActiveProcCount"), 3);
  EXPECT_EQ(processorInt(second, nullptr, "TotalProcCount"), 4);
  EXPECT_EQ(processorInt(second, nullptr, "CpuClockMHz"), 3000);
  EXPECT_EQ(processorInt(second, nullptr, "L2CacheSizeKB"), 6144);
}

TEST(Machines, APackageWithoutAnOnlineProcessorIsCountedFromTheKernel) {
  Machine m = machineOf(x5472(), cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}, {4, 5, 6, 7}),
                        {0, 1, 2, 3, 4, 5, 6, 7});
  auto r = probe(m);
  ASSERT_NE(r->info, nullptr);
  ASSERT_EQ(r->processors(), 2);  // a copy of the first package without active processors
  EXPECT_EQ(processorInt(r->processor(1), nullptr, "ActiveProcCount"), 0);
  EXPECT_EQ(processorInt(r->processor(1), nullptr, "ActiveCoreCount"), 0);
  EXPECT_EQ(r->i("ProcessorTable", "TotalPackageCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "ActivePackageCount"), 1);
  EXPECT_EQ(r->i("ProcessorTable", "TotalCoreCount"), 8);
  EXPECT_EQ(r->i("ProcessorTable", "ActiveProcessorCount"), 4);
  EXPECT_EQ(r->i("ProcessorTable", "TotalProcessorCount"), 8);
}

TEST(Machines, DuplicateApicIdsTakeTheKernelStatistics) {
  // A hypervisor that gives every processor APIC id 0: binding cannot tell them apart.
  Machine m = machineOf(opteron275(), cpus({{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {3}), {0, 0, 0, 0});
  auto r = probe(m);
  ASSERT_NE(r->info, nullptr);
  EXPECT_EQ(r->info->result, 0);
  ASSERT_EQ(r->processors(), 2);
  EXPECT_EQ(r->i("ProcessorTable", "TotalPackageCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "ActivePackageCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "TotalCoreCount"), 4);
  EXPECT_EQ(r->i("ProcessorTable", "ActiveCoreCount"), 3);
  EXPECT_EQ(r->i("ProcessorTable", "TotalProcessorCount"), 4);
  EXPECT_EQ(r->i("ProcessorTable", "ActiveProcessorCount"), 3);
  const VtNode* p = r->processor(1);
  EXPECT_EQ(processorText(p, "Manufacturer"), "AMD");
  EXPECT_EQ(processorText(p, "Family"), "Opteron DualCore");
  EXPECT_EQ(processorText(p, "Type"), "275");
  EXPECT_EQ(processorText(p, "BrandName"), "Dual Core AMD Opteron(tm) Processor 275");
  EXPECT_EQ(processorInt(p, nullptr, "ActiveProcCount"), 1);
}

TEST(Machines, ProcessorsOutsideTheSetAreNotBound) {
  Machine m = machineOf(q6600(), cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}}), {0, 1, 2, 3});
  m.pset = {0, 1};
  auto r = probe(m);
  ASSERT_NE(r->info, nullptr);
  EXPECT_EQ(r->i("ProcessorTable", "ActiveProcessorCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "OnlineProcessorCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "TotalProcessorCount"), 4);
  EXPECT_EQ(r->i("ProcessorTable", "AffinityMismatch"), 0);
}

TEST(Machines, NothingToIdentify) {
  Machine m;  // no processor folders at all
  auto r = probe(m);
  ASSERT_NE(r->info, nullptr);
  EXPECT_EQ(r->child.status, 0);
  EXPECT_EQ(r->info->result, 1);
  EXPECT_STREQ(r->info->message, "CPUSURVEY not supported on this platform");
  EXPECT_EQ(r->processors(), 0);
  // The platform totals come from an empty table: 0, not -1.
  EXPECT_EQ(r->i("ProcessorTable", "TotalCoreCount"), 0);
  EXPECT_EQ(r->i("ProcessorTable", "ActiveProcessorCount"), 0);
  EXPECT_EQ(r->i("ProcessorTable", "TotalPackageCount"), -1);
  EXPECT_NE(vtGetNode(r->info, "Lpar", 0), nullptr);
}

TEST(Machines, SmbiosTotalsAndClocks) {
  Machine m = machineOf(x5472(), cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}}),
                        {0, 1, 2, 3, 4, 5, 6, 7});
  auto r = probe(m, {}, [](const std::string& root) {
    Table t;
    t.add(systemStructure(2, 6, SystemFields()));
    t.add(procStructure(ProcFields(), 0x400)).add(procStructure(ProcFields(), 0x401)).add(endOfTable(0xffff));
    writeFirmwareTables(root, entryPoint2(2, 6, static_cast<unsigned>(t.bytes.size()), 0x7ff00000, t.count), t.bytes);
  });
  ASSERT_NE(r->info, nullptr);
  EXPECT_EQ(r->s("System", "Manufacturer"), "Zor Fixture Works");
  EXPECT_EQ(r->s("System", "UUID"), "33221100-5544-7766-8899-AABBCCDDEEFF");
  EXPECT_EQ(r->s("System", "SMBIOSVersion"), "2.6.0");
  EXPECT_EQ(r->i("ProcessorTable", "BiosTotalPackageCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "BiosActivePackageCount"), 2);
  EXPECT_EQ(r->i("ProcessorTable", "BiosTotalCoreCount"), 8);
  EXPECT_EQ(r->i("ProcessorTable", "BiosActiveCoreCount"), 8);
  EXPECT_EQ(r->i("ProcessorTable", "BiosTotalProcessorCount"), 8);
  // The socket's external clock (400 MHz) becomes every package's bus clock.
  EXPECT_EQ(processorInt(r->processor(0), nullptr, "BusClockMHz"), 400);
}

TEST(Machines, TheTreeWithoutSmbiosAndWithAHypervisor) {
  LeafTable t = q6600();
  t.at(1).ecx |= 0x80000000u;
  uint32_t v[3];
  memcpy(v, "ZorHyperVsr!", 12);
  t.set(0x40000000, 0x40000001, v[0], v[1], v[2]);
  t.set(0x40000001, 0x0a0d3123, 0, 0, 0);  // control bytes in the signature
  t.failing.insert(0x40000002);
  Machine m = machineOf(t, cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}}), {0, 1, 2, 3});
  m.answers["poolbind"] = "4242\tpool_batch\n";
  m.answers["pooladm"] =
      "system default\n\tpool pool_default\n\t\tpset pset_default\n\n\tpool pool_batch\n\t\tint pool.importance 1\n"
      "\t\tpset pset_batch\n\n\tpset pset_default\n\tpset pset_batch\n";
  auto r = probe(m);
  ASSERT_NE(r->info, nullptr);
  const char* kSystem[] = {"Manufacturer", "ProductName", "Version", "SerialNumber", "UUID", "Family"};
  for (const char* name : kSystem) EXPECT_EQ(r->s("System", name), "") << name;
  EXPECT_EQ(r->s("System", "SMBIOSVersion"), "0.0.0");
  EXPECT_EQ(r->s("Hypervisor", "Vendor"), "ZorHyperVsr!");
  EXPECT_EQ(r->s("Hypervisor", "Interface"), "#1??");  // one value, one line
  EXPECT_EQ(r->i("Hypervisor", "VersionMajor"), -1);
  EXPECT_EQ(r->s("Lpar", "Zone"), "global");
  EXPECT_EQ(r->s("Lpar", "Pool"), "pool_batch");
  EXPECT_EQ(r->s("Lpar", "Pset"), "pset_batch");
  struct utsname u;
  ASSERT_EQ(uname(&u), 0);
  EXPECT_EQ(r->s("ProcessorTable", "OSKernelMode"), std::string(u.machine) == "x86_64" ? "64" : "32");

  // The order of the top-level nodes and of every value is the interface.
  std::vector<std::string> top;
  for (const VtNode* n = r->info->root->children; n; n = n->next) top.push_back(n->name);
  EXPECT_EQ(top, (std::vector<std::string>{"System", "Hypervisor", "ProcessorTable", "Lpar"}));
  auto names = [](const VtNode* n) {
    std::vector<std::string> out;
    for (const VtVariant* v = n->values; v; v = v->next) out.push_back(v->name);
    return out;
  };
  EXPECT_EQ(names(vtGetNode(r->info, "ProcessorTable", 0)),
            (std::vector<std::string>{"ActiveProcessorCount", "ActivePackageCount", "ActiveCoreCount",
                                      "TotalProcessorCount", "TotalPackageCount", "TotalCoreCount",
                                      "OnlineProcessorCount", "BiosTotalPackageCount", "BiosTotalCoreCount",
                                      "BiosTotalProcessorCount", "BiosActivePackageCount", "BiosActiveCoreCount",
                                      "BiosActiveProcessorCount", "AffinityMismatch", "OSSystemArch", "OSKernelMode"}));
  const VtNode* p = r->processor(0);
  EXPECT_EQ(names(p), (std::vector<std::string>{"Manufacturer", "Family", "Type", "CpuClockMHz", "CurrentCpuClockMHz",
                                                "BusClockMHz", "L2CacheSizeKB", "L3CacheSizeKB", "TotalCoreCount",
                                                "ActiveCoreCount", "TotalProcCount", "ActiveProcCount", "ProcsPerCore",
                                                "BrandName", "Signature", "Is64bit"}));
  std::vector<std::string> children;
  for (const VtNode* c = p->children; c; c = c->next) children.push_back(c->name);
  EXPECT_EQ(children, (std::vector<std::string>{"CPUSURVEY", "L2Cache", "L3Cache", "Features"}));
  EXPECT_EQ(names(p->getChild("CPUSURVEY", 0)),
            (std::vector<std::string>{"VendorId", "BrandString", "Signature", "Family", "Model", "Stepping", "BrandId",
                                      "CorePerPackageCount", "HtPerCoreCount", "ApicIdCount", "ExtBrand",
                                      "ExtBrandString"}));
  EXPECT_EQ(names(p->getChild("L3Cache", 0)), (std::vector<std::string>{"Size", "LineSize", "Associativity"}));
  EXPECT_EQ(processorText(p, "Signature"), "0x000006FB");
  EXPECT_EQ(p->getValue("CPUSURVEY", "Signature", ""), std::string("0x000006FB"));
  EXPECT_EQ(p->getValue("CPUSURVEY", "ExtBrandString", "?"), std::string(""));
  EXPECT_EQ(p->getValue("Features", "IEM64T", 0), 1);
  EXPECT_EQ(p->getValue("Features", "LM", 0), 0);
  EXPECT_EQ(p->getValue("Features", "EST", 0), 1);
  EXPECT_EQ(p->getValue("Features", "LAHF", 0), 1);
}

TEST(Machines, CommandLine) {
  Machine m = machineOf(q6600(), cpus({{0, 0}, {0, 1}, {0, 2}, {0, 3}}), {0, 1, 2, 3});
  auto quiet = probe(m);
  EXPECT_EQ(quiet->child.status, 0);
  EXPECT_EQ(quiet->child.err, "");
  auto r = probe(m, {"--bogus", "-d"});
  EXPECT_EQ(r->child.status, 0);
  ASSERT_NE(r->info, nullptr);
  EXPECT_EQ(r->info->result, 0);
  const std::string& err = r->child.err;
  std::string usage =
      "Unrecognized option: --bogus. Skipped\nUsage:  cpusurvey [-d]\nwhere:\n"
      "  -d              Turns on debugging. Debug logs are printed to stderr.\n\n";
  EXPECT_EQ(err.compare(0, usage.size(), usage), 0) << err.substr(0, 300);
  EXPECT_NE(err.find("CPUSURVEY FINISHED\n"), std::string::npos);
  EXPECT_NE(err.find("chewProcessorsTable() STARTED.\n"), std::string::npos);
  for (const char* sw : {"-debug", "--debug", "-dbg", "--dbg"}) {
    auto d = probe(m, {sw});
    EXPECT_NE(d->child.err.find("CPUSURVEY FINISHED"), std::string::npos) << sw;
    EXPECT_EQ(d->child.out, quiet->child.out) << sw;  // results never depend on debugging
  }
  auto unknownOnly = probe(m, {"-x", "y"});
  EXPECT_EQ(unknownOnly->child.err.find("Unrecognized option: -x. Skipped\nUnrecognized option: y. Skipped\nUsage:"), 0u);
  EXPECT_EQ(unknownOnly->child.err.find("CPUSURVEY FINISHED"), std::string::npos);
}

}  // namespace
