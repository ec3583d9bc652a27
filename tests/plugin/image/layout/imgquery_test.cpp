// The local query's walks over the device tables: each entry once, then the end code,
// after which the walk starts again at the first entry.
#include "plugin/image/common/imgquery.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>

#include "plugin/image/common/imgrc.h"
#include "plugin/image/unx/psdevtab.h"
#include "tests/common/test_files.h"

namespace {

// The n-th allocation through new (std::nothrow) from now on fails when failNothrowAt is n
// (0: none fails); every call counts down.
int failNothrowAt = 0;

}  // namespace

void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  if (failNothrowAt > 0 && --failNothrowAt == 0) return nullptr;
  try {
    return ::operator new(n);
  } catch (...) {
    return nullptr;
  }
}

namespace {

void copyFsEntry(void* stored, const void* source, int) { std::memcpy(stored, source, sizeof(fsDevEntry)); }
void copyLvEntry(void* stored, const void* source, int) { std::memcpy(stored, source, sizeof(lvOnlyEntry)); }

class ImgLocalQuery : public ::testing::Test {
 protected:
  void SetUp() override {
    piImgglobalObjP = new piImgGlobalObj;
    ASSERT_TRUE(piImgglobalObjP->valid());
    CtrlSource s;
    std::memset(&s, 0, sizeof s);
    psInitFileHandle(&s.volHandle);
    s.queryType = IMG_QUERY_LOCAL;
    ASSERT_EQ(piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj), 0);
    c_ = imgFindCtrl(0);
    ASSERT_NE(c_, nullptr);
    // Empty fixture tables, then the entries of the test.
    saved_ = psPaths();
    std::filesystem::create_directories(tmp_.file("root/dev/dsk"));
    std::ofstream(tmp_.file("fstab")).close();
    std::ofstream(tmp_.file("mounts")).close();
    psPaths().root = tmp_.file("root");
    psPaths().fstab = tmp_.file("fstab");
    psPaths().mounts = tmp_.file("mounts");
    psPaths().mdCf = tmp_.file("none/md.cf");
    psPaths().mdCfOld = tmp_.file("none/md.cf.old");
    c_->devTables = new fsDevObj;
    ASSERT_EQ(c_->devTables->BuildfsDevTab(), 0);
    ASSERT_EQ(c_->devTables->BuildlvOnlyTab(), 0);
  }
  void TearDown() override {
    psPaths() = saved_;
    if (c_ != nullptr) imgReleaseCtrl(c_, 0);
    delete piImgglobalObjP;
    piImgglobalObjP = nullptr;
  }
  std::string volume(const std::string& name, off_t size) {
    std::string p = tmp_.file(name);
    std::ofstream(p).close();
    EXPECT_EQ(truncate(p.c_str(), size), 0);
    return p;
  }
  void addFs(const std::string& dev, const char* mountPoint) {
    fsDevEntry e{};
    std::snprintf(e.devName, sizeof e.devName, "%s", dev.c_str());
    std::snprintf(e.fsName, sizeof e.fsName, "%s", mountPoint);
    e.fsType = -1;
    ASSERT_GE(c_->devTables->AccessfsDevTab()->InsertItem(&e, sizeof e, copyFsEntry), 0);
  }
  void addLv(const char* dev) {
    lvOnlyEntry e{};
    std::snprintf(e.devName, sizeof e.devName, "%s", dev);
    ASSERT_GE(c_->devTables->AccesslvOnlyTab()->InsertItem(&e, sizeof e, copyLvEntry), 0);
  }
  static uint64_t size(const piImgGetQueryRespOut& r) {
    return (static_cast<uint64_t>(r.volumeSizeHi) << 32) | r.volumeSizeLo;
  }

  TestTempDir tmp_{"imglocalq"};
  psVolumePaths saved_;
  CtrlObject* c_ = nullptr;
};

TEST_F(ImgLocalQuery, FileSystemsOnceEachThenEndOfDataThenAgain) {
  addFs(volume("a", 4096), "/mnt/a");
  addFs(volume("b", 3 * 512), "/mnt/b");
  struct Step {
    int16_t rc;
    const char* fsName;
    uint64_t size;
  };
  const Step steps[] = {{IMG_RC_MORE, "/mnt/a", 4096},
                        {IMG_RC_MORE, "/mnt/b", 1536},
                        {IMG_RC_END_OF_DATA, "", 0},
                        {IMG_RC_MORE, "/mnt/a", 4096}};
  int n = 0;
  for (const Step& s : steps) {
    piImgGetQueryRespOut out{};
    out.reserved1 = 99;
    ASSERT_EQ(psGetLocalFS(IMG_QUERY_LOCAL, c_, &out), s.rc) << "step " << n;
    EXPECT_STREQ(out.fsName, s.fsName) << "step " << n;
    EXPECT_EQ(size(out), s.size) << "step " << n;
    EXPECT_EQ(out.reserved1, s.rc == IMG_RC_MORE ? 0u : 99u) << "step " << n;
    ++n;
  }
}

TEST_F(ImgLocalQuery, LogicalVolumesOnceEachThenQueryDone) {
  // Volumes the file-system table does not know have no attributes: size 0.
  for (const char* d : {"/dev/lv1", "/dev/lv2", "/dev/lv3"}) addLv(d);
  for (int round = 0; round < 2; ++round) {
    for (const char* d : {"/dev/lv1", "/dev/lv2", "/dev/lv3"}) {
      piImgGetQueryRespOut out{};
      ASSERT_EQ(psGetLocalLV(IMG_QUERY_LOCAL, c_, &out), IMG_RC_MORE) << d;
      EXPECT_STREQ(out.fsName, d);
      EXPECT_EQ(size(out), 0u) << d;
    }
    piImgGetQueryRespOut out{};
    EXPECT_EQ(psGetLocalLV(IMG_QUERY_LOCAL, c_, &out), IMG_RC_QUERY_DONE) << "round " << round;
    EXPECT_EQ(c_->localCursor, -1);
  }
}

TEST_F(ImgLocalQuery, WithoutTablesBothWalksEndAtOnce) {
  delete c_->devTables;
  c_->devTables = nullptr;
  piImgGetQueryRespOut out{};
  EXPECT_EQ(psGetLocalFS(IMG_QUERY_LOCAL, c_, &out), IMG_RC_END_OF_DATA);
  EXPECT_EQ(psGetLocalLV(IMG_QUERY_LOCAL, c_, &out), IMG_RC_QUERY_DONE);
}

// Every allocation of the first local query that fails gives 4169; with each one
// served the tables are built.
TEST_F(ImgLocalQuery, TheFirstQueryWithoutMemoryAnswers4169) {
  int failed = 0;
  for (int at = 1;; ++at) {
    delete c_->devTables;
    c_->devTables = nullptr;
    failNothrowAt = at;
    const int16_t rc = psPrepQLocal(c_);
    const bool reached = failNothrowAt == 0;
    failNothrowAt = 0;
    if (!reached) {
      EXPECT_EQ(rc, 0) << "with every allocation served";
      break;
    }
    EXPECT_EQ(rc, IMG_RC_NO_MEMORY) << "allocation " << at << " failed";
    ++failed;
    ASSERT_LT(at, 50);
  }
  EXPECT_GE(failed, 3) << "the object and both tables";
}

// A first query whose tables were allocated but not built answers the build's code: an
// unreadable mount table is no memory failure.
TEST_F(ImgLocalQuery, AnUnreadableMountTableIsNoMemoryFailure) {
  delete c_->devTables;
  c_->devTables = nullptr;
  psPaths().mounts = tmp_.file("none/mounts");
  EXPECT_EQ(psPrepQLocal(c_), IMG_RC_SYSCALL);
  ASSERT_NE(c_->devTables, nullptr);
  EXPECT_NE(c_->devTables->AccessfsDevTab(), nullptr);
  EXPECT_EQ(c_->devTables->AccesslvOnlyTab(), nullptr);
}

// The device-table object on its own: what it answers and what it leaves behind.
TEST_F(ImgLocalQuery, TheDeviceTableObjectAnswersWhatItCouldBuild) {
  struct Case {
    const char* what;
    int failAt;         // the allocation that fails, 0 none
    bool readableMounts;
    int16_t rc;
    bool object, fsTable, lvTable;
  };
  const Case cases[] = {
      {"every allocation served", 0, true, 0, true, true, true},
      {"no memory for the object", 1, true, IMG_RC_NO_MEMORY, false, false, false},
      {"an unreadable mount table", 0, false, IMG_RC_SYSCALL, true, true, false},
  };
  for (const Case& k : cases) {
    psPaths().mounts = k.readableMounts ? tmp_.file("mounts") : tmp_.file("none/mounts");
    fsDevObj* obj = reinterpret_cast<fsDevObj*>(&failNothrowAt);  // overwritten
    failNothrowAt = k.failAt;
    const int16_t rc = psBuildfsDevObj(&obj);
    failNothrowAt = 0;
    EXPECT_EQ(rc, k.rc) << k.what;
    ASSERT_EQ(obj != nullptr, k.object) << k.what;
    if (obj != nullptr) {
      EXPECT_EQ(obj->AccessfsDevTab() != nullptr, k.fsTable) << k.what;
      EXPECT_EQ(obj->AccesslvOnlyTab() != nullptr, k.lvTable) << k.what;
      delete obj;
    }
  }
}

// The disk query's items: in reverse order of the disk list; an item without memory frees
// the ones made before it and answers 4102.
// A server query the library refuses to begin stays the handle's query: a fetch then
// gets the library's own answer, not the plug-in's "no query begun" (4120).
TEST_F(ImgLocalQuery, ARefusedServerQueryStaysTheHandlesQuery) {
  CtrlSource s;
  std::memset(&s, 0, sizeof s);
  psInitFileHandle(&s.volHandle);
  s.queryType = IMG_NO_QUERY;
  ASSERT_EQ(piImgglobalObjP->AccessctrlObj()->InsertItem(&s, sizeof(CtrlObject), AddCtrlObj), 1);
  // In a child of its own: the library keeps what it set itself up with.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    auto q = std::make_unique<piImgBeginQueryIn>();
    std::memset(q.get(), 0, sizeof *q);
    q->structVersion = 3;
    q->handle = 1;
    q->queryType = 1;
    q->objKind = 6;
    std::snprintf(q->fsName, sizeof q->fsName, "%s", "/export");
    piImgBeginQueryOut bo{};
    const int16_t begun = piImgBeginQuery(q.get(), &bo);
    piImgHandleIn_t r{1, 1};
    auto resp = std::make_unique<piImgGetQueryRespOut>();
    const int16_t got = piImgGetQueryResp(&r, resp.get());
    _exit(begun == 0 ? 1 : got == IMG_RC_QRESP_BEFORE_BEGIN ? 2 : 0);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the library began the query, 2: the fetch got 4120";
  imgReleaseCtrl(imgFindCtrl(1), 1);
}

TEST(ImgDiskItems, ReverseOrderAndNothingLeftWithoutMemory) {
  DmDiskList disks[3] = {};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(disks[i].disk.name, sizeof disks[i].disk.name, "disk%d", i);
    std::snprintf(disks[i].disk.description, sizeof disks[i].disk.description, "the disk %d", i);
    disks[i].disk.value = 10 + i;
    disks[i].next = i < 2 ? &disks[i + 1] : nullptr;
  }
  piImgDiskItem* head = nullptr;
  ASSERT_EQ(imgMakeDiskItems(disks, &head), 0);
  std::string order;
  for (piImgDiskItem* d = head; d != nullptr; d = d->next)
    order += std::string(d->name) + "/" + d->description + "/" + std::to_string(d->value) + " ";
  EXPECT_EQ(order, "disk2/the disk 2/12 disk1/the disk 1/11 disk0/the disk 0/10 ");
  imgFreeDiskItems(head);
  for (int at = 1; at <= 3; ++at) {
    head = reinterpret_cast<piImgDiskItem*>(&disks[0]);  // overwritten on every path
    failNothrowAt = at;
    EXPECT_EQ(imgMakeDiskItems(disks, &head), IMG_RC_DM_NOT_SUPPORTED) << "item " << at;
    failNothrowAt = 0;
    EXPECT_EQ(head, nullptr) << "item " << at;
  }
  // Leaks of the items made before the failure would fail the run under the leak checker.
}

}  // namespace
