// The list blobs and action data of the client-to-client verbs, byte for byte, and
// their readers at and past every bound.
#include "common/cu/icblobs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/cu/snaplist.h"
#include "common/mem/zormem.h"
#include "common/ut/base/byteorder.h"
#include "common/ut/llist.h"
#include "tests/common/test_trace_file.h"

namespace icblobs_test {

using Bytes = std::vector<unsigned char>;

Bytes vchar(const std::string& s) {
  Bytes b = {static_cast<unsigned char>((s.size() * 2) >> 8), static_cast<unsigned char>(s.size() * 2)};
  for (char c : s) {
    b.push_back(0);
    b.push_back(static_cast<unsigned char>(c));
  }
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
Bytes be8(uint64_t v) {
  Bytes b(8);
  SetEight(b.data(), v);
  return b;
}

template <class F>
int raised(F f) {
  try {
    f();
  } catch (int rc) {
    return rc;
  }
  return 0;
}

struct List {
  LinkedList_t* l = new_LinkedList(StandardFreeDestructor, 0);
  ~List() { delete_LinkedList(l); }
  uint32_t n() const { return l->llGetNumItems(l); }
  template <class T>
  T* at(uint32_t i) const {
    return static_cast<T*>(l->llGetData(l, l->llGetItemAt(l, i)));
  }
  template <class T>
  void add(const T& item) {
    auto* p = static_cast<T*>(ZORCALLOC(1, sizeof(T)));
    memcpy(p, &item, sizeof(T));
    l->llInsertAtBottom(l, p);
  }
  void addText(const char* s) {
    auto* p = static_cast<char*>(ZORCALLOC(1, IC_LUN_ITEM));
    strcpy(p, s);
    l->llInsertAtBottom(l, p);
  }
};

TEST(IcBlobs, VCharAtItsBounds) {
  std::vector<char> out(8193);
  Bytes max = {0x40, 0x00};
  max.resize(2 + 16384, 0);
  for (size_t i = 2; i < max.size(); i += 2) max[i + 1] = 'a';
  EXPECT_EQ(raised([&] { EXPECT_EQ(iccuUnpackVChar(max.data(), max.size(), out.data(), 8193), 16386u); }), 0);
  Bytes over = {0x40, 0x02};
  over.resize(2 + 16386, 0);
  EXPECT_EQ(raised([&] { iccuUnpackVChar(over.data(), over.size(), out.data(), 8193); }), 113);
  Bytes past = {0, 4, 0, 'a'};
  EXPECT_EQ(raised([&] { iccuUnpackVChar(past.data(), past.size(), out.data(), 8); }), 113) << "beyond the blob";
  Bytes one = vchar("ab");
  EXPECT_EQ(raised([&] { iccuUnpackVChar(one.data(), one.size(), out.data(), 2); }), 136) << "no room for the end";

  unsigned char mem[3];
  Bytes three = {0, 3, 1, 2, 3};
  EXPECT_EQ(raised([&] { EXPECT_EQ(iccuVChar2Mem(three.data(), three.size(), mem, 3), 5u); }), 0);
  EXPECT_EQ(raised([&] { iccuVChar2Mem(three.data(), three.size(), mem, 2); }), 113) << "one byte past capacity";

  uint32_t n = 0;
  iccuPackVChar(nullptr, &n, "abc");
  EXPECT_EQ(n, 8u);
  unsigned char buf[8];
  iccuPackVChar(buf, &n, "abc");
  EXPECT_EQ(Bytes(buf, buf + 8), vchar("abc"));
}

// The text's two-byte units are read high byte first, each as one character.
TEST(IcBlobs, VCharTextUnitsAreHighByteFirst) {
  char out[8] = {};
  const Bytes hi = {0, 4, 0, 'h', 0, 'i', 0x7F};
  EXPECT_EQ(raised([&] { EXPECT_EQ(iccuUnpackVChar(hi.data(), hi.size(), out, sizeof out), 6u); }), 0);
  EXPECT_STREQ(out, "hi");
}

TEST(IcBlobs, EmptyListsPackToTheirHeads) {
  List l;
  unsigned char blob[16];
  struct Row {
    const char* name;
    void (*pack)(unsigned char*, uint32_t*, uint32_t*, LinkedList_t*);
    Bytes want;
  };
  const Row rows[] = {{"file spaces", iccuPackAppFsList, {0, 1}},
                      {"changed volumes", iccuPackChgedVolList, {0, 1}},
                      {"log paths", iccuPackDbLogPathList, {0, 1}},
                      {"partitions", iccuPackAppData, {0, 1, 0, 0, 0, 0}},
                      {"LUN names", iccuPackSourceLunList, {}}};
  for (const Row& r : rows) {
    uint32_t len = sizeof blob, idx = 0;
    r.pack(blob, &len, &idx, l.l);
    EXPECT_EQ(Bytes(blob, blob + len), r.want) << r.name;
    EXPECT_EQ(idx, 0u) << r.name;
  }
}

TEST(IcBlobs, AFullBlobStopsBeforeTheEntryAndTheNextBeginsWithIt) {
  List l;
  l.add(icAppFsEntry_t{5, "/a"});
  l.add(icAppFsEntry_t{6, "/bb"});
  unsigned char blob[64];
  // Version 2 + (8 + 6) = 16: the second entry (8 + 8) does not fit 20 bytes.
  uint32_t len = 20, idx = 0;
  iccuPackAppFsList(blob, &len, &idx, l.l);
  EXPECT_EQ(Bytes(blob, blob + len), cat({{0, 1}, be8(5), vchar("/a")}));
  EXPECT_EQ(idx, 1u);
  len = sizeof blob;
  iccuPackAppFsList(blob, &len, &idx, l.l);
  EXPECT_EQ(Bytes(blob, blob + len), cat({{0, 1}, be8(6), vchar("/bb")}));
  EXPECT_EQ(idx, 2u);
  List got;
  EXPECT_EQ(iccuUnpackAppFsList(blob, len, 1, got.l), 0);
  ASSERT_EQ(got.n(), 1u);
  EXPECT_EQ(got.at<icAppFsEntry_t>(0)->size, 6u);
  EXPECT_STREQ(got.at<icAppFsEntry_t>(0)->name, "/bb");
  // An entry larger than the whole capacity is never packed.
  uint32_t small = 10, first = 0;
  iccuPackAppFsList(blob, &small, &first, l.l);
  EXPECT_EQ(small, 2u);
  EXPECT_EQ(first, 0u);
}

TEST(IcBlobs, ChangedVolumesKeepAMarginOfEight) {
  List l;
  icChgVolEntry_t e{};
  strcpy(e.vgName, "vg");
  strcpy(e.volName, "lv");
  l.add(e);
  unsigned char blob[64];
  uint32_t len = 2 + 12 + 7, idx = 0;
  iccuPackChgedVolList(blob, &len, &idx, l.l);
  EXPECT_EQ(idx, 0u) << "12 bytes and the margin do not fit 19";
  len = 2 + 12 + 8;
  iccuPackChgedVolList(blob, &len, &idx, l.l);
  EXPECT_EQ(Bytes(blob, blob + len), cat({{0, 1}, vchar("vg"), vchar("lv")}));
  List got;
  EXPECT_EQ(iccuUnPackChgedVolList(blob, len, 1, got.l), 0);
  EXPECT_STREQ(got.at<icChgVolEntry_t>(0)->volName, "lv");
}

TEST(IcBlobs, ReadersRefuseCountsAndVersionsTheBlobCannotHold) {
  const Bytes fs = cat({{0, 1}, be8(1), vchar("/a")});
  struct Row {
    const char* name;
    int (*read)(const Bytes&, LinkedList_t*);
    Bytes blob;
    int code;
    uint32_t items;
  };
  const Row rows[] = {
      {"file spaces as announced", [](const Bytes& b, LinkedList_t* l) { return iccuUnpackAppFsList(b.data(), b.size(), 1, l); },
       fs, 0, 1},
      {"file spaces: a count beyond the blob",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnpackAppFsList(b.data(), b.size(), 2, l); }, fs, 113, 0},
      {"file spaces: a huge count",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnpackAppFsList(b.data(), b.size(), 0xFFFFFFFF, l); }, fs, 113,
       0},
      {"file spaces: another version",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnpackAppFsList(b.data(), b.size(), 1, l); },
       cat({{0, 2}, be8(1), vchar("/a")}), 113, 0},
      {"changed volumes: a VChar of 16,386",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnPackChgedVolList(b.data(), b.size(), 1, l); },
       {0, 1, 0x40, 0x02, 0, 0}, 113, 0},
      {"changed volumes: the volume name cut by the blob's end",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnPackChgedVolList(b.data(), b.size(), 1, l); },
       cat({{0, 1}, vchar("vg"), {0, 9, 'l'}}), 113, 0},
      {"LUN names: an empty blob", [](const Bytes& b, LinkedList_t* l) { return iccuUnPackSourceLunList(b.data(), 0, l); },
       {}, 0, 0},
      {"LUN names: two", [](const Bytes& b, LinkedList_t* l) { return iccuUnPackSourceLunList(b.data(), b.size(), l); },
       cat({vchar("L1"), vchar("L2")}), 0, 2},
      {"LUN names: a name cut by the blob's end",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnPackSourceLunList(b.data(), b.size(), l); },
       {0, 4, 0, 'L'}, 113, 0},
      {"partitions", [](const Bytes& b, LinkedList_t* l) { return iccuUnpackAppData(b.data(), b.size(), l); },
       {0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 9}, 0, 2},
      {"partitions: a count beyond the blob",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnpackAppData(b.data(), b.size(), l); },
       {0, 1, 0, 0, 0, 3, 0, 0, 0, 7}, 113, 0},
      {"log paths: a count beyond the blob",
       [](const Bytes& b, LinkedList_t* l) { return iccuUnpackDbLogPathList(b.data(), b.size(), 1, l); }, {0, 1, 0, 0},
       113, 0},
  };
  for (const Row& r : rows) {
    List l;
    EXPECT_EQ(r.read(r.blob, l.l), r.code) << r.name;
    EXPECT_EQ(l.n(), r.items) << r.name;
  }
}

TEST(IcBlobs, PartitionsAndLogPathsRoundTrip) {
  List parts;
  parts.add(uint32_t{7});
  parts.add(uint32_t{9});
  unsigned char blob[4096];
  uint32_t len = sizeof blob, idx = 0;
  iccuPackAppData(blob, &len, &idx, parts.l);
  EXPECT_EQ(Bytes(blob, blob + len), (Bytes{0, 1, 0, 0, 0, 2, 0, 0, 0, 7, 0, 0, 0, 9}));
  List logs;
  icDbLogPath_t p{};
  p.isOverlap = 1;
  strcpy(p.path, "/db/log");
  logs.add(p);
  len = sizeof blob;
  idx = 0;
  iccuPackDbLogPathList(blob, &len, &idx, logs.l);
  ASSERT_EQ(len, 2u + IC_DBLOG_ITEM);
  EXPECT_EQ(memcmp(blob + 2, &p, IC_DBLOG_ITEM), 0) << "the record as it is in memory";
  List got;
  EXPECT_EQ(iccuUnpackDbLogPathList(blob, len, 1, got.l), 0);
  EXPECT_STREQ(got.at<icDbLogPath_t>(0)->path, "/db/log");
}

// Each list names the entry that did not fit, with its capacity and the bytes used.
TEST(IcBlobs, AFullBlobTracesTheListsOwnLine) {
  TestTraceFile trace("VERBINFO");
  ASSERT_TRUE(trace.ok());
  List fs, vols, luns, parts, logs;
  fs.add(icAppFsEntry_t{5, "/a"});
  icChgVolEntry_t v{};
  strcpy(v.vgName, "vg");
  strcpy(v.volName, "lv");
  vols.add(v);
  luns.addText("lun1");
  parts.add(uint32_t{7});
  logs.add(icDbLogPath_t{});
  using Packer = void (*)(unsigned char*, uint32_t*, uint32_t*, LinkedList_t*);
  const struct {
    Packer pack;
    LinkedList_t* list;
    uint32_t capacity;
    const char* line;
  } rows[] = {
      {iccuPackAppFsList, fs.l, 10, "iccuPackAppFsList(): Data buffer is full \ndLen=<10>, listLen=<2>, fsLen=<6> \n"},
      {iccuPackChgedVolList, vols.l, 19,
       "iccuPackChgedVolList(): Data buffer is full \ndLen=<19>, listLen=<2>, vgLen=<6> volLen=<6> \n"},
      {iccuPackSourceLunList, luns.l, 5,
       "iccuPackSourceLunList(): Data buffer is full \ndLen=<5>, dataLen=<0>, sourceLunLen=<10> \n"},
      {iccuPackAppData, parts.l, 8, "iccuPackAppData(): Data buffer is full \ndLen=<8>, listLen=<6> \n"},
      {iccuPackDbLogPathList, logs.l, 100,
       "iccuPackDbLogPathList(): Data buffer is full \ndLen=<100>, listLen=<2>, structLen=<1032> \n"},
  };
  unsigned char blob[128];
  for (const auto& r : rows) {
    uint32_t len = r.capacity, idx = 0;
    r.pack(blob, &len, &idx, r.list);
    EXPECT_EQ(idx, 0u) << r.line;
    EXPECT_NE(trace.text().find(r.line), std::string::npos) << r.line;
  }
}

TEST(IcBlobs, HardwareDataCarriesItsSecretsAsGiven) {
  unsigned char blob[512];
  uint32_t len = sizeof blob;
  iccuPackInitHWData(blob, &len, 3, nullptr, 0, nullptr, 0, "s1", "", "", "", "1500", 60, 4);
  EXPECT_EQ(Bytes(blob, blob + len), cat({{0, 1, 0, 3, 0, 0, 0, 0}, vchar("s1"), vchar(""), vchar(""), vchar(""),
                                          vchar("1500"), {0, 0, 0, 60, 0, 0, 0, 4}}));
  EXPECT_EQ(len, 16u + 6 + 2 + 2 + 2 + 10) << "16, the two secrets and the five VChars";
  unsigned char user[IC_HW_CRED], pw[IC_HW_CRED];
  uint32_t uLen = 99, pLen = 99, to = 0, rate = 0;
  uint16_t hw = 0;
  char t[5][IC_HW_TEXT];
  EXPECT_EQ(iccuUnpackInitHWData(blob, len, &hw, user, &uLen, pw, &pLen, t[0], t[1], t[2], t[3], t[4], &to, &rate), 0);
  EXPECT_EQ(uLen, 0u);
  EXPECT_EQ(pLen, 0u);
  EXPECT_STREQ(t[4], "1500");
  EXPECT_EQ(rate, 4u);
  const unsigned char sealed[] = {9, 8, 7};
  len = sizeof blob;
  iccuPackInitHWData(blob, &len, 3, sealed, 3, sealed, 2, "s1", "s2", "h", "j", "1", 1, 2);
  EXPECT_EQ(iccuUnpackInitHWData(blob, len, &hw, user, &uLen, pw, &pLen, t[0], t[1], t[2], t[3], t[4], &to, &rate), 0);
  EXPECT_EQ(uLen, 3u);
  EXPECT_EQ(pLen, 2u);
  EXPECT_EQ(memcmp(pw, sealed, 2), 0);
  EXPECT_EQ(iccuUnpackInitHWData(blob, len - 1, &hw, user, &uLen, pw, &pLen, t[0], t[1], t[2], t[3], t[4], &to, &rate),
            113)
      << "a blob cut before its last number";
  blob[1] = 2;
  EXPECT_EQ(iccuUnpackInitHWData(blob, len, &hw, user, &uLen, pw, &pLen, t[0], t[1], t[2], t[3], t[4], &to, &rate), 113);
}

TEST(IcBlobs, SnapshotDataRoundTripsAndResumesAtItsCursor) {
  uint8_t prov = 0;
  uint32_t type = 0;
  kvtSnapVolumeList_t* chain = reinterpret_cast<kvtSnapVolumeList_t*>(1);
  const unsigned char seven[] = {0, 1, 4, 0, 0, 0, 2};
  EXPECT_EQ(iccuUnpackInitSnapshotData(seven, 7, &prov, &type, &chain), 0);
  EXPECT_EQ(chain, nullptr);
  EXPECT_EQ(prov, 4);
  EXPECT_EQ(type, 2u);

  kvtSnapVolumeList_t a{}, b{};
  char s1[] = "src1", t1[] = "tgt1", s2[] = "src2", t2[] = "tgt2", ser[] = "SER";
  a.sourceName = s1;
  a.targetName = t1;
  a.sourceName2 = ser;
  a.value1 = 5;
  a.next = &b;
  b.sourceName = s2;
  b.targetName = t2;
  b.value2 = 6;
  unsigned char blob[256];
  const uint32_t one = 7 + 16 + 10 + 10 + 8 + 2;
  uint32_t len = one + 5;
  kvtSnapVolumeList_t* cursor = &a;
  iccuPackInitSnapshotData(blob, &len, 1, 3, &cursor);
  EXPECT_EQ(len, one);
  EXPECT_EQ(cursor, &b) << "the second record waits for the next blob";
  EXPECT_EQ(Bytes(blob, blob + len), cat({{0, 1, 1, 0, 0, 0, 3}, vchar("src1"), be8(5), vchar("tgt1"), be8(0),
                                          vchar("SER"), vchar("")}));
  len = sizeof blob;
  cursor = &a;
  iccuPackInitSnapshotData(blob, &len, 1, 3, &cursor);
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(iccuUnpackInitSnapshotData(blob, len, &prov, &type, &chain), 0);
  ASSERT_NE(chain, nullptr);
  ASSERT_NE(chain->next, nullptr);
  EXPECT_STREQ(chain->next->targetName, "tgt2");
  EXPECT_EQ(chain->next->value2, 6u);
  ASSERT_NE(chain->targetName2, nullptr) << "an empty text comes back as an empty string";
  EXPECT_STREQ(chain->targetName2, "");
  ASSERT_NE(chain->next->sourceName2, nullptr);
  EXPECT_STREQ(chain->next->sourceName2, "");
  freeSnapList(chain, 1);
  EXPECT_EQ(iccuUnpackInitSnapshotData(blob, len - 3, &prov, &type, &chain), 113) << "a cut record";
  EXPECT_EQ(chain, nullptr) << "a partly built chain is freed";
}

TEST(IcBlobs, SnapshotHandlesAreSixBytes) {
  unsigned char blob[8];
  uint32_t len = sizeof blob, h = 0;
  iccuPackStopSnapshotData(blob, &len, 0x01020304);
  EXPECT_EQ(Bytes(blob, blob + len), (Bytes{0, 1, 1, 2, 3, 4}));
  EXPECT_EQ(iccuUnpackStopSnapshotData(blob, len, &h), 0);
  EXPECT_EQ(h, 0x01020304u);
  blob[1] = 0;
  EXPECT_EQ(iccuUnpackStartSnapshotData(blob, len, &h), 113);
  EXPECT_EQ(iccuUnpackCancelSnapshotData(blob, 3, &h), 113);
}

}  // namespace icblobs_test
