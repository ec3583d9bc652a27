// Which records leave together in one socket write: the ChangeCipherSpec record goes
// alone unless record coalescing is on, when it leaves with the Finished record after it.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "sslengine_fixture.h"

namespace {

std::mutex g_writesLock;
// The record types of each write, by descriptor, in order.
std::map<int, std::vector<std::vector<int>>> g_writes;

int plainRead(int fd, void* buffer, int size, void*) {
  return static_cast<int>(::recv(fd, buffer, static_cast<std::size_t>(size), 0));
}

int recordingWrite(int fd, const void* data, int size, void*) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  std::vector<int> types;
  for (int at = 0; at + 5 <= size; at += 5 + (b[at + 3] << 8 | b[at + 4])) types.push_back(b[at]);
  {
    std::lock_guard<std::mutex> lock(g_writesLock);
    g_writes[fd].push_back(types);
  }
  return static_cast<int>(::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL));
}

void recordWrites(EngineEnv& e, bool coalesce) {
  ntx_io_callbacks io = {};
  io.readCallback = &plainRead;
  io.writeCallback = &recordingWrite;
  EXPECT_EQ(ntx_attribute_set_callback(e.env, NTX_IO_CALLBACK, &io), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_RESTRICTED_PROCESSING_OPTION,
                                   coalesce ? NTX_RESTRICTED_PROCESSING_SSL_SPECIAL_RECORD_COALESCE_ON
                                            : NTX_RESTRICTED_PROCESSING_SSL_SPECIAL_RECORD_COALESCE_OFF),
            0);
}

// The writes of one side from its ChangeCipherSpec on: that write and the next one.
std::vector<std::vector<int>> fromChangeCipherSpec(int fd) {
  std::lock_guard<std::mutex> lock(g_writesLock);
  const auto& all = g_writes[fd];
  for (std::size_t i = 0; i < all.size(); ++i)
    for (int t : all[i])
      if (t == 20) return std::vector<std::vector<int>>(all.begin() + static_cast<long>(i), all.end());
  return {};
}

TEST(SslRecordWrites, ChangeCipherSpecAloneOrWithFinishedBySetting) {
  struct Row {
    const char* name;
    bool coalesce;
    std::vector<int> changeWrite;  // the records of the write that carries ChangeCipherSpec
  } rows[] = {
      {"coalescing off", false, {20}},
      {"coalescing on", true, {20, 22}},
  };
  for (const Row& r : rows) {
    {
      std::lock_guard<std::mutex> lock(g_writesLock);
      g_writes.clear();
    }
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
    EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
    recordWrites(server, r.coalesce);
    recordWrites(client, r.coalesce);
    ASSERT_EQ(server.init(), 0);
    ASSERT_EQ(client.init(), 0);
    int serverRc = -1, clientRc = -1;
    {
      EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
      std::thread t([&] {
        serverRc = s.init();
        if (serverRc != 0) ::shutdown(fds[0], SHUT_RDWR);
      });
      clientRc = c.init();
      if (clientRc != 0) ::shutdown(fds[1], SHUT_RDWR);
      t.join();
      s.fd = c.fd = -1;
      ASSERT_EQ(serverRc, 0) << r.name;
      ASSERT_EQ(clientRc, 0) << r.name;
      for (int fd : fds) {
        const auto writes = fromChangeCipherSpec(fd);
        ASSERT_FALSE(writes.empty()) << r.name << " fd " << fd;
        EXPECT_EQ(writes[0], r.changeWrite) << r.name << " fd " << fd;
        // Without coalescing the Finished record follows in a write of its own.
        if (!r.coalesce) {
          ASSERT_GE(writes.size(), 2u) << r.name << " fd " << fd;
          EXPECT_EQ(writes[1], std::vector<int>{22}) << r.name << " fd " << fd;
        }
      }
    }
    ::close(fds[0]);
    ::close(fds[1]);
  }
}

// The messages ahead of the ChangeCipherSpec leave in a write before it.
TEST(SslRecordWrites, TheFlightBeforeChangeCipherSpecLeavesOnItsOwn) {
  {
    std::lock_guard<std::mutex> lock(g_writesLock);
    g_writes.clear();
  }
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
  recordWrites(server, true);
  recordWrites(client, true);
  ASSERT_EQ(server.init(), 0);
  ASSERT_EQ(client.init(), 0);
  int serverRc = -1, clientRc = -1;
  {
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    std::thread t([&] { serverRc = s.init(); if (serverRc != 0) ::shutdown(fds[0], SHUT_RDWR); });
    clientRc = c.init();
    if (clientRc != 0) ::shutdown(fds[1], SHUT_RDWR);
    t.join();
    s.fd = c.fd = -1;
    ASSERT_EQ(serverRc, 0);
    ASSERT_EQ(clientRc, 0);
  }
  std::lock_guard<std::mutex> lock(g_writesLock);
  // The client: ClientHello; ClientKeyExchange; ChangeCipherSpec with Finished.
  const auto& cw = g_writes[fds[1]];
  ASSERT_GE(cw.size(), 3u);
  EXPECT_EQ(cw[0], std::vector<int>{22});
  EXPECT_EQ(cw[1], std::vector<int>{22});
  EXPECT_EQ(cw[2], (std::vector<int>{20, 22}));
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
