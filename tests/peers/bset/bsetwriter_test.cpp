// The backup-set volume writer and the dumper's reader: framed data byte for byte, the
// tables of contents and their indexes, cut points, tape labels, the faults, refusals, and
// the two tools against the manifest.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "peers/bset/bsetfile.h"
#include "peers/bset/bsetlayout.h"
#include "peers/bset/bsetwalk.h"
#include "peers/bset/bsetwriter.h"
#include "peers/ztape/zteimage.h"
#include "tests/common/test_files.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Gives two lowercase digits per byte, high half first, so the byte 0xa5 becomes "a5". Expected
// strings must therefore be written in lowercase.
std::string ToHex(const Bytes& b) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += d[c >> 4];
    s += d[c & 15];
  }
  return s;
}
// Reads four bytes, most significant first: 00 00 08 a5 gives 0x8a5. The bytes are widened before
// the shift, so a top byte of 0x80 or more does not run into a sign bit. Nothing checks the range,
// so off + 3 must lie inside b.
uint32_t Be32(const Bytes& b, size_t off) {
  return uint32_t(b[off]) << 24 | uint32_t(b[off + 1]) << 16 | uint32_t(b[off + 2]) << 8 | b[off + 3];
}

// Captures standard output only; a command whose error text matters has to redirect it itself. The
// code in rc is the command's exit status, or -1 when it did not exit normally, for example when a
// signal ended it.
std::string Shell(const std::string& cmd, int* rc = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  char buf[4096];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // The pipe is closed only after it has been read to its end, so a command with much output is
  // not cut off, and pclose then yields its status.
  int st = p ? pclose(p) : -1;
  if (rc) *rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

// Six objects, the file space and the directory included. The two large files lie at 32,717 bytes
// and one above, so with 21 bytes of framing both spill into a second frame of 32,717.
const char* kLayout =
    "set node=NODE1 name=SET1 descr=\"a test set\"\n"
    "fs name=/home type=EXT4\n"
    "dir fs=/home hl=/u ll=/d\n"
    "file fs=/home hl=/u/d ll=/empty size=0\n"
    "file fs=/home hl=/u/d ll=/one size=1 seed=9\n"
    "file fs=/home hl=/u/d ll=/frame size=32717\n"
    "file fs=/home hl=/u/d ll=/frame1 size=32718\n";

// Write comes first in a test: it sets files_, dev_ and err_, and Streams, Stream and WalkAll then
// read back whatever the latest Write listed. A test that writes more than once needs a new prefix
// each time, because existing files are refused.
class Writer : public ::testing::Test {
 protected:
  // Writes the layout with the options into the test folder; returns the writer's code.
  int Write(const std::string& layout, const std::vector<std::string>& opts, const std::string& prefix = "P") {
    bset::Options o;
    std::string err;
    for (const std::string& kv : opts) {
      // Only the first equals sign splits the option, so "fault=badmagic=3" becomes the key
      // "fault" with the value "badmagic=3".
      size_t eq = kv.find('=');
      EXPECT_EQ(bset::SetOption(kv.substr(0, eq), kv.substr(eq + 1), &o, &err), 0) << kv << ": " << err;
    }
    // Kept for Streams, which has to tell VolumeStream whether the files are tape images.
    dev_ = o.dev;
    std::vector<bset::SetData> sets;
    EXPECT_EQ(bset::ParseLayout(layout, nullptr, &sets, &err), 0) << err;
    // Cleared before the run so that names from an earlier Write cannot be read back as if this
    // one had made them.
    files_.clear();
    int rc = bset::WriteSets(sets, o, dir_.path(), prefix, nullptr, &files_, &err_);
    return rc;
  }
  // The streams of the volumes written.
  std::vector<Bytes> Streams() {
    std::vector<Bytes> out;
    for (const std::string& f : files_) {
      // The writer lists its manifest among the files; it holds no stream bytes and would spoil
      // the walk.
      if (f.find(".manifest") != std::string::npos) continue;
      Bytes file, s;
      std::string why;
      EXPECT_TRUE(bset::ReadWholeFile(dir_.path() + "/" + f, &file));
      EXPECT_EQ(bset::VolumeStream(file, dev_ == bset::Dev::Tape, &s, &why), 0) << why;
      out.push_back(s);
    }
    return out;
  }
  // Hands back the walker's code instead of asserting on it, since the fault tests expect some
  // streams to be refused.
  int WalkAll(std::vector<bset::WalkRecord>* recs, std::vector<bset::WalkObject>* objs, std::string* why) {
    return bset::Walk(Streams(), recs, objs, true, why);
  }
  // Joins the volumes in order. Record offsets count from the start of the first volume, so they
  // index this joined buffer directly, even for a record that crosses a volume's end.
  Bytes Stream() {
    Bytes all;
    for (const Bytes& s : Streams()) all.insert(all.end(), s.begin(), s.end());
    return all;
  }
  std::string Manifest(const std::string& prefix = "P") {
    std::ifstream in(dir_.path() + "/" + prefix + ".manifest");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // GoogleTest builds a new fixture for each test, so the prefix "P" can be used again in another
  // test without meeting old files.
  TestTempDir dir_{"bset-test"};
  std::vector<std::string> files_;
  std::string err_;
  bset::Dev dev_ = bset::Dev::File;
};

// Copies the bytes from off up to, but not including, off + len. The range must lie inside b,
// which is why the callers first assert the walk's success or the number of records.
Bytes Sub(const Bytes& b, uint64_t off, uint64_t len) { return Bytes(b.begin() + static_cast<long>(off), b.begin() + static_cast<long>(off + len)); }

TEST_F(Writer, FramedDataAndItsEndByteForByte) {
  ASSERT_EQ(Write("set node=N name=S\nfs name=/f type=T\nfile fs=/f hl=/ ll=a size=5 seed=3\n", {}), 0) << err_;
  std::vector<bset::WalkRecord> recs;
  std::vector<bset::WalkObject> objs;
  std::string why;
  ASSERT_EQ(WalkAll(&recs, &objs, &why), 0) << why;
  Bytes s = Stream();
  unsigned char data[5];
  // The same seed as in the layout line, from position 0, gives the five content bytes without
  // spelling them out in the test.
  bset::SeededBytes(3, 0, data, 5);
  // An ASSERT leaves the test at once, so the indexing of recs below cannot run past a walk that
  // came out short.
  ASSERT_GE(recs.size(), 5u);
  ASSERT_EQ(recs[3].code, 0x200u);
  // The length field 0x4d is 77: 51 bytes of record fields, 21 of data header and stream framing,
  // and 5 of content.
  EXPECT_EQ(ToHex(Sub(s, recs[3].offset, recs[3].length)),
            "000008a5" "00000200" "0000004d" "01" "0000" "00000001" "00000000" "00000000" "00000002" "00000000"
            "00000000" + std::string(24, '0') + "80" "05" "00" "00" "29" "00" "00000000" "00" "05" "02" "00000000"
                "00000005" + ToHex(Bytes(data, data + 5)))
      << "version 1, seqNo 1, crc 0, the object's id 2, blockPos 0, offsetPos 0, from 51 the data header (version 5, "
         "plain, build 0x29), the stream's version 5, one file-data block of 5 bytes and its bytes";
  ASSERT_EQ(recs[4].code, 0x300u);
  // The byte count 0x1a is 26, the 21 bytes of framing plus 5 of content: it counts what the
  // frames carried, not the file's size. The record itself is 0x34, or 52, bytes long.
  EXPECT_EQ(ToHex(Sub(s, recs[4].offset, recs[4].length)),
            "000008a5" "00000300" "00000034" "01" "0000" "00000002" "00000000" "00" "00000000" "00000002" "00000000"
            "0000001a" + std::string(24, '0'))
      << "seqNo 2, reason 0, the id, the object's stream bytes";
}

// A directory and an empty file have no frames: their end says "no more data" (5), as the
// server's restore ends such an object, so that a restore makes them.
TEST_F(Writer, AnObjectWithoutDataEndsWithNoMoreData) {
  ASSERT_EQ(Write("set node=N name=S\nfs name=/f type=T\ndir fs=/f hl=/ ll=d\nfile fs=/f hl=/d ll=/e size=0\n", {}),
            0)
      << err_;
  std::vector<bset::WalkRecord> recs;
  std::vector<bset::WalkObject> objs;
  std::string why;
  ASSERT_EQ(WalkAll(&recs, &objs, &why), 0) << why;
  Bytes s = Stream();
  ASSERT_GE(recs.size(), 6u);
  // Records 2 and 3 belong to the directory, 4 and 5 to the empty file: each header is followed
  // directly by its end, with no data record between.
  for (size_t at : {3u, 5u}) {
    ASSERT_EQ(recs[at - 1].code, 0x1000u) << at;
    ASSERT_EQ(recs[at].code, 0x300u) << at;
    // The slice skips three four-byte fields and runs through the reason byte. The sequence number
    // is 1 here because no frame came before the end; with one frame, as in the test above, it is
    // 2.
    const Bytes end = Sub(s, recs[at].offset, recs[at].length);
    EXPECT_EQ(ToHex(Sub(end, 12, 12)), "01" "0000" "00000001" "00000000" "05") << at << ": seqNo 1, reason 5";
  }
}

// Objects of 0, 1, 32,717 and 32,718 bytes (with 21 bytes of data header and stream framing
// before the content of each but the empty one) take 0, 1, 2 and 2 frames, and as many with
// frame=16384; the objects' bytes are their content.
TEST_F(Writer, FramesHoldAtMostTheFrameSize) {
  // For /frame the stream is 32,717 + 21 = 32,738 bytes: 32,717 and 21, or 16,384 and 16,354.
  // /frame1 has one byte more, so its last frame is 22 or 16,355. The leading 22 is /one, with 1 +
  // 21.
  for (auto [frame, want] : {std::pair<const char*, std::vector<uint64_t>>{"32717", {22, 32717, 21, 32717, 22}},
                             {"16384", {22, 16384, 16354, 16384, 16355}}}) {
    ASSERT_EQ(Write(kLayout, {std::string("frame=") + frame}, std::string("F") + frame), 0) << err_;
    std::vector<bset::WalkRecord> recs;
    std::vector<bset::WalkObject> objs;
    std::string why;
    ASSERT_EQ(WalkAll(&recs, &objs, &why), 0) << why;
    std::vector<uint64_t> frames;
    // A data record has 51 bytes before its share of the stream, so taking them off the record's
    // length leaves the frame's size.
    for (const auto& r : recs)
      if (r.code == 0x200) frames.push_back(r.length - 51);
    EXPECT_EQ(frames, want) << "frame=" << frame;
    std::map<std::string, uint64_t> bytes;
    for (const auto& o : objs) bytes[o.ll] = o.bytes;
    EXPECT_EQ(bytes["/empty"], 0u);
    EXPECT_EQ(bytes["/one"], 1u);
    EXPECT_EQ(bytes["/frame"], 32717u);
    EXPECT_EQ(bytes["/frame1"], 32718u);
  }
}

// The table of contents names each object's header by volume and stream offset; its index
// and the master index point at the first entry and at the volume list.
TEST_F(Writer, TablesOfContentsPointAtTheirRecords) {
  // Small volumes spread the objects out, so the volume numbers and offsets in the tables are
  // tested past the first volume too.
  ASSERT_EQ(Write(kLayout, {"volsize=20000"}), 0) << err_;
  std::vector<bset::WalkRecord> recs;
  std::vector<bset::WalkObject> objs;
  std::string why;
  ASSERT_EQ(WalkAll(&recs, &objs, &why), 0) << why;
  Bytes s = Stream();
  // The pointers lead into recs, which must not grow or be cleared while the map is in use.
  std::map<uint64_t, const bset::WalkRecord*> headers;  // by id
  // An object's id is stored as two big-endian halves, at 83 and 87 of its header record; the
  // table entry repeats it at 93 and 97, and that links the two.
  for (const auto& r : recs)
    if (r.code == 0x1000) headers[uint64_t{Be32(s, r.offset + 83)} << 32 | Be32(s, r.offset + 87)] = &r;
  uint64_t firstToc = 0, vol = 0;
  uint32_t ordinal = 0;
  for (const auto& r : recs) {
    if (r.code == 0x1200) {
      // Zero can stand for "none seen yet" because the stream starts with another record, so no
      // table entry lies at offset 0.
      if (!firstToc) firstToc = r.offset;
      uint64_t id = uint64_t{Be32(s, r.offset + 93)} << 32 | Be32(s, r.offset + 97);
      ASSERT_TRUE(headers.count(id)) << id;
      EXPECT_EQ(Be32(s, r.offset + 34), headers[id]->volume) << "volumeID of " << id;
      EXPECT_EQ(uint64_t{Be32(s, r.offset + 109)} << 32 | Be32(s, r.offset + 113), headers[id]->offset);
      // Entries are numbered from 1 without gaps, in stream order; the final value is checked
      // against the object count after the loop.
      EXPECT_EQ(Be32(s, r.offset + 105), ++ordinal);
    }
    if (r.code == 0x1300) {
      EXPECT_EQ(uint64_t{Be32(s, r.offset + 12)} << 32 | Be32(s, r.offset + 16), firstToc) << "from the set header at 0";
    }
    if (r.code == 0x1800) vol = r.offset;
    // Unlike the other index, this one holds a distance back from the end of the stream: with the
    // volume list at 68,000 in a stream of 70,000 bytes it would be 2,000. The 0x1800 record must
    // have been met first, since it sets vol.
    if (r.code == 0x1A00) {
      EXPECT_EQ(uint64_t{Be32(s, r.offset + 12)} << 32 | Be32(s, r.offset + 16), s.size() - vol);
    }
    if (r.code == 0x1900) {
      EXPECT_EQ(Be32(s, r.offset + 61), 1u) << "the set starts on volume 1";
      EXPECT_EQ(Be32(s, r.offset + 69), recs.back().volume) << "its TOC on the last";
      EXPECT_EQ(Be32(s, r.offset + 73), firstToc);
    }
  }
  EXPECT_EQ(ordinal, 6u) << "one entry per object, the file space included";
  EXPECT_NE(vol, 0u);
  // The volume list names every volume.
  std::string list;
  // Builds the names joined by commas, with none before the first, such as "P.001,P.002".
  for (size_t v = 1; v <= Streams().size(); v++) list += (v > 1 ? "," : "") + bset::VolumeName("P", bset::Dev::File, unsigned(v));
  // The search runs over the joined volumes, so a list that a volume's end cuts in two is still
  // found.
  EXPECT_NE(std::string(s.begin(), s.end()).find("FILE" + list), std::string::npos) << list;
}

// Cut points: the volumes hold exactly the stream bytes between them, records cross their
// ends, and the walk over all volumes is the manifest's list.
TEST_F(Writer, CutPointsMakeTheVolumes) {
  // Values of cut are stream offsets, not sizes: 100 and 65,600 give volumes of 100 and 65,500
  // bytes. The tape sizes count stream bytes as well, because Streams takes them out of the image
  // before they are measured.
  const struct {
    std::vector<std::string> opts;
    std::vector<uint64_t> sizes;  // of all volumes but the last
  } rows[] = {
      {{}, {}},
      {{"volsize=30000"}, {30000, 30000}},
      {{"cut=100,65600"}, {100, 65500}},
      {{"devclass=tape", "volsize=40000", "blocksize=4096"}, {40000}},
  };
  int n = 0;
  for (const auto& row : rows) {
    const std::string prefix = "V" + std::to_string(n++);
    ASSERT_EQ(Write(kLayout, row.opts, prefix), 0) << err_;
    std::vector<Bytes> vols = Streams();
    // The extra one is the last volume, which holds whatever remains and is not listed in the row.
    ASSERT_EQ(vols.size(), row.sizes.size() + 1) << prefix;
    for (size_t i = 0; i < row.sizes.size(); i++) EXPECT_EQ(vols[i].size(), row.sizes[i]) << prefix << " volume " << i + 1;
    std::vector<bset::WalkRecord> recs;
    std::vector<bset::WalkObject> objs;
    std::string why;
    ASSERT_EQ(bset::Walk(vols, &recs, &objs, false, &why), 0) << why;
    // The lines are rebuilt in the manifest's own format and searched for as one block, so a
    // missing, extra or reordered record between them makes the search fail.
    std::string lines;
    for (const auto& r : recs) {
      char l[96];
      snprintf(l, sizeof l, "record 0x%08X %llu %u %llu\n", r.code, (unsigned long long)r.offset, r.volume,
               (unsigned long long)r.length);
      lines += l;
    }
    EXPECT_NE(Manifest(prefix).find(lines), std::string::npos) << prefix;
    // This covers the manifest as well as the volumes, and the mask drops the file-type bits that
    // st_mode also carries.
    for (const std::string& f : files_) {
      struct stat st;
      ASSERT_EQ(stat((dir_.path() + "/" + f).c_str(), &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }
  }
}

// Tape volumes: the label groups of each labels= mode, the blocks and the trailer labels.
TEST_F(Writer, TapeLabelsAndBlocks) {
  const struct {
    const char* labels;
    std::vector<std::string> head;  // label ids before the first mark
  } rows[] = {{"full", {"VOL1", "HDR1", "HDR2"}}, {"uhl1", {"VOL1", "HDR1", "HDR2", "UHL1"}},
              {"vol1only", {"VOL1"}}, {"baduhl1", {"VOL1", "HDR1", "HDR2", "XXX1"}}, {"none", {}}};
  int n = 0;
  for (const auto& row : rows) {
    const std::string prefix = "T" + std::to_string(n++);
    ASSERT_EQ(Write(kLayout, {"devclass=tape", "blocksize=65536", "volsize=50000", std::string("labels=") + row.labels},
                    prefix),
              0)
        << err_;
    // Two volumes and the manifest, which is why the loop below stops at two.
    ASSERT_EQ(files_.size(), 3u);
    for (int v = 0; v < 2; v++) {
      Bytes img;
      ASSERT_TRUE(bset::ReadWholeFile(dir_.path() + "/" + files_[v], &img));
      std::vector<std::string> kinds;
      size_t pos = 0;
      // Turns the image into a list of entry kinds up to the end of data. Each ReadEntry call
      // gives the position of the next entry, which is taken over at the bottom of the loop.
      for (;;) {
        zte::Entry e;
        size_t next = 0;
        std::string why;
        ASSERT_EQ(zte::ReadEntry(img.data(), img.size(), pos, &e, &next, &why), 0) << why;
        if (e.kind == zte::Entry::EndOfData) break;
        if (e.kind == zte::Entry::Mark) {
          // An entry of 80 bytes is taken for a label and named by its first four EBCDIC
          // characters; other lengths count as data blocks.
          kinds.push_back("mark");
        } else if (e.length == 80) {
          kinds.push_back(zte::FromEbcdic(img.data() + e.dataOffset, 4));
        } else {
          kinds.push_back("data" + std::to_string(e.length));
        }
        pos = next;
      }
      std::vector<std::string> want = row.head;
      // Without labels there is no leading mark either, and the image begins with data.
      if (!want.empty()) want.push_back("mark");
      if (v == 0) {
        // The 50,000 bytes of the first volume are fewer than the block size of 65,536, so they
        // form one short block.
        want.push_back("data50000");
      } else {
        size_t last = Streams()[1].size();
        // The comparison is strict so that a remainder of exactly 65,536 bytes is expected as one
        // full block and not as a full one followed by an empty one.
        for (; last > 65536; last -= 65536) want.push_back("data65536");
        want.push_back("data" + std::to_string(last));
      }
      want.push_back("mark");
      // Trailer labels go with the header labels, so "vol1only" with its single label has none.
      // The first volume's say EOV because the set goes on; the last one's say EOF.
      if (!row.head.empty() && row.head.size() > 1) {
        want.push_back(v == 0 ? "EOV1" : "EOF1");
        want.push_back(v == 0 ? "EOV2" : "EOF2");
      }
      // One mark closes the trailer labels and one more ends the tape. In modes without trailers
      // the mark after the data is thus followed directly by these two.
      want.push_back("mark");
      want.push_back("mark");
      EXPECT_EQ(kinds, want) << row.labels << " volume " << v + 1;
      if (std::string(row.labels) == "full") {
        std::string head = Shell("head -c 240 " + dir_.path() + "/" + files_[v] + " | " + ICONV_BIN + " -f CP037 -t ASCII");
        EXPECT_NE(head.find("VOL1BS000" + std::to_string(v + 1)), std::string::npos) << head;
        EXPECT_NE(head.find("HDR1SET1             "), std::string::npos);
        EXPECT_NE(head.find("HDR2U65536"), std::string::npos) << "the block length";
      }
    }
  }
}

// Each fault of the writer and what a reader finds.
TEST_F(Writer, FaultsShowInTheStream) {
  const struct {
    const char* fault;
    bool walks;
    const char* why;  // part of the walker's reason when it stops
  } rows[] = {
      {"first=other", true, ""},   {"badmagic=3", false, "no verb"},     {"protocol=8", true, ""},
      {"version=1", true, ""},     {"unicode", true, ""},                {"longverb=2000000", false, "limits"},
      {"truncate", false, "ends inside"}, {"corrupt_volume=2", false, "no verb"}, {"toc=no", true, ""},
      {"badheader", true, ""},
  };
  int n = 0;
  for (const auto& row : rows) {
    const std::string prefix = "F" + std::to_string(n++);
    // The size of 40,000 makes a second volume, which corrupt_volume=2 needs.
    ASSERT_EQ(Write(kLayout, {std::string("fault=") + row.fault, "volsize=40000"}, prefix), 0) << row.fault << ": " << err_;
    std::vector<bset::WalkRecord> recs;
    std::vector<bset::WalkObject> objs;
    std::string why;
    EXPECT_EQ(WalkAll(&recs, &objs, &why), row.walks ? 0 : 1) << row.fault << ": " << why;
    if (!row.walks) {
      EXPECT_NE(why.find(row.why), std::string::npos) << row.fault << ": " << why;
    }
    Bytes s = Stream();
    // Adds the comparison's result, 0 or 1, for each record the walk returned; after a walk that
    // stopped early it covers only those before the stop.
    auto count = [&](uint32_t code) {
      size_t k = 0;
      for (const auto& r : recs) k += r.code == code;
      return k;
    };
    const std::string f = row.fault;
    if (f == "first=other") {  // NOLINT
      EXPECT_EQ(recs[0].code, 0x18u);
      EXPECT_EQ(recs[1].code, 0x1100u);
    } else if (f == "badmagic=3") {
      EXPECT_EQ(recs.size(), 2u) << "the walk stops at record 3";
    } else if (f == "protocol=8") {
      EXPECT_EQ(s[82], 8);
    } else if (f == "version=1") {
      EXPECT_EQ(s[12], 1);
      EXPECT_EQ(count(0x1800) + count(0x1900) + count(0x1A00), 0u);
    } else if (f == "unicode") {
      for (const auto& r : recs) {
        if (r.code == 0x1000) {
          EXPECT_EQ((s[r.offset + 118] << 8) | s[r.offset + 119], 0x7000);
        }
        // The two 16-bit values are a field's offset, counted from byte 170 of the record, and its
        // length; the last eight bytes of that field are compared. With an offset of 10 and a
        // length of 20 the field covers 180 to 199, and the slice starts at 192.
        if (r.code == 0x1200) {
          uint16_t o = static_cast<uint16_t>(s[r.offset + 26] << 8 | s[r.offset + 27]);
          uint16_t l = static_cast<uint16_t>(s[r.offset + 28] << 8 | s[r.offset + 29]);
          EXPECT_EQ(ToHex(Sub(s, r.offset + 170 + o + l - 8, 8)), "01fffe11fffffffe");
        }
      }
    } else if (f == "toc=no") {
      EXPECT_EQ(count(0x1200) + count(0x1300), 0u);
      EXPECT_EQ(s[30], 0) << "tocExists";
    } else if (f == "corrupt_volume=2") {
      EXPECT_EQ(recs.back().volume, 1u);
    } else if (f == "badheader") {
      size_t firsts = 0;
      for (const auto& r : recs)
        if (r.code == 0x200 && s[r.offset + 51] == 0x80) {
          EXPECT_EQ(s[r.offset + 52], 9) << "the first frame of an object: a data header of version 9";
          firsts++;
        }
      // /one, /frame and /frame1 have data; the directory and /empty have no frame that could
      // carry a header.
      EXPECT_EQ(firsts, 3u) << "one per file with data";
    }
  }
}

// The content of an object's data stream, fed in parts of one byte and whole: the data
// header of each version, the stream's version and blocks, and streams that count whole.
TEST(StreamContent, TheFileDataOfEachForm) {
  // In the rows, stream version 5 gives a block an eight-byte length and version 1 a four-byte
  // one. Block kind 02 is passed on as content, while the 23 block between two of them is skipped
  // by its length.
  const struct {
    const char* name;
    std::string stream, content;  // hexadecimal
  } rows[] = {
      {"version 5 header, one block", "80050000290000000000000502" "00000000" "00000003" "616263", "616263"},
      {"version 4 header, two blocks with an ACL block between",
       "8004000029000000000000" "05" "02" "0000000000000001" "61" "23" "0000000000000002" "ffff" "02"
       "0000000000000001" "62",
       "6162"},
      {"version 3 header (10 bytes)", "80030000290000000000" "05" "02" "0000000000000001" "7a", "7a"},
      {"version 2 header (13 bytes)", "80020000000000000000000000" "05" "02" "0000000000000001" "7a", "7a"},
      {"one-byte header, stream version 1", "00" "01" "02" "00000002" "7879", "7879"},
      {"compressed data counts whole", "01" "aabbcc", "aabbcc"},
      {"encrypted data counts whole", "80050002290000000000" "00" "ddee", "ddee"},
      {"unknown header version: after its two bytes", "8009" "ddee", "ddee"},
      {"unknown stream version counts whole", "00" "09" "ddee", "09ddee"},
  };
  auto fromHex = [](const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2) b.push_back(static_cast<unsigned char>(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
  };
  for (const auto& row : rows) {
    const Bytes in = fromHex(row.stream);
    // Single bytes split every header and length field across calls, so the parser has to keep its
    // place between them. Each size gets a new StreamContent because that state must not carry
    // over.
    for (size_t part : {size_t{1}, in.size()}) {
      bset::StreamContent c;
      Bytes got;
      for (size_t i = 0; i < in.size(); i += part)
        c.Feed(in.data() + i, std::min(part, in.size() - i),
               [&](const unsigned char* p, size_t n) { got.insert(got.end(), p, p + n); });
      EXPECT_EQ(ToHex(got), row.content) << row.name << ", parts of " << part;
    }
  }
}

TEST_F(Writer, RefusalsAndNothingOverwritten) {
  ASSERT_EQ(Write(kLayout, {}), 0);
  EXPECT_EQ(Write(kLayout, {}), 10) << "P.001 exists";
  EXPECT_NE(err_.find("exists"), std::string::npos);
  // Taken after the refused second run, to show that the two bad prefixes below leave this
  // manifest as it is.
  const std::string m = Manifest();
  EXPECT_EQ(Write(kLayout, {}, "bad/name"), 3);
  EXPECT_EQ(Write(kLayout, {}, std::string(70, 'x')), 3);
  EXPECT_EQ(Manifest(), m);
  bset::Options o;
  std::string err;
  for (auto [k, v] : {std::pair<const char*, const char*>{"devclass", "disk"}, {"volsize", "12"}, {"cut", "5,3"},
                      {"cut", "0"}, {"blocksize", "79"}, {"labels", "some"}, {"frame", "0"}, {"fault", "longverb=5"},
                      {"fault", "nosuch"}, {"color", "red"}})
    EXPECT_EQ(bset::SetOption(k, v, &o, &err), 3) << k << "=" << v;
  // Starts from fresh options, so nothing from the refused settings above can influence the next
  // check.
  o = bset::Options{};
  bset::SetOption("volsize", "100", &o, &err);
  bset::SetOption("cut", "50", &o, &err);
  std::vector<bset::SetData> sets;
  ASSERT_EQ(bset::ParseLayout(kLayout, nullptr, &sets, &err), 0);
  // SetOption sees one setting at a time, so the clash between the two shows only when WriteSets
  // has them both.
  EXPECT_EQ(bset::WriteSets(sets, o, dir_.path(), "Q", nullptr, &files_, &err), 3) << "volsize and cut together";
}

TEST(Layout, RefusedLines) {
  const struct {
    const char* text;
    const char* why;
  } rows[] = {
      {"", "no set"},
      {"fs name=/a type=T\n", "first line"},
      {"set node=N\n", "name= is missing"},
      {"set node=N name=a/b\n", "not valid"},
      {"set node=N name=S version=300\n", "0 to 255"},
      {"set node=N name=S\nfile fs=/a hl=/ ll=x size=1\n", "not declared"},
      {"set node=N name=S\nfs name=/a type=T\nfile fs=/a hl=/ ll=x\n", "size= or data="},
      {"set node=N name=S\nfs name=/a type=T\nfile fs=/a hl=/ ll=x size=1 data=f\n", "size= or data="},
      {"set node=N name=S\nfs name=/a type=T\nfile fs=/a hl=/ ll=x data=f\n", "cannot be read"},
      {"set node=N name=S\nfs name=/a type=T\nfs name=/a type=T\n", "twice"},
      {"set node=N name=S\nfs name=/a type=T delim=//\n", "delim"},
      {"set node=N name=S\nfs name=/a type=T\ndir fs=/a hl=/ ll=x size=3\n", "no key size"},
      {"set node=N name=S\nfs name=/a type=T\nfile fs=/a hl=/ ll=x size=-1\n", "byte count"},
      {"set node=N name=S descr=\"open\n", "not closed"},
      {"set node=N name=S\nmount x=1\n", "lines are"},
      {"set node=N name=S\nfs name=/a type=T\nfile fs=/a hl=/ ll=x size=1 size=2\n", "twice"},
  };
  // A refused layout must leave no sets behind, even when the bad line comes after a valid set
  // line, and the message has to name the reason.
  for (const auto& r : rows) {
    std::vector<bset::SetData> sets;
    std::string err;
    EXPECT_EQ(bset::ParseLayout(r.text, nullptr, &sets, &err), 3) << r.text;
    EXPECT_NE(err.find(r.why), std::string::npos) << r.text << ": " << err;
    EXPECT_TRUE(sets.empty());
  }
}

// The two tools: bsetwrite's files, and bsetdump's records and objects equal the manifest's.
TEST_F(Writer, ToolsAgreeWithTheManifest) {
  const std::string layout = dir_.path() + "/layout";
  // The unnamed stream is closed at the end of the statement, so the text is on disk before a tool
  // opens it. The same holds for the files below.
  std::ofstream(layout) << kLayout << "set node=NODE2 name=SET2\nfs name=/b type=T unicode\nfile fs=/b hl=/ ll=z size=7\n";
  std::ofstream(dir_.path() + "/data") << "hello";
  std::ofstream(dir_.path() + "/info") << "0b09 00";
  std::ofstream(layout, std::ios::app) << "file fs=/b hl=/ ll=d data=" << dir_.path() << "/data objinfo=" << dir_.path()
                                     << "/info\n";
  int rc = 0;
  std::string out = Shell(std::string(BSETWRITE_BIN) + " " + layout + " " + dir_.path() + " W devclass=tape volsize=30000", &rc);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "W.001.tap\nW.002.tap\nW.003.tap\nW.manifest\n");
  std::string dump = Shell(std::string(BSETDUMP_BIN) + " --objects " + dir_.path() + "/W.001.tap " + dir_.path() +
                           "/W.002.tap " + dir_.path() + "/W.003.tap", &rc);
  ASSERT_EQ(rc, 0) << dump;
  std::string m = Manifest("W");
  // Cuts off what the manifest has before its first record line, as the dump starts with the
  // records; the rest must match exactly.
  m = m.substr(m.find("record "));
  EXPECT_EQ(dump, m);
  EXPECT_NE(m.find(" / d 5 5d41402abc4b2a76b9719d911017c592"), std::string::npos) << "the data file's bytes";
  // This run lacks devclass=tape, so its volume names would have no .tap; the manifest is the name
  // it shares with the first run.
  Shell(std::string(BSETWRITE_BIN) + " " + layout + " " + dir_.path() + " W", &rc);
  EXPECT_EQ(rc, 10);
  // A new prefix, so that the code 3 comes from the bad frame value and not from files that exist.
  Shell(std::string(BSETWRITE_BIN) + " " + layout + " " + dir_.path() + " X frame=zero 2>/dev/null", &rc);
  EXPECT_EQ(rc, 3);
  Shell(std::string(BSETDUMP_BIN) + " " + dir_.path() + "/W.001.tap " + dir_.path() + "/W.003.tap >/dev/null 2>&1", &rc);
  EXPECT_EQ(rc, 1) << "a volume left out: the stream does not read";
}

}  // namespace
