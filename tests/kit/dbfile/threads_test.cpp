// Eight threads connect to one database, insert, read, walk and disconnect at once:
// they share one storage per file (the file map), take the connection mutex to
// connect and disconnect and the table's mutex for each operation.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dbfile_test_util.h"

namespace {

using CI = NTXDBConnectInfo;

TEST(KdbThreads, EightThreadsConnectReadAndInsertOnOneDatabase) {
  const KdbMaterial& m = kdbMaterial();
  std::vector<std::string> certs(m.leafDer.begin(), m.leafDer.end());
  certs.push_back(m.twinDer[0]);
  certs.push_back(m.twinDer[1]);
  KitTempDir d;
  const std::string base = d.file("db");
  kdbConnect(base, "pw", CI::CREATE);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      try {
        for (int round = 0; round < 3; ++round) {
          auto db = kdbConnect(base, "pw", CI::OPEN);
          const std::string label = "t" + std::to_string(t) + "r" + std::to_string(round);
          std::unique_ptr<NTXASNKeyRecord> r = kdbCertRecord(certs[t], label);
          if (round > 0) db->deleteKeyByIndex(DBKEY_UNIQUE_SIGNATURE, kdbDecode<NTXASNx509Certificate>(certs[t])->signatureValue);
          db->insertKey(*r);
          std::unique_ptr<NTXASNKeyRecord> back(db->getKeyByIndex(DBKEY_UNIQUE_LABEL, *kdbLabelKey(label)));
          if (!back) ++failures;
          std::unique_ptr<NTXDBIterator> it(db->getKeyIterator());
          while (std::unique_ptr<NTXASNKeyRecord> next{db->getKeyNextRecord(*it)}) {
          }
          std::unique_ptr<NTXDBManager> copy(db->duplicate());
          copy->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull());
          copy->getDBLabel();
          db->enableCRL();
        }
      } catch (const NTXException& e) {
        ADD_FAILURE() << "thread " << t << ": " << e.getError() << " " << e.getMessage().c_str();
        ++failures;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  auto db = kdbConnect(base, "pw", CI::OPEN);
  EXPECT_EQ(db->getKeyCountByIndex(DBKEY_MULTI_ALL, NTXASNNull()), 8u);
}

// A duplicate made while another thread changes the password copies the descriptor of
// one side of the change, never a mixture: it connects every time.
TEST(KdbThreads, DuplicateDuringPasswordChangesConnects) {
  KitTempDir d;
  auto db = kdbConnect(d.file("db"), "pw0", CI::CREATE);
  std::atomic<bool> done{false};
  std::atomic<int> copies{0}, failures{0};
  std::thread copier([&] {
    while (!done.load()) {
      try {
        std::unique_ptr<NTXDBManager> copy(db->duplicate());
        copy->getDBVersion();
        ++copies;
      } catch (const NTXException& e) {
        ADD_FAILURE() << "duplicate: " << e.getError();
        ++failures;
      }
    }
  });
  for (int i = 0; i < 12; ++i) {
    const std::string from = "pw" + std::to_string(i), to = "pw" + std::to_string(i + 1);
    db->setDBPassword(kdbView(from), kdbView(to), 0);
  }
  while (copies.load() == 0) std::this_thread::yield();
  done = true;
  copier.join();
  EXPECT_EQ(failures.load(), 0);
  db.reset();
  EXPECT_NO_THROW(kdbConnect(d.file("db"), "pw12", CI::OPEN));
}

}  // namespace
