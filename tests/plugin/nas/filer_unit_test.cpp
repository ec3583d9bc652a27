// The NAS plug-in's insides: the return-code texts, object names, the answer mappers, and
// the table's mutex failing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "plugin/nas/nasglobal.h"
#include "plugin/nas/nasmap.h"
#include "tests/common/test_files.h"

extern "C" uint16_t piNasInit(piNasInitIn_t* in, piNasInitOut_t* out);
extern "C" void piTerminate();
extern "C" uint16_t piNasClose(piNasHandleIn_t* in, piNasStatusOut_t* out);

namespace {

TEST(NasCodes, TextsOfTheTableByteForByte) {
  struct Row {
    uint16_t code;
    const char* text;
    int rc;
  } rows[] = {
      {0, "Image Utility OK.", 0},
      {4103, "Image Utility internal error.", 0},
      {4104, "Caller's Image Library version is higher than current version.", 0},
      {4105, "Caller Struct version is higher than compiler time struct version.", 0},
      {4106, "Invalid nasHandle.", 0},
      {4107, "Run time API level is lower than compilie time API level.", 0},
      {4120, "piNasGetQueryResp() is called before piNasBeginQuery().", 0},
      {4121, "piNasEndQuery() is called before piNasBeginQuery().", 0},
      {4122, "", 0},
      {4123, "", 0},
      {4124, "zorBeginTxn() failed.", 0},
      {4125, "zorBindMC() failed.", 0},
      {4126, "zorSendObj() failed.", 0},
      {4127, "zorEndSendObj() failed.", 0},
      {4128, "prepareSend() failed.", 0},
      {4130, "Image restore successfuly but mount failed.", 0},
      {4131, "Image TOC backup failed.", 0},
      {4135, "Image backup for the raw device OK.  TOC backup of raw device is not supported", 0},
      {4136, "There is no previously backup TOC for this file system.", 0},
      {4137, "", 0},
      {4150, "Caller's callback struct version is high.", 0},
      {4151, "User aborted the operation.", 0},
      {4156, "A deadlock was detected", 0},
      {4157, "An OS System call failed.  Check previous error messages.", 0},
      {4158, "Spceified device is not local or doesn't exist.", 0},
      {4160, "psInitForSend() failed.", 0},
      {4161, "psGetBuffer()  read system call failed.", 0},
      {4162, "psPutBuffer()  write system call failed.", 0},
      {4164, "psInitForRcv() failed.", 0},
      {4165, "mount() system call failed.", 0},
      {4169, "new or malloc failed.  Not enough space .", 0},
      {4185, "Source and destination fs type don't match.", 0},
      {65535, "Image Utility failed.", 0},
      {4200, "Invalid return code.", 4100},
      {4102, "Invalid return code.", 4100},
      {4100, "Invalid return code.", 4100},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    char buf[200] = "x";
    EXPECT_EQ(nasRCMsg(r.code, buf), r.rc);
    EXPECT_STREQ(buf, r.text);
  }
  EXPECT_EQ(nasRCMsg(0, nullptr), 4101);
}

TEST(NasNames, FillPutsSlashesBeforeTheLevelsAndParseCopiesThemBack) {
  kvtObjName n = {};
  fillObjName("/vol1", "NAS", "IMAGE", 13, &n);
  EXPECT_STREQ(n.fs, "/vol1");
  EXPECT_STREQ(n.hl, "/NAS");
  EXPECT_STREQ(n.ll, "/IMAGE");
  char fs[1025], hl[1025], ll[257];
  uint8_t type = 0;
  EXPECT_EQ(parseObjName(&n, fs, hl, ll, &type), 0);
  EXPECT_STREQ(hl, "/NAS");
  EXPECT_EQ(type, 13);
  // Unterminated in the API's widths: cut, terminated.
  std::memset(n.ll, 'x', sizeof n.ll);
  parseObjName(&n, fs, hl, ll, &type);
  EXPECT_EQ(std::strlen(ll), 256u);
  EXPECT_EQ(d64Value(dChtoI64("4294967297", 10)), 4294967297ull);
  EXPECT_EQ(d64Value(dChtoI64("12a", 10)), 0u);
}

TEST(NasAnswers, FileSpaceTypesLoseTheirApiPrefix) {
  struct Row {
    const char* type;
    const char* shown;
  } rows[] = {{"API:NFS", "NFS"}, {"WAFL", "WAFL"}, {"xAPI:y", "y"}, {"API:", ""}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.type);
    kvtQryRespFSData f = {};
    std::snprintf(f.fsName, sizeof f.fsName, "/vol1");
    std::snprintf(f.fsType, sizeof f.fsType, "%s", r.type);
    f.occupancy = {1, 2};
    f.capacity = {3, 4};
    f.backCompleteDate = {2026, 12, 30, 1, 2, 3};
    piNasGetQueryRespOut o = {};
    nasMapFsResp(f, &o);
    EXPECT_STREQ(o.fsType, r.shown);
    EXPECT_STREQ(o.fsName, "/vol1");
    EXPECT_EQ(piNasGet64(o.fsOccupancy), (uint64_t{1} << 32) | 2);
    EXPECT_EQ(piNasGet64(o.fsCapacity), (uint64_t{3} << 32) | 4);
    EXPECT_EQ(o.fullBackupDate.year, 2026);
    EXPECT_EQ(o.fullBackupDate.sec, 3);
  }
}

// An image's backup date is the day the server stored it.
TEST(NasAnswers, AnImageIsListedWithTheDateItWasStored) {
  kvtQryRespBackupData b = {};
  b.insDate = {2026, 12, 29, 4, 5, 6};
  piNasGetQueryRespOut o = {};
  nasMapBackupResp(b, &o);
  EXPECT_EQ(o.fullBackupDate.year, 2026);
  EXPECT_EQ(o.fullBackupDate.mon, 12);
  EXPECT_EQ(o.fullBackupDate.day, 29);
  EXPECT_EQ(o.fullBackupDate.hour, 4);
  EXPECT_EQ(o.fullBackupDate.min, 5);
  EXPECT_EQ(o.fullBackupDate.sec, 6);
}

TEST(NasAnswers, LengthsAndTextsBeyondTheirFieldsAreHeldToThem) {
  kvtQryRespBackupData b;
  std::memset(&b, 'z', sizeof b);
  b.objInfoLen = 300;
  uint32_t at4 = 0x11223344, at28 = 0x55667788;
  std::memcpy(b.objInfo + 4, &at4, 4);
  std::memcpy(b.objInfo + 28, &at28, 4);
  b.objName.objType = 14;
  b.objState = 1;
  piNasGetQueryRespOut o = {};
  nasMapBackupResp(b, &o);
  EXPECT_EQ(o.objInfoLen, 255);
  EXPECT_EQ(o.objInfoAt4, at4);
  EXPECT_EQ(o.objInfoAt28, at28);
  EXPECT_EQ(o.imageKind, 14);
  EXPECT_EQ(std::strlen(o.fsName), 1024u);
  EXPECT_EQ(std::strlen(o.llName), 256u);
  EXPECT_EQ(std::strlen(o.mgmtClass), 30u);
  EXPECT_EQ(std::strlen(o.owner), 64u);

  kvtQryRespOptionData opt;
  std::memset(&opt, 'v', sizeof opt);
  nasMapOptionResp(opt, &o);
  EXPECT_EQ(std::strlen(o.optionValue), sizeof o.optionValue - 1);

  kvtQryRespFSData f;
  std::memset(&f, 'q', sizeof f);
  f.fsInfoLength = 9000;
  nasMapFsResp(f, &o);
  EXPECT_EQ(o.fsInfoLen, 500);
  EXPECT_EQ(std::strlen(o.fsInfo), 499u);
  EXPECT_EQ(std::strlen(o.fsType), 32u);
}

// The two numbers are read from the object-information field even where the length
// given stops short of them, and the base object's first 76 bytes are copied whole.
TEST(NasAnswers, ObjectInformationNumbersDoNotDependOnTheLengthGiven) {
  kvtQryRespBackupData b = {};
  b.objInfoLen = 2;
  uint32_t at4 = 0xa1b2c3d4, at28 = 0x01020304;
  std::memcpy(b.objInfo + 4, &at4, 4);
  std::memcpy(b.objInfo + 28, &at28, 4);
  b.baseObjInfoLen = 1;
  for (size_t i = 0; i < sizeof b.baseObjInfo; ++i) b.baseObjInfo[i] = static_cast<uint8_t>(i + 1);
  piNasGetQueryRespOut o;
  std::memset(&o, 0xee, sizeof o);
  nasMapBackupResp(b, &o);
  EXPECT_EQ(o.objInfoLen, 2);
  EXPECT_EQ(o.objInfoAt4, at4);
  EXPECT_EQ(o.objInfoAt28, at28);
  EXPECT_EQ(o.baseObjInfoLen, 1);
  for (size_t i = 0; i < sizeof o.baseObjInfo; ++i) EXPECT_EQ(o.baseObjInfo[i], i + 1) << i;
}

// The table's mutex not taken: 4103 with the deadlock text, and the flag stays unset so
// the next initialisation does its work.
TEST(NasTable, AMutexThatCannotBeTakenGives4103) {
  TestTempDir d("nasmutex");
  std::filesystem::create_directories(d.path() + "/log");
  std::filesystem::create_directories(d.path() + "/EN_US");
  std::filesystem::copy_file(std::string(ZOR_NLS_DIR) + "/EN_US/zorclientV3.cat", d.path() + "/EN_US/zorclientV3.cat");
  std::ofstream(d.path() + "/zor.sys") << "SERVERNAME STANDIN\n   TCPSERVERADDRESS 127.0.0.1\n   NODENAME NODE1\n";
  std::ofstream(d.path() + "/zor.opt") << "SERVERNAME STANDIN\nTRACEFILE " << d.path() << "/log/trace.txt\nTRACEFLAGS APPL\n";
  piNasInitIn_t in = {};
  in.structVersion = 1;
  in.piVersion = 7;
  in.piRelease = 1;
  in.piLevel = 1;
  std::snprintf(in.zorDir, sizeof in.zorDir, "%s", d.path().c_str());
  std::snprintf(in.zorConfig, sizeof in.zorConfig, "%s/zor.opt", d.path().c_str());
  std::snprintf(in.zorLog, sizeof in.zorLog, "%s/log", d.path().c_str());
  piNasInitOut_t out = {};
  nasTestFailMutex(true);
  EXPECT_EQ(piNasInit(&in, &out), 4103);
  piNasHandleIn_t close = {1, 1};
  piNasStatusOut_t closeOut = {};
  EXPECT_EQ(piNasClose(&close, &closeOut), 4103);
  nasTestFailMutex(false);
  EXPECT_EQ(piNasInit(&in, &out), 0);
  const std::string trace = testReadFile(d.path() + "/log/trace.txt");
  EXPECT_NE(trace.find("nasinit(): A deadlock was detected rc = 4156"), std::string::npos) << trace;
  piTerminate();
}

}  // namespace
