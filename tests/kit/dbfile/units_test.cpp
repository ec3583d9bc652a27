// The plug-in's small classes: the record buffer's bounds and big-endian fields, the
// binary file's refusals and its byte-0 locks against another process, the unique and
// multi indexes, the record iterator, the master indexes' duplicate checks, the
// header's hashes and label, and the record fields of a slot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "dbfile_test_util.h"
#include "kit/dbfile/inc/filedbbinaryfile.h"
#include "kit/dbfile/src/filedbbuffer.h"
#include "kit/dbfile/src/filedbheader.h"
#include "kit/dbfile/src/filedbindex.h"
#include "kit/dbfile/src/filedbiterator.h"
#include "kit/dbfile/src/filedbmasterindex.h"
#include "kit/dbfile/src/filedbrecordfields.h"
#include "kit/core/kry/ntxkryexception.h"
#include "kit/core/kry/ntxkryutility.h"

extern char** environ;

namespace {

std::string bytesOf(const FileDBBuffer& b, size_t n) { return std::string(reinterpret_cast<const char*>(b.data()), n); }

// ---- FileDBBuffer

TEST(KdbBuffer, FieldsAreBigEndianAndLengthPrefixed) {
  FileDBBuffer b(16);
  b.put(uint16_t(0x1234));
  b.put(uint32_t(0xA1B2C3D4));
  b.put(uint8_t(7));
  b.put(kdbBuf("xy"));
  EXPECT_EQ(kitHex(bytesOf(b, 13)), "12 34 A1 B2 C3 D4 07 00 00 00 02 78 79");
  EXPECT_EQ(b.getEnd(), 13u);
  b.setPosition(0);
  uint16_t a = 0;
  uint32_t c = 0;
  uint8_t e = 0;
  NTXBuffer s;
  b.get(a);
  b.get(c);
  b.get(e);
  b.get(s);
  EXPECT_EQ(a, 0x1234);
  EXPECT_EQ(c, 0xA1B2C3D4u);
  EXPECT_EQ(e, 7);
  EXPECT_EQ(kitBytesOf(s), "xy");
  EXPECT_EQ(b.getPosition(), 13u);
}

TEST(KdbBuffer, BoundsAreCheckedAndARefusalChangesNothing) {
  FileDBBuffer b(8);
  EXPECT_EQ(kdbCode([&] { b.setPosition(1); }), NTX_ERR_INVALID_ARGUMENT) << "beyond end";
  b.setPosition(0);
  b.put(uint32_t(0));  // a zero length
  b.setPosition(4);    // end itself, below the capacity
  b.setPosition(0);
  NTXBuffer empty(kdbBuf("old"));
  b.get(empty);
  EXPECT_EQ(empty.getLength(), 0u);
  EXPECT_EQ(b.getPosition(), 4u);
  b.put(uint32_t(0x01020304));
  EXPECT_EQ(kdbCode([&] { b.setPosition(8); }), NTX_ERR_INVALID_ARGUMENT) << "the capacity, on a full block";
  EXPECT_EQ(kdbCode([&] { b.put(uint8_t(1)); }), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(b.getEnd(), 8u);
  // A length larger than the bytes left: the copy of the bytes is refused, the
  // cursor stays after the length it read.
  b.setPosition(4);
  NTXBuffer v(kdbBuf("old"));
  EXPECT_EQ(kdbCode([&] { b.get(v); }), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(b.getPosition(), 8u);
  EXPECT_EQ(kitBytesOf(v), "old");
  b.setPosition(4);
  uint32_t w = 0;
  b.get(w);
  EXPECT_EQ(w, 0x01020304u);
  EXPECT_EQ(kdbCode([&] { b.get(w); }), NTX_ERR_INVALID_ARGUMENT);
  // Bytes that do not fit after their length: the length is written, the bytes refused.
  FileDBBuffer small(6);
  EXPECT_EQ(kdbCode([&] { small.put(kdbBuf("abc")); }), NTX_ERR_INVALID_ARGUMENT);
  EXPECT_EQ(small.getPosition(), 4u);
  EXPECT_EQ(small.getEnd(), 4u);
  EXPECT_EQ(kitHex(bytesOf(small, 4)), "00 00 00 03");
  b.reset();
  EXPECT_EQ(kitHex(bytesOf(b, 8)), "00 00 00 00 00 00 00 00");
  EXPECT_EQ(b.getEnd(), 0u);
}

// ---- FileDBBinaryFile

TEST(KdbBinaryFile, RefusalsCarryTheirCodes) {
  KitTempDir d;
  const NTXString name(d.file("f").c_str());
  kitWriteFile(d.file("f"), "abc");
  FileDBBinaryFile f;
  EXPECT_EQ(kdbCode([&] { f.read(nullptr, 1); }), NTXDB_ERR_DB_NOT_OPENED);
  EXPECT_EQ(kdbCode([&] { f.openNew(name); }), NTXDB_ERR_DB_CREATE_FAILED);
  EXPECT_FALSE(f.isOpen());
  std::string message;
  EXPECT_EQ(kdbCode([&] { f.openExisting(name, 2); }, &message), NTXDB_ERR_DB_OPEN_FAILED);
  EXPECT_NE(message.find("2"), std::string::npos) << message;
  EXPECT_EQ(kdbCode([&] { f.openExisting(NTXString(d.file("none").c_str()), 0); }, &message),
            NTXDB_ERR_DB_OPEN_FAILED);
  EXPECT_NE(message.find("ntx_openSharedRead("), std::string::npos) << message;
  f.openExisting(name, 0);
  EXPECT_EQ(kdbCode([&] { f.openExisting(name, 0); }), NTXDB_ERR_DB_ALREADY_OPENED);
  char buf[4];
  f.read(buf, 3);
  EXPECT_EQ(kdbCode([&] { f.read(buf, 1); }, &message), NTXDB_ERR_DB_READ_FAILED);
  EXPECT_NE(message.find("error 0"), std::string::npos) << message;
  EXPECT_EQ(f.getSize(), 3u);
  f.close();
  EXPECT_FALSE(f.isOpen());
  // Any file that opens and takes the lock is opened, a device too.
  f.openExisting("/dev/zero", 0);
  EXPECT_TRUE(f.isOpen());
  f.close();
}

// A process that holds an fcntl lock on byte 0 of a file (write lock for a read-write
// hold) until it is told to go.
class LockHolder {
 public:
  LockHolder(const std::string& path, bool exclusive) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    const std::string script =
        std::string("import fcntl,os,sys\nf=os.open(sys.argv[1], os.O_RDWR if sys.argv[2]=='x' else os.O_RDONLY)\n") +
        "fcntl.lockf(f, (fcntl.LOCK_EX if sys.argv[2]=='x' else fcntl.LOCK_SH)|fcntl.LOCK_NB, 1, 0)\n"
        "print('locked', flush=True)\nsys.stdin.read()\n";
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_adddup2(&a, in[0], 0);
    posix_spawn_file_actions_adddup2(&a, out[1], 1);
    posix_spawn_file_actions_addclose(&a, in[1]);
    posix_spawn_file_actions_addclose(&a, out[0]);
    const char* argv[] = {ZOR_PYTHON3, "-c", script.c_str(), path.c_str(), exclusive ? "x" : "s", nullptr};
    EXPECT_EQ(posix_spawn(&d_pid, ZOR_PYTHON3, &a, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&a);
    close(in[0]);
    close(out[1]);
    d_in = in[1];
    std::string line;
    char c;
    while (line.size() < 16 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    EXPECT_EQ(line, "locked");
  }
  ~LockHolder() {
    close(d_in);
    int status = 0;
    waitpid(d_pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  pid_t d_pid = -1;
  int d_in = -1;
};

TEST(KdbBinaryFile, ByteZeroLocksExcludeOtherProcessesAtOnce) {
  KitTempDir d;
  const std::string path = d.file("db");
  kitWriteFile(path, "x");
  const NTXString name(path.c_str());
  {
    LockHolder reader(path, false);
    FileDBBinaryFile ro;
    ro.openExisting(name, 0);  // two readers share
    ro.close();
    FileDBBinaryFile rw;
    EXPECT_EQ(kdbCode([&] { rw.openExisting(name, 1); }), NTXDB_ERR_DB_LOCK_FAILED);
    EXPECT_FALSE(rw.isOpen());
  }
  {
    LockHolder writer(path, true);
    FileDBBinaryFile f;
    EXPECT_EQ(kdbCode([&] { f.openExisting(name, 0); }), NTXDB_ERR_DB_LOCK_FAILED);
    EXPECT_EQ(kdbCode([&] { f.openExisting(name, 1); }), NTXDB_ERR_DB_LOCK_FAILED);
  }
  FileDBBinaryFile f;
  f.openExisting(name, 1);
}

// ---- indexes

NTXBuffer key(const std::string& s) { return kdbBuf(s); }

TEST(KdbIndexes, UniqueIndexKeepsOneValuePerKey) {
  FileDBUniqueIndex u;
  u.insert(key("a"), {80, 1});
  u.insert(key("a"), {5080, 2});
  ASSERT_NE(u.find(key("a")), nullptr);
  EXPECT_EQ(u.find(key("a"))->recordId, 2u);
  EXPECT_EQ(u.find(key("a"))->filePosition, 5080u);
  u.erase(key("absent"));
  u.insert(key(""), {1, 3});
  EXPECT_NE(u.find(key("")), nullptr) << "the empty key is a key";
  u.erase(key("a"));
  EXPECT_EQ(u.find(key("a")), nullptr);
  u.erase();
  EXPECT_EQ(u.find(key("")), nullptr);
}

TEST(KdbIndexes, MultiIndexOrdersShorterKeysFirstAndEqualKeysByInsertion) {
  FileDBMultiIndex m;
  m.insert(key("\xFF"), {1, 1});
  m.insert(key(std::string("\0\0", 2)), {2, 2});
  m.insert(key(""), {3, 3});
  m.insert(key("k"), {4, 4});
  m.insert(key("k"), {5, 5});
  m.insert(key("k"), {6, 6});
  // After an insert the cursor spans the whole index, in key order.
  std::vector<uint32_t> order;
  for (FileDBMultiIndexValue* v = m.findNext(); v; v = m.findNext()) order.push_back(v->recordId);
  EXPECT_EQ(order, (std::vector<uint32_t>{3, 4, 5, 6, 1, 2}));
  std::vector<uint32_t> under;
  for (FileDBMultiIndexValue* v = m.find(key("k")); v; v = m.findNext()) under.push_back(v->recordId);
  EXPECT_EQ(under, (std::vector<uint32_t>{4, 5, 6}));
  EXPECT_EQ(m.findNext(), nullptr);
  EXPECT_EQ(m.find(key("none")), nullptr);
  EXPECT_EQ(m.findNext(), nullptr) << "null until the next find or change";
  // Two identical pairs: one erase each; a value that matches nothing leaves all.
  m.insert(key("k"), {5, 5});
  m.erase(key("k"), {9, 9});
  m.erase(key("k"), {5, 5});
  under.clear();
  for (FileDBMultiIndexValue* v = m.find(key("k")); v; v = m.findNext()) under.push_back(v->recordId);
  EXPECT_EQ(under, (std::vector<uint32_t>{4, 6, 5}));
  m.erase(key("k"));
  EXPECT_EQ(m.find(key("k")), nullptr);
}

TEST(KdbIndexes, KeysOrderByLengthThenEveryByte) {
  // Keys of equal length that differ only past their eighth byte, keys that are zero
  // bytes, and a key that is another's prefix: the order is the length's, then the bytes'.
  const std::string k9a("ABCDEFGH\x01", 9), k9b("ABCDEFGH\x02", 9), k9c("ABCDEFGI\x00", 9);
  const std::string z7(7, '\0'), z8(8, '\0'), z9(9, '\0');
  FileDBMultiIndex m;
  const std::string keys[] = {k9c, k9b, z9, k9a, z8, std::string("ABCDEFGH"), z7,
                              std::string("ABCDEFGH\x01\x00", 10)};
  uint32_t id = 0;
  for (const std::string& k : keys) {
    ++id;
    m.insert(key(k), {id, id});
  }
  std::vector<uint32_t> order;
  for (FileDBMultiIndexValue* v = m.findNext(); v; v = m.findNext()) order.push_back(v->recordId);
  // z7, z8, "ABCDEFGH", z9, k9a, k9b, k9c, the ten-byte key.
  EXPECT_EQ(order, (std::vector<uint32_t>{7, 5, 6, 3, 4, 2, 1, 8}));
  ASSERT_NE(m.find(key(k9b)), nullptr);
  EXPECT_EQ(m.find(key(k9b))->recordId, 2u);
  EXPECT_EQ(m.findNext(), nullptr);
  EXPECT_EQ(m.find(key(std::string("ABCDEFGH\x03", 9))), nullptr) << "same first eight bytes, no such key";
  FileDBUniqueIndex u;
  u.insert(key(k9a), {1, 1});
  u.insert(key(k9b), {2, 2});
  EXPECT_EQ(u.find(key(k9a))->recordId, 1u);
  EXPECT_EQ(u.find(key(k9b))->recordId, 2u);
  EXPECT_EQ(u.find(key(std::string("ABCDEFGH", 8))), nullptr);
  u.erase(key(k9a));
  EXPECT_EQ(u.find(key(k9a)), nullptr);
  EXPECT_NE(u.find(key(k9b)), nullptr) << "the erase takes only the equal key";
}

TEST(KdbIndexes, UniqueIndexInsertNewLeavesAPresentKey) {
  FileDBUniqueIndex u;
  EXPECT_TRUE(u.insertNew(key("a"), {80, 1}));
  EXPECT_FALSE(u.insertNew(key("a"), {5080, 2}));
  ASSERT_NE(u.find(key("a")), nullptr);
  EXPECT_EQ(u.find(key("a"))->recordId, 1u);
  EXPECT_EQ(u.find(key("a"))->filePosition, 80u);
  EXPECT_TRUE(u.insertNew(key(""), {1, 3}));
  EXPECT_FALSE(u.insertNew(key(""), {1, 4}));
}

TEST(KdbIndexes, IteratorPositions) {
  FileDBIterator it("FileDBKeyStorage");
  EXPECT_EQ(it.getFilePosition(80, 5000, 3), 80u);
  it.position = 2;
  EXPECT_EQ(it.getFilePosition(80, 5000, 3), 10080u);
  it.position = 3;
  EXPECT_EQ(it.getFilePosition(80, 5000, 3), 0u);
  it.position = 0;
  EXPECT_EQ(it.getFilePosition(88, 5000, 0), 0u);
  it.position = 900000;
  EXPECT_EQ(it.getFilePosition(88, 6000, 1000000), 88ull + 6000ull * 900000ull) << "64-bit arithmetic";
  EXPECT_TRUE(it.isKindOf("FileDBIterator"));
  EXPECT_FALSE(it.isKindOf("NTXDBIterator"));
  EXPECT_EQ(std::string(it.getInstanceName().c_str()), "FileDBIterator");
}

// Key fields of a certificate record with an id.
FileDBKeyRecordFields fieldsOf(const std::string& cert, const std::string& label, unsigned id) {
  std::unique_ptr<NTXASNKeyRecord> r = kdbCertRecord(cert, label);
  NTXDBUtility::recordIDToASN(id, r->version);
  return FileDBKeyRecordFields(&NTXKRYUtility::getDefaultAlgorithmFactory(), *r, 1, 0);
}

TEST(KdbIndexes, KeyMasterIndexDuplicateChecksInOrder) {
  const KdbMaterial& m = kdbMaterial();
  FileDBKeyMasterIndex index;
  const FileDBKeyRecordFields first = fieldsOf(m.twinDer[0], "twin0", 1);
  index.insert(80, first);
  // Record id and label both taken: the record id is reported.
  EXPECT_EQ(kdbCode([&] { index.uniqueKeyIntegrityCheck(fieldsOf(m.twinDer[1], "twin0", 1)); }),
            NTXDB_ERR_DUP_UNIQUE_KEY_RECORD_ID);
  EXPECT_EQ(kdbCode([&] { index.uniqueKeyIntegrityCheck(fieldsOf(m.twinDer[1], "twin0", 2)); }),
            NTXDB_ERR_DUP_UNIQUE_KEY_LABEL);
  EXPECT_EQ(kdbCode([&] { index.uniqueKeyIntegrityCheck(fieldsOf(m.twinDer[0], "again", 2)); }),
            NTXDB_ERR_DUP_UNIQUE_KEY_SIGNATURE);
  // Same subject, other serial, other key: both pass and share the subject index.
  const FileDBKeyRecordFields second = fieldsOf(m.twinDer[1], "twin1", 2);
  index.uniqueKeyIntegrityCheck(second);
  index.insert(5080, second);
  FileDBMultiIndexValue* v = index.subjectNameIndex.find(first.subjectNameDigest);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->recordId, 1u);
  v = index.subjectNameIndex.findNext();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->recordId, 2u);
  ASSERT_NE(index.find(2), nullptr);
  EXPECT_EQ(index.find(2)->filePosition, 5080u);
  index.erase(1, *index.find(1));
  v = index.subjectNameIndex.find(first.subjectNameDigest);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->recordId, 2u);
  EXPECT_EQ(index.labelIndex.find(first.label), nullptr);
  index.erase();
  EXPECT_EQ(index.find(2), nullptr);
  EXPECT_EQ(index.labelIndex.find(second.label), nullptr);
}

TEST(KdbIndexes, MasterIndexesInsertIfUniqueIsAllOrNothing) {
  const KdbMaterial& m = kdbMaterial();
  FileDBKeyMasterIndex index;
  const FileDBKeyRecordFields first = fieldsOf(m.twinDer[0], "twin0", 1);
  EXPECT_TRUE(index.insertIfUnique(80, first));
  // Each unique key (and the record id) taken in turn: refused, and none of the new
  // record's other keys stays behind.
  const FileDBKeyRecordFields sameId = fieldsOf(m.twinDer[1], "other", 1);
  const FileDBKeyRecordFields sameLabel = fieldsOf(m.twinDer[1], "twin0", 2);
  const FileDBKeyRecordFields sameCert = fieldsOf(m.twinDer[0], "again", 3);
  for (const FileDBKeyRecordFields* f : {&sameId, &sameLabel, &sameCert}) {
    EXPECT_FALSE(index.insertIfUnique(5080, *f));
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(index.find(1)->filePosition, 80u);
    EXPECT_EQ(index.labelIndex.find(first.label)->recordId, 1u);
  }
  EXPECT_EQ(index.labelIndex.find(sameId.label), nullptr);
  EXPECT_EQ(index.signatureIndex.find(sameLabel.signatureDigest), nullptr);
  EXPECT_EQ(index.unsignedCertificateIndex.find(sameLabel.unsignedCertificateDigest), nullptr);
  EXPECT_EQ(index.labelIndex.find(sameCert.label), nullptr);
  EXPECT_EQ(index.find(2), nullptr);
  EXPECT_EQ(index.find(3), nullptr);
  FileDBMultiIndexValue* v = index.subjectNameIndex.find(first.subjectNameDigest);
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(index.subjectNameIndex.findNext(), nullptr) << "no subject entry of a refused record";
  // The other twin under labels and ids of its own goes in everywhere.
  const FileDBKeyRecordFields second = fieldsOf(m.twinDer[1], "twin1", 2);
  EXPECT_TRUE(index.insertIfUnique(5080, second));
  EXPECT_EQ(index.labelIndex.find(second.label)->filePosition, 5080u);
  EXPECT_EQ(index.signatureIndex.find(second.signatureDigest)->recordId, 2u);
  EXPECT_EQ(index.issuerAndSerialNumberIndex.find(second.issuerAndSerialDigest)->recordId, 2u);
  EXPECT_EQ(index.subjectPublicKeyInfoIndex.find(second.publicKeyDigest)->recordId, 2u);
  v = index.subjectNameIndex.find(first.subjectNameDigest);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(index.subjectNameIndex.findNext(), nullptr);
  EXPECT_EQ(index.size(), 2u);
}

// ---- header

TEST(KdbHeader, BlockFieldsLabelAndTheBaseClass) {
  FileDBHeaderV4 h(&NTXKRYUtility::getDefaultAlgorithmFactory());
  h.setFileLabel(NTXString(std::string(30, 'L').c_str()));
  EXPECT_EQ(std::string(h.getFileLabel().c_str()), std::string(23, 'L'));
  h.setPasswordExpirationTime(0);
  EXPECT_EQ(h.getPasswordExpirationTime(), 0u);
  h.setRecordsAllocated(0x01020304);
  EXPECT_EQ(kitHex(std::string(reinterpret_cast<const char*>(h.getBuffer()) + 20, 4)), "01 02 03 04");
  EXPECT_EQ(h.getSize(), 88u);
  EXPECT_TRUE(h.isKindOf("FileDBHeader"));
  EXPECT_TRUE(h.isKindOf("FileDBHeaderV4"));
  EXPECT_FALSE(h.isKindOf("FileDBHeaderV3"));
  FileDBHeader base;
  EXPECT_EQ(base.getSize(), 48u);
  EXPECT_EQ(kdbCode([&] { base.validateMajorVersion(); }), NTXDB_ERR_INVALID_DB_MAJOR);
  EXPECT_EQ(kdbCode([&] { base.validatePasswordHeaderHash(kdbBuf("p")); }), NTXDB_ERR_INVALID_DB_PASSWORD);
  EXPECT_EQ(kdbCode([&] { base.computePasswordHeaderHash(kdbBuf("p")); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
  // Without a provider there is no digest.
  FileDBHeaderV3 none(nullptr);
  EXPECT_EQ(kdbCode([&] { none.setPasswordHeaderHash(kdbBuf("p")); }), NTXKRY_ERR_ALGORITHM_NOT_SUPPORTED);
}

TEST(KdbHeader, SwappedSlotsKeepTheVersionThreeHashOnly) {
  const KdbMaterial& m = kdbMaterial();
  KitTempDir d;
  const std::string items = "cert:" + m.path("leaf0.der") + ":a:0 cert:" + m.path("leaf1.der") + ":b:0";
  for (int version : {3, 4}) {
    const std::string path = d.file("f" + std::to_string(version));
    kdbGenerate(path, "--table key --password-hex 7077 --version " + std::to_string(version) + " " + items);
    std::string bytes = kitReadFile(path);
    const size_t h = version == 3 ? 80 : 88;
    const std::string swapped = bytes.substr(0, h) + bytes.substr(h + 5000, 5000) + bytes.substr(h, 5000);
    kitWriteFile(path + ".swapped", swapped);
    auto hashOf = [&](const std::string& file) {
      FileDBBinaryFile f(NTXString(file.c_str()), 0);
      std::unique_ptr<FileDBHeader> header;
      if (version == 3)
        header.reset(new FileDBHeaderV3(&NTXKRYUtility::getDefaultAlgorithmFactory(), f));
      else
        header.reset(new FileDBHeaderV4(&NTXKRYUtility::getDefaultAlgorithmFactory(), f));
      header->validatePasswordHeaderHash(kdbBuf("pw"));
      EXPECT_EQ(kdbCode([&] { header->validatePasswordHeaderHash(kdbBuf("px")); }), NTXDB_ERR_INVALID_DB_PASSWORD);
      return kitBytesOf(header->computePasswordDatabaseHash(f, kdbBuf("pw")));
    };
    const std::string original = hashOf(path);
    EXPECT_EQ(original, bytes.substr(h - (version == 3 ? 16 : 20), version == 3 ? 16 : 20));
    if (version == 3)
      EXPECT_EQ(hashOf(path + ".swapped"), original);
    else
      EXPECT_NE(hashOf(path + ".swapped"), original);
  }
}

// ---- record fields

TEST(KdbFields, SlotRoundTripAndSizes) {
  const KdbMaterial& m = kdbMaterial();
  const FileDBKeyRecordFields f = fieldsOf(m.leafDer[0], "label-ten!", 7);
  EXPECT_EQ(f.getSize(), 140u + f.recordDER.getLength() + 10u);
  FileDBBuffer slot(5000);
  // A longer record written first leaves nothing behind.
  fieldsOf(m.leafDer[1], std::string(200, 'x'), 9).toBuffer(slot);
  EXPECT_EQ(f.toBuffer(slot), f.getSize());
  EXPECT_EQ(bytesOf(slot, 5000).substr(f.getSize()), std::string(5000 - f.getSize(), '\0'));
  EXPECT_EQ(kitHex(bytesOf(slot, 8)), "00 00 00 01 00 00 00 07");
  slot.setPosition(0);
  const FileDBKeyRecordFields back(slot);
  EXPECT_EQ(slot.getPosition(), f.getSize());
  EXPECT_EQ(back.recordId, 7u);
  EXPECT_EQ(back.reserved, 0u);
  EXPECT_EQ(kitBytesOf(back.label), "label-ten!");
  EXPECT_EQ(back.recordDER.compare(f.recordDER), 0);
  EXPECT_EQ(back.issuerAndSerialDigest.compare(f.issuerAndSerialDigest), 0);
  EXPECT_EQ(back.signatureDigest.getLength(), 20u);
  // An empty label is a zero length alone.
  const FileDBKeyRecordFields e = fieldsOf(m.leafDer[0], "", 1);
  e.toBuffer(slot);
  const unsigned at = 12 + e.recordDER.getLength();
  EXPECT_EQ(kitHex(bytesOf(slot, at + 8).substr(at)), "00 00 00 00 00 00 00 00");
}

}  // namespace
