/*
 * Checks how system-object type bits, node types and writer names are translated into each other,
 * and which of them a session may use. The mapping, decoding and name lookups are called directly,
 * while the permission checks get either a null session or one of two fake sessions. FakeSession
 * answers through the clmSessionInfo interface, and PlainSession has only the general session
 * calls, so both ways of asking are covered. Most lookups return 1 for found and 0 for not found,
 * whereas the checks return 0 for allowed and a CLM_RC code for refused.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "common/com/sess.h"
#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/opt/ie/inclexcl.h"
#include "common/opt/optstore.h"
#include "common/unx/psproc.h"
#include "common/ut/sess/sysobj.h"

namespace {

// A session that answers the system-object questions from its fields.
class FakeSession : public Sess_o, public clmSessionInfo {
 public:
  // Bit n stands for server function n, so 1ull << 10 switches on function 10 alone.
  uint64_t functions = 0;
  int proxy = 0;
  std::string excludedWriter;
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  int clmServerFunction(int bit) override { return (functions >> bit) & 1; }
  int clmIsProxy() override { return proxy; }
  int clmCheckSysObjExclude(uint32_t) override { return 3; }
  int clmCheckSysWriterExclude(const char* w) override {
    // The condition groups as (a rule is set and the names match) ? 0 : 3. Here 0 means excluded,
    // which clmCheckValidSystemWriter turns into CLM_RC_EXCLUDED, and 3 means no rule applies.
    // Case is ignored.
    return !excludedWriter.empty() && strcasecmp(w, excludedWriter.c_str()) == 0 ? 0 : 3;
  }
};

struct MapRow {
  uint32_t bit;
  uint8_t node;
};
// Each row is expected to hold in both directions except 0x800, whose node 41 does not map back.
const MapRow kMap[] = {{0x20, 17},    {0x40, 10},    {0x80, 15},    {0x100, 11},   {0x200, 14},
                       {0x800, 41},   {0x1000, 29},  {0x2000, 28},  {0x4000, 30},  {0x8000, 31},
                       {0x10000, 33}, {0x20000, 34}, {0x40000, 35}, {0x200000, 36}};

TEST(SysObjMap, TypeBitToNodeAndBack) {
  for (const MapRow& r : kMap) {
    EXPECT_EQ(MapSysObjTypeToNode(r.bit), r.node) << "bit 0x" << std::hex << r.bit;
    if (r.node != 41) {
      EXPECT_EQ(MapNodeToSysObjType(r.node), r.bit) << "node " << int(r.node);
    }
  }
  // Bits without a node of their own, such as 0x1 and 0x400, fall back to node 13. Several bits
  // share it, so the way back from 13 gives 0 and not one of them.
  EXPECT_EQ(MapSysObjTypeToNode(0x1), 13);
  EXPECT_EQ(MapSysObjTypeToNode(0x400), 13);
  EXPECT_EQ(MapNodeToSysObjType(13), 0u);
  EXPECT_EQ(MapNodeToSysObjType(41), 0u);
  EXPECT_EQ(MapNodeToSysObjType(MapSysObjTypeToNode(0x800)), 0u);
  EXPECT_EQ(MapNodeToSysObjType(5), 0u);
}

TEST(SysObjDecode, FollowsTheDecodingOrder) {
  // Each call takes one bit out of mask and stores it in bit. From 0x10040 come 0x10000 and then
  // 0x40; the third call returns 0 and the mask is empty.
  uint32_t mask = 0x40 | 0x10000, bit = 0;
  ASSERT_EQ(clmDecodeSystemObjectName(&mask, &bit), 1);
  EXPECT_EQ(bit, 0x10000u);
  ASSERT_EQ(clmDecodeSystemObjectName(&mask, &bit), 1);
  EXPECT_EQ(bit, 0x40u);
  EXPECT_EQ(clmDecodeSystemObjectName(&mask, &bit), 0);
  EXPECT_EQ(mask, 0u);

  // The order follows neither rising nor falling value, so it is spelled out. These are the 13
  // bits of kMap other than 0x800.
  const uint32_t order[] = {0x10000, 0x40, 0x40000, 0x1000, 0x200, 0x4000, 0x2000,
                            0x20,    0x20000, 0x80, 0x100, 0x8000, 0x200000};
  mask = 0xFFFFFFFF;
  for (uint32_t want : order) {
    ASSERT_EQ(clmDecodeSystemObjectName(&mask, &bit), 1);
    EXPECT_EQ(bit, want);
  }
  // A result of 0 does not mean that the mask is empty: bits that are not decoded stay in it, so a
  // loop has to stop on the result and not on the mask.
  EXPECT_EQ(clmDecodeSystemObjectName(&mask, &bit), 0);
  EXPECT_TRUE(mask & 0x800) << "0x800 is never decoded";
}

TEST(SysObjCheck, FileKindsAreAlwaysAllowed) {
  // The null session shows that these kinds are allowed without asking one, in each of the 50
  // function states tried.
  for (uint8_t t : {1, 2, 3, 4, 5, 6, 7, 8, 18})
    for (int g = 0; g < 50; ++g) EXPECT_EQ(clmCheckNodeType(t, g, nullptr), 0) << int(t) << "/" << g;
}

TEST(SysObjCheck, SystemObjectKindsAreRefusedHere) {
  for (uint8_t t : {10, 11, 13, 14, 15, 17, 28, 29, 30, 31, 33, 34, 35, 36, 39, 41})
    for (int g = 0; g < 50; ++g)
      EXPECT_EQ(clmCheckNodeType(t, g, nullptr), CLM_RC_NOT_SUPPORTED) << int(t) << "/" << g;
  for (uint32_t bit : {0x20u, 0x40u, 0x10000u, 0x200000u})
    EXPECT_EQ(clmCheckSysObjectType(bit, nullptr), CLM_RC_NOT_SUPPORTED);
}

TEST(SysObjCheck, UnknownNodeTypesAreRefused) {
  for (uint8_t t : {0, 24, 25, 26, 27, 32, 37, 38, 40, 42, 200})
    EXPECT_EQ(clmCheckNodeType(t, 0, nullptr), CLM_RC_NOT_SUPPORTED) << int(t);
}

TEST(SysObjCheck, KindsRefusedOnlyForSomeFunctionStates) {
  for (uint8_t t : {12, 19, 21}) {
    // The same node type is refused or allowed by the function state alone, as the session is null
    // in both loops.
    for (int g : {13, 30, 31, 32, 36, 41}) EXPECT_EQ(clmCheckNodeType(t, g, nullptr), CLM_RC_NOT_SUPPORTED);
    for (int g : {0, 1, 2, 3, 14}) EXPECT_EQ(clmCheckNodeType(t, g, nullptr), 0);
  }
}

TEST(SysObjCheck, NodeType20NeedsServerFunction10) {
  FakeSession s;
  EXPECT_EQ(clmCheckNodeType(20, 0, &s), CLM_RC_NOT_SUPPORTED);
  // A null session counts as one without the server function: refused, not allowed.
  EXPECT_EQ(clmCheckNodeType(20, 0, nullptr), CLM_RC_NOT_SUPPORTED);
  s.functions = 1ull << 10;
  EXPECT_EQ(clmCheckNodeType(20, 0, &s), 0);
  // The function is still switched on here, so these refusals come from the state; both conditions
  // have to hold.
  for (int g : {13, 30, 32}) EXPECT_EQ(clmCheckNodeType(20, g, &s), CLM_RC_NOT_SUPPORTED);
}

TEST(SysObjCheck, ImageKindsWithoutPluginTableAreRefused) {
  FakeSession s;
  // With every server function on, a refusal cannot come from a missing one.
  s.functions = ~0ull;
  for (uint8_t t : {9, 16, 22, 23}) {
    for (int g : {0, 1, 2, 5, 14, 36, 43}) EXPECT_EQ(clmCheckNodeType(t, g, &s), CLM_RC_NOT_SUPPORTED);
    EXPECT_EQ(clmCheckNodeType(t, 3, &s), CLM_RC_NOT_SUPPORTED) << "state outside the image set";
    // State 21 asks the snapshot check, which answers 906 here.
    EXPECT_EQ(clmCheckNodeType(t, 21, &s), CLM_RC_NOT_SUPPORTED);
  }
  EXPECT_EQ(clmCheckSnapImageAvailable(&s, 0), CLM_RC_SNAP_NO_PLATFORM);
}

TEST(SysObjWriters, ExcludedWriterIsRefused) {
  FakeSession s;
  s.excludedWriter = "WMI Writer";
  EXPECT_EQ(clmCheckValidSystemWriter("wmi writer", &s), CLM_RC_EXCLUDED);
  EXPECT_EQ(clmCheckValidSystemWriter("Registry Writer", &s), 0);
  // Without a session there are no rules to exclude the writer, so it passes, in contrast to node
  // type 20, which a null session refuses.
  EXPECT_EQ(clmCheckValidSystemWriter("wmi writer", nullptr), 0);
}

// An ordinary session: the check asks the session itself for its server's functions, its
// proxy flag and the include-exclude rules of its option store.
class PlainSession : public Sess_o {
 public:
  uint64_t functions = 0;
  bool proxy = false;
  // Not owned: the test keeps the option store alive for as long as the session points to it. Null
  // stands for a session without rules.
  clientOptions* options = nullptr;
  int sessLock(int) override { return 0; }
  const char* sessGetString(int) override { return nullptr; }
  // The range check comes first, because shifting a 64-bit value by a negative count or by 64 and
  // more is undefined.
  bool sessTestFuncMap(int feature) override { return feature >= 0 && feature < 64 && ((functions >> feature) & 1); }
  bool sessGetBool(int attribute) override { return attribute == SESS_ATTR_PROXY && proxy; }
  clientOptions* sessGetOptions() override { return options; }
};

TEST(SysObjCheck, PlainSessionServerFunctionsDecide) {
  PlainSession s;
  EXPECT_EQ(clmCheckNodeType(20, 0, &s), CLM_RC_NOT_SUPPORTED);
  s.functions = 1ull << 10;
  EXPECT_EQ(clmCheckNodeType(20, 0, &s), 0) << "server function 10 allows node type 20";
  // The proxy flag is added while function 10 stays on, so an unchanged result shows that the flag
  // plays no part for this type.
  s.proxy = true;
  EXPECT_EQ(clmCheckNodeType(20, 0, &s), 0) << "node type 20 is no system object";
  for (int g : {13, 30, 32}) EXPECT_EQ(clmCheckNodeType(20, g, &s), CLM_RC_NOT_SUPPORTED);
}

TEST(SysObjWriters, PlainSessionRulesExcludeWriter) {
  clientOptions o;
  ASSERT_TRUE(o.usable());
  // Set before the option is validated, so that the rule is taken as one from a system options
  // file.
  o.validMode = VM_SYSFILE;
  ASSERT_EQ(o.optValidateOption("MyWriter", "EXCLUDE.SYSTEMSERVICE", 1, 1, SRC_FILE), 0);
  PlainSession s;
  EXPECT_EQ(clmCheckValidSystemWriter("MyWriter", &s), 0) << "no option store, no rules";
  s.options = &o;
  // The rule was given as "MyWriter", so this also shows that case does not matter.
  EXPECT_EQ(clmCheckValidSystemWriter("mywriter", &s), CLM_RC_EXCLUDED);
  EXPECT_EQ(clmCheckValidSystemWriter("Registry Writer", &s), 0);
}

TEST(SysObjWriters, StateAndServiceLookups) {
  char out[CLM_NAME_SIZE];
  EXPECT_EQ(clmLookupSystemStateSynonym(out, "registry writer"), 1);
  EXPECT_STREQ(out, "REGISTRY");
  // State and service writers are looked up in separate tables, and a name from one is not found
  // through the other; SYSFILES below is the same case the other way round.
  EXPECT_EQ(clmLookupSystemStateSynonym(out, "DHCP Jet Writer"), 0) << "a service, not state";
  EXPECT_EQ(clmLookupSystemServiceSynonym(out, "DHCP Jet Writer"), 1);
  EXPECT_STREQ(out, "DHCP");
  EXPECT_EQ(clmLookupSystemServiceWriterName(out, "bits"), 1);
  EXPECT_STREQ(out, "BITS Writer");
  EXPECT_EQ(clmLookupSystemServiceWriterName(out, "NOPE"), 0);
  EXPECT_EQ(clmLookupSystemStateNlsId(out, 13043), 1);
  EXPECT_STREQ(out, "ASR");
  EXPECT_EQ(clmLookupSystemServiceNlsId(out, 13014), 1);
  EXPECT_STREQ(out, "WMI");
  EXPECT_EQ(clmLookupSystemServiceNlsId(out, 0), 0) << "the end row is not a match";
  int n = 0;
  EXPECT_EQ(clmGetSystemStateNlsId(&n, "sysfiles"), 1);
  EXPECT_EQ(n, 24951);
  EXPECT_EQ(clmGetSystemServiceNlsId(&n, "CLUSTERDB"), 1);
  EXPECT_EQ(n, 15068);
  EXPECT_EQ(clmGetSystemServiceNlsId(&n, "SYSFILES"), 0);
}

// The removable-storage row carries the plain writer name "RSM Writer" in both tables.
TEST(SysObjWriters, RemovableStorageRowIsTheRsmWriter) {
  char out[CLM_NAME_SIZE];
  EXPECT_EQ(clmLookupSystemServiceWriterName(out, "rsm"), 1);
  EXPECT_STREQ(out, "RSM Writer");
  EXPECT_EQ(clmLookupSystemServiceSynonym(out, "RSM Writer"), 1);
  EXPECT_STREQ(out, "RSM");
  EXPECT_EQ(clmLookupSystemServiceNlsId(out, 13009), 1);
  EXPECT_STREQ(out, "RSM");
  EXPECT_EQ(clmLookupVssWriterName(out, "RSM"), 1);
  EXPECT_STREQ(out, "RSM Writer");
  char* s = clmLookupVssWriterSynonym("rsm writer");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "RSM");
  // The synonym comes back as an allocated block that the caller must release with zorFree.
  zorFree(s, __FILE__, __LINE__);
  int n = 0;
  EXPECT_EQ(clmGetSystemServiceNlsId(&n, "RSM"), 1);
  EXPECT_EQ(n, 13009);
  int rows = 0;
  // The table has no count; a row with an empty writer name ends it.
  for (const clmWriterRow* r = vssWriterTable; r->writerName[0] != '\0'; ++r) {
    if (strcmp(r->shortName, "RSM") != 0) continue;
    ++rows;
    EXPECT_STREQ(r->writerName, "RSM Writer");
    EXPECT_STREQ(r->componentName, r->writerName);  // its component is named as the writer
  }
  EXPECT_EQ(rows, 1);
}

TEST(SysObjWriters, SnapshotWriterLookups) {
  char* s = clmLookupVssWriterSynonym("ntds");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "NTDS");
  zorFree(s, __FILE__, __LINE__);
  // A name that is not in the table comes back as given, not as null, and has to be freed just the
  // same.
  s = clmLookupVssWriterSynonym("Some Writer");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s, "Some Writer");
  zorFree(s, __FILE__, __LINE__);

  char out[CLM_NAME_SIZE];
  osSystemInfo_t* si = dsGetSystemInfo();
  ASSERT_NE(si, nullptr);
  // CLUSTERDB gives a different writer name depending on this flag. The structure is shared by the
  // process, so the old value is kept and put back once both answers are checked.
  int saved = si->clusterFlag;
  si->clusterFlag = 0;
  EXPECT_EQ(clmLookupVssWriterName(out, "CLUSTERDB"), 1);
  EXPECT_STREQ(out, "Cluster Service Writer");
  si->clusterFlag = 1;
  EXPECT_EQ(clmLookupVssWriterName(out, "clusterdb"), 1);
  EXPECT_STREQ(out, "Cluster Database");
  si->clusterFlag = saved;
  EXPECT_EQ(clmLookupVssWriterName(out, "dfsr"), 1);
  EXPECT_STREQ(out, "DFS Replication service writer");
  EXPECT_EQ(clmLookupVssWriterName(out, "NONE"), 0);
  // Even when nothing is found, out receives the name that was asked for.
  EXPECT_STREQ(out, "NONE");
}

// In a child process: opening the catalogue sets the process's display formats.
TEST(SysObjNames, CatalogueNamesOfTypeBits) {
  // Each failing step leaves with its own code, 2 to 5, so the exit status tells which one it was.
  // Bit 0x4 has no name: the call returns 0 but still fills out with a general text.
  EXPECT_EXIT(
      {
        newNlsGlobalObject(nullptr, 1);
        nlsReturnInfo_t info{};
        if (nlinit("en_US", 10, ZOR_NLS_DIR, ctCLBackup, 0, 0, 0, &info, "zorclientV3.cat") != 0) _exit(2);
        char out[CLM_NAME_SIZE];
        if (clmGetSystemObjectName(out, 0x40) != 1 || strcmp(out, "System Services") != 0) _exit(3);
        if (clmGetSystemObjectName(out, 0x10000) != 1 || strcmp(out, "System State") != 0) _exit(4);
        if (clmGetSystemObjectName(out, 0x4) != 0 || strcmp(out, "Unknown System Object") != 0) _exit(5);
        nlterm();
        destroyNlsGlobalObject();
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
