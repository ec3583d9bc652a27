// Byte streams over descriptors and the default operations of the abstract streams.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "scanner/base/Streams.h"
#include "string_testutil.h"

namespace {

using scannertest::W;

// Serves bytes from a string through read().
class StringInput : public InputStream {
 public:
  explicit StringInput(std::string d) : data(std::move(d)) {}
  // The cast keeps bytes above 127 positive: 0xe9 is returned as 233, and 0xff can't be mistaken
  // for the -1 that marks the end.
  int read() override { return pos < data.size() ? (unsigned char)data[pos++] : -1; }
  using InputStream::read;
  std::string data;
  // Public, so the tests can check how many bytes a call has consumed.
  size_t pos = 0;
};

class StringOutput : public OutputStream {
 public:
  // The only write defined here; the block writes inherited from OutputStream end up in it byte by
  // byte.
  void write(int b) override { data.push_back((char)b); }
  using OutputStream::write;
  std::string data;
};

// Lines are appended after what the list already holds. The carriage return is dropped and the
// empty line adds no entry, so a and b are neighbours.
TEST(StreamTest, ReadAllLines) {
  StringInput in(std::string("a\r\n\nb", 5));
  ObjectArray<String> lines;
  lines.add(String(L"before"));
  EXPECT_EQ(in.readAllLines(lines), 3);
  EXPECT_EQ(W(*lines[1]), L"a");
  EXPECT_EQ(W(*lines[2]), L"b");
  StringInput bytes("\xe9x");
  ObjectArray<String> raw;
  bytes.readAllLines(raw);
  ASSERT_EQ(raw.length(), 1);
  EXPECT_EQ(raw[0]->charAt(0), (wchar_t)0xe9);  // one character per byte, no decoding
}

TEST(StreamTest, DefaultReads) {
  StringInput in("abcdef");
  ByteArray a(4);
  // 2 + 3 exceeds the array's 4 places, so the read is refused before any byte is consumed.
  EXPECT_EQ(in.read(a, 2, 3), -1);
  EXPECT_EQ(in.pos, 0u);
  EXPECT_EQ(in.read(a, 1, 3), 3);
  EXPECT_EQ(std::string(a.getData() + 1, 3), "abc");
  EXPECT_EQ(in.skip(0), 0);
  EXPECT_EQ(in.skip(-4), 0);
  EXPECT_EQ(in.pos, 3u);
  // Three bytes are gone and this skips d and e, so the next read finds only f and returns 1
  // although the array has room for 4.
  EXPECT_EQ(in.skip(2), 2);
  EXPECT_EQ(in.read(a), 1);
  EXPECT_EQ(in.skip(10), 0);
  EXPECT_EQ(in.available(), 0);
  EXPECT_EQ(in.markSupported(), 0);
}

TEST(StreamTest, DefaultWrites) {
  StringOutput out;
  out.write("xy", 2);
  ByteArray a("0123", 4);
  out.write(a);
  // 3 + 2 exceeds the length of 4, and the write is dropped whole, not cut to the one byte that
  // would fit.
  out.write(a, 3, 2);  // past the end: nothing
  out.write(a, 1, 2);
  EXPECT_EQ(out.data, "xy012312");
}

TEST(StreamTest, DescriptorStreams) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  HandleOutputStreamUnix out(p[1]);
  HandleInputStreamUnix in(p[0]);
  out.write('A');
  char block[] = "bcd";
  out.write(block, 3);
  out.write("ef", 2);
  // The reader sees the end of the pipe only when the write end is closed. A second close is
  // allowed, since the descriptor is already -1.
  out.close();
  out.close();
  EXPECT_EQ(out.getDescriptor(), -1);
  EXPECT_EQ(in.read(), 'A');
  char buf[10];
  // A block read returns what is there, 5 of the 10 bytes asked for.
  EXPECT_EQ(in.read(buf, 10), 5);
  EXPECT_EQ(std::string(buf, 5), "bcdef");
  // At the end a block read gives 0 but a single-byte read gives -1; after close the block read
  // gives -1 too.
  EXPECT_EQ(in.read(buf, 10), 0);
  EXPECT_EQ(in.read(), -1);
  in.close();
  EXPECT_EQ(in.read(buf, 1), -1);
}

}  // namespace
