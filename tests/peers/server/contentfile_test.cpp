// The session's content file: small appends gathered in memory, large ones and socket
// data written at once, all at the offsets Size reported, whatever a rewind dropped.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "peers/server/svstore.h"
#include "server_util.h"

namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class ContentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(mkdir((dir_.path() + "/content").c_str(), 0700), 0);
    std::string err;
    ASSERT_EQ(file_.Open(dir_.path(), &err), 0) << err;
  }
  std::string Path() const { return dir_.path() + "/content/" + file_.Name(); }
  int Append(const std::string& s) {
    return file_.Append(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  }
  TempDir dir_;
  sv::ContentFile file_;
};

TEST_F(ContentFileTest, GatheredAppendsReachTheFileBySync) {
  std::string want;
  for (int i = 0; i < 40; i++) {
    const std::string text = "text " + std::to_string(i) + std::string(static_cast<size_t>(i) * 97, 'a' + i % 26);
    ASSERT_EQ(file_.Size(), want.size());
    ASSERT_EQ(Append(text), 0);
    want += text;
  }
  // A large append goes after what was gathered.
  const std::string large(100000, 'L');
  ASSERT_EQ(Append(large), 0);
  want += large;
  ASSERT_EQ(Append("tail"), 0);
  want += "tail";
  EXPECT_EQ(file_.Size(), want.size());
  ASSERT_EQ(file_.Sync(), 0);
  EXPECT_EQ(FileText(Path()), want);
}

TEST_F(ContentFileTest, RewindsDropGatheredAndWrittenBytes) {
  ASSERT_EQ(Append("committed"), 0);
  ASSERT_EQ(file_.Sync(), 0);
  const uint64_t start = file_.Size();
  // Inside the gathered bytes.
  ASSERT_EQ(Append("abc"), 0);
  ASSERT_EQ(Append("def"), 0);
  ASSERT_EQ(file_.Rewind(start + 2), 0);
  EXPECT_EQ(file_.Size(), start + 2);
  ASSERT_EQ(Append("XY"), 0);
  ASSERT_EQ(file_.Sync(), 0);
  EXPECT_EQ(FileText(Path()), "committedabXY");
  // Below what was written: the file is cut back.
  ASSERT_EQ(Append(std::string(70000, 'w')), 0);
  ASSERT_EQ(Append("gathered"), 0);
  ASSERT_EQ(file_.Rewind(start), 0);
  EXPECT_EQ(file_.Size(), start);
  ASSERT_EQ(file_.Sync(), 0);
  EXPECT_EQ(FileText(Path()), "committed");
  ASSERT_EQ(Append("next"), 0);
  ASSERT_EQ(file_.Sync(), 0);
  EXPECT_EQ(FileText(Path()), "committednext");
}

TEST_F(ContentFileTest, SocketDataFollowsGatheredBytes) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  const std::string sent(50000, 'S');
  ASSERT_EQ(write(sv[1], sent.data(), sent.size()), static_cast<ssize_t>(sent.size()));
  ASSERT_EQ(Append("before"), 0);
  ASSERT_EQ(file_.SpliceFrom(sv[0], sent.size()), 0);
  ASSERT_EQ(Append("after"), 0);
  EXPECT_EQ(file_.Size(), 6 + sent.size() + 5);
  ASSERT_EQ(file_.Sync(), 0);
  EXPECT_EQ(FileText(Path()), "before" + sent + "after");
  close(sv[0]);
  close(sv[1]);
}

// The wait before a read takes nothing from the socket and ends whatever the socket
// holds: bytes, nothing yet, or a peer that has gone.
TEST(PollBeforeSleep, LeavesTheBytesAndEndsOnEveryState) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  sv::PollBeforeSleep(sv[0]);  // nothing sent yet
  ASSERT_EQ(write(sv[1], "abc", 3), 3);
  sv::PollBeforeSleep(sv[0]);
  char got[8] = {};
  ASSERT_EQ(recv(sv[0], got, sizeof got, MSG_DONTWAIT), 3);
  EXPECT_EQ(std::string(got, 3), "abc");
  close(sv[1]);
  sv::PollBeforeSleep(sv[0]);  // the peer closed
  EXPECT_EQ(recv(sv[0], got, sizeof got, MSG_DONTWAIT), 0);
  close(sv[0]);
}

// Data that trickles in is taken whole; a peer that stops short fails the splice.
TEST_F(ContentFileTest, SocketDataInPiecesThenAPeerThatStopsShort) {
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::thread writer([fd = sv[1]] {
    for (int i = 0; i < 20; i++) {
      const std::string piece(1000, static_cast<char>('a' + i));
      if (write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) return;
      std::this_thread::sleep_for(std::chrono::microseconds(i % 2 ? 10 : 300));
    }
  });
  ASSERT_EQ(file_.SpliceFrom(sv[0], 20000), 0);
  writer.join();
  std::string want;
  for (int i = 0; i < 20; i++) want += std::string(1000, static_cast<char>('a' + i));
  ASSERT_EQ(file_.Sync(), 0);
  EXPECT_EQ(FileText(Path()), want);
  ASSERT_EQ(write(sv[1], "xy", 2), 2);
  close(sv[1]);
  EXPECT_EQ(file_.SpliceFrom(sv[0], 10), 1) << "two bytes of ten, then the end";
  close(sv[0]);
}

TEST_F(ContentFileTest, FlushWritesWhatIsGathered) {
  ASSERT_EQ(Append("for the checker"), 0);
  EXPECT_EQ(FileText(Path()), "") << "small appends wait in memory";
  ASSERT_EQ(file_.Flush(), 0);
  EXPECT_EQ(FileText(Path()), "for the checker");
  EXPECT_EQ(file_.Flush(), 0) << "nothing left";
}

}  // namespace
