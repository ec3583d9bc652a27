// Helpers of the virtual-machine operations and the services this platform lacks.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/rs/rsrequest.h"
#include "common/vm/vmhelpers.h"
#include "common/vm/vmstubs.h"

namespace {

TEST(FileLevelRestoreParameter, CreatedEmptyInTheRestoreRequest) {
  EXPECT_EQ(109, vmFileLevelRestoreParameter::createParameterClass(nullptr));
  RestoreSpec_t* req = new_RestoreSpec(-1);
  ASSERT_NE(req, nullptr);
  RestoreSpec_t& fspec = *req;
  ASSERT_EQ(0, vmFileLevelRestoreParameter::createParameterClass(&fspec));
  ASSERT_NE(fspec.vmFlrParameter, nullptr);
  vmFileLevelRestoreParameter* p = fspec.vmFlrParameter;
  EXPECT_EQ(p->toString(),
            "vmFileLevelRestoreParameter:\n"
            "  m_uiOsType              : 0\n"
            "  m_bExportFs (1=bTrue)   : 0\n"
            "  m_strExportParameter    : \n"
            "  m_strMountPoint         : \n"
            "  m_strISCSIServerAddress : \n"
            "  m_strMountTag           : \n");
  p->m_uiOsType = 3;
  p->m_bExportFs = 1;
  p->SetExportParameter("rw,sync");
  p->SetMountPoint(std::string(300, 'm').c_str());
  p->SetMountTag("tag1");
  p->SetISCSIServerAddress("10.0.0.5");
  EXPECT_EQ(p->m_strMountPoint.size(), 256u);
  EXPECT_EQ(p->toString(),
            "vmFileLevelRestoreParameter:\n"
            "  m_uiOsType              : 3\n"
            "  m_bExportFs (1=bTrue)   : 1\n"
            "  m_strExportParameter    : rw,sync\n"
            "  m_strMountPoint         : " + std::string(256, 'm') + "\n"
            "  m_strISCSIServerAddress : 10.0.0.5\n"
            "  m_strMountTag           : tag1\n");
  // A second creation replaces the first (the restore request owns it).
  ASSERT_EQ(0, vmFileLevelRestoreParameter::createParameterClass(&fspec));
  EXPECT_EQ(fspec.vmFlrParameter->m_uiOsType, 0u);
  delete_RestoreSpec(req);  // frees the parameter object with the request
}

TEST(CommandWithTimeout, RunsUnchangedWithoutATimeOut) {
  std::string out;
  EXPECT_EQ(0, executeLinuxCommandWithTimeout("echo hi; echo err >&2", out, 0));
  EXPECT_EQ(out, "hi\nerr\n");
  EXPECT_EQ(3, executeLinuxCommandWithTimeout("exit 3", out, 0));
  EXPECT_EQ(out, "");
}

TEST(CommandWithTimeout, PrefixedAndKilledAtTheTimeOut) {
  std::string out;
  ASSERT_EQ(0, executeLinuxCommandWithTimeout("sh -c 'tr \"\\0\" \" \" < /proc/$PPID/cmdline'", out, 30));
  EXPECT_EQ(out.rfind("timeout 30 sh -c ", 0), 0u) << out;
  EXPECT_EQ(124, executeLinuxCommandWithTimeout("sleep 5", out, 1));
}

TEST(SnapshotDate, FormattedFromTheDigits) {
  EXPECT_EQ(ConvertSnapShotDateToString("20261224153005"), "2026-12-24-15_30_05");
  EXPECT_EQ(ConvertSnapShotDateToString("not a date"), "0000-00-00-00_00_00");
  EXPECT_EQ(ConvertSnapShotDateToString(nullptr), "0000-00-00-00_00_00");
}

TEST(Sanitize, KeepsOnlyTheAllowedCharacters) {
  EXPECT_EQ(SanitizeString("vm-01;rm", "abcdefghijklmnopqrstuvwxyz0123456789-"), "vm-01rm");
  EXPECT_EQ(SanitizeString("", "abc"), "");
  EXPECT_EQ(SanitizeString("abc", ""), "");
}

WMIVM* machine(const char* guid, const char* caption) {
  WMIVM* m = new WMIVM;
  m->guid = guid;
  m->caption = caption;
  return m;
}

TEST(HyperVValues, DefaultsCopiesAndClone) {
  WMIVM a;
  const uint32_t want[6] = {0, 1, 0, 1, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(a.values[i], want[i]) << i;
  nfDate minus{};
  EXPECT_EQ(0, memcmp(&a.date, &minus, sizeof minus));

  HyperVDiskBase disk;
  disk.path = "/vm/disk0.vhdx";
  disk.value32 = 7;
  HyperVDiskChain link;
  link.path = "/vm/disk0-1.avhdx";
  link.value64a = 1;
  link.value32[3] = 9;
  disk.chain.push_back(link);
  HyperVDiskBase copy(disk);
  copy.chain[0].path[0] = 'X';
  EXPECT_EQ(disk.chain[0].path, "/vm/disk0-1.avhdx");
  EXPECT_EQ(copy.chain[0].value32[3], 9u);

  a.name = "vm1";
  a.caption = "Machine one";
  a.guid = "ABCD-1";
  a.text4 = "not copied";
  snprintf(a.text256, sizeof a.text256, "t256");
  snprintf(a.text1025, sizeof a.text1025, "t1025");
  ASSERT_EQ(0, dateConvert("20250101010101", &a.date));
  a.values[5] = 42;
  a.disks.push_back(disk);
  WMIVM b;
  a.Clone(&b);
  EXPECT_EQ(b.name, "vm1");
  EXPECT_EQ(b.caption, "Machine one");
  EXPECT_EQ(b.guid, "ABCD-1");
  EXPECT_EQ(b.text4, "");
  EXPECT_STREQ(b.text256, "t256");
  EXPECT_STREQ(b.text1025, "t1025");
  EXPECT_EQ(0, memcmp(&a.date, &b.date, sizeof a.date));
  EXPECT_EQ(b.values[5], 42u);
  ASSERT_EQ(b.disks.size(), 1u);
  EXPECT_EQ(b.disks[0].chain[0].path, "/vm/disk0-1.avhdx");
  a.Clone(nullptr);  // traced only

  auto* list = new std::vector<WMIVM*>{machine("g1", "c1"), nullptr, machine("g2", "c2")};
  psWMIVMDestructor(list);  // frees the machines and the list (the leak checker watches)
  psWMIVMDestructor(static_cast<std::vector<WMIVM*>*>(nullptr));
  psWMIVMDestructor(machine("g3", "c3"));
}

TEST(SelectedMachines, UnknownGuidsAreRejected) {
  std::vector<WMIVM*> found{machine("AAAA-1111", "one"), machine("bbbb-2222", "two")};
  std::vector<wmiComponent_t> comps{{"aaaa-1111", "First", true}, {"BBBB-2222", "Second", true},
                                    {"cccc-3333", "Third", true}, {"dddd-4444", "Not chosen", false}};
  int count = 3;
  std::vector<std::string> rejected;
  EXPECT_EQ(0, wmiVerifySelectedVMList(&comps, &found, &count, &rejected));
  EXPECT_EQ(count, 2);
  ASSERT_EQ(rejected.size(), 1u);
  EXPECT_EQ(rejected[0], "Third");
  EXPECT_TRUE(comps[0].selected);
  EXPECT_TRUE(comps[1].selected);
  EXPECT_FALSE(comps[2].selected);

  // A count lower than the marks never goes below 0; a count of 0 checks nothing.
  std::vector<wmiComponent_t> two{{"x", "X", true}, {"y", "Y", true}};
  count = 1;
  rejected.clear();
  EXPECT_EQ(0, wmiVerifySelectedVMList(&two, &found, &count, &rejected));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(rejected.size(), 2u);
  two[0].selected = true;
  EXPECT_EQ(0, wmiVerifySelectedVMList(&two, &found, &count, &rejected));
  EXPECT_TRUE(two[0].selected);

  EXPECT_EQ(109, wmiVerifySelectedVMList(nullptr, &found, &count, &rejected));
  EXPECT_EQ(109, wmiVerifySelectedVMList(&two, nullptr, &count, &rejected));
  EXPECT_EQ(109, wmiVerifySelectedVMList(&two, &found, nullptr, &rejected));
  EXPECT_EQ(109, wmiVerifySelectedVMList(&two, &found, &count, nullptr));
  for (WMIVM* m : found) psWMIVMDestructor(m);
}

TEST(PlatformStubs, FixedCodes) {
  void* obj = nullptr;
  std::string s;
  WMIVM vm;
  std::vector<WMIVM*> list;
  VCDTripletList triplets;
  VAppMap vapps;
  const int cloud[] = {
      vCloudInit(nullptr), ParseVCDTripletString("a,b,c", triplets), CreateVAppList(nullptr, nullptr, &vapps),
      GetTargetNodeOfOrgVdc(nullptr, "vdc", &s), BackupVAppInfo(nullptr, nullptr, nullptr),
      PerformVAppCompletion(nullptr, nullptr, nullptr), InitNewVmAPISendData(nullptr),
      GetCompleteVCDMapping(nullptr, &obj), GetVMsForvApp(nullptr, "app", &obj), GetVCDNodeMapping(nullptr, &obj),
      CreateVAppListForBackup(nullptr, nullptr, &obj)};
  for (int rc : cloud) EXPECT_EQ(rc, 906);
  HyperVImportWrap wrap;
  const int hyperv[] = {psCreateHyperVWMIObject(&obj), psCreateHyperVWMIObject(&obj, "host"),
                        psListHyperVVMs(obj, &list), psSetHyperVIncremental(obj, "g"),
                        psSetHyperVIncremental(obj, "g", 1), wmiQueryVirtualMachines(obj, &list),
                        wmiChangeHyperVName(obj, "g", "n"), wmiChangeVMState(obj, "g", 2),
                        wmiRefreshVirtualMachine(obj, &vm), wmiRefreshVirtualMachine(obj, "g", &vm),
                        wmiGetDefaultValue(obj, "n", &s), wmiRenameRecoverySnapshot(obj, "g", "n"),
                        wrap.QueryVirtualMachineByNameAndGuid("n", "g", &vm), wrap.QueryVirtualMachineByName("n", &vm),
                        wrap.DestroyVirtualMachineByName("n"), wrap.CleanupPlannedVirtualMachinesByName("n"),
                        wrap.ImportVirtualMachine("c", "n", &vm), wrap.ImportVirtualDisk("d", "t"),
                        wrap.ValidateVirtualMachine("n"), wrap.RealizeVirtualMachine("n"),
                        wrap.MoveConfigurationFiles("n", "t")};
  for (int rc : hyperv) EXPECT_EQ(rc, -1);
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(triplets.empty());
  PrintVAppInfo(nullptr);
  CloseAPISession(nullptr);
  EXPECT_TRUE(vapps.empty());
  CleanVAppList(&vapps);
  psDestroyWMIObject(obj);
}

}  // namespace
