// The software token against the reference token (SoftHSM2) doing the same: one-part AES-CBC-PAD
// encryption and SHA-256 digests of 64 KiB and SHA256-RSA-PKCS signatures with a 2048-bit key
// on slot 0, each with its init; and the save of 1,000 token objects against one synced write
// of the same bytes.
#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/zorbench.h"
#include "crypto-binding/pkcs11/p11.h"

namespace {

const std::string kSoPin = "SoPin-Abcd1234efgh";
const std::string kUserPin = "UsPin-Wxyz5678ijkl";

// PKCS#11 takes PINs through a non-const pointer, hence the cast. The length is passed separately
// at each call, so the terminating zero is not counted.
CK_UTF8CHAR_PTR pin(const std::string& p) { return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(p.data())); }

// One loaded PKCS#11 library with the state its benchmarks share: prepare() fills slot, session
// and key handles once, and the timed loops only read them. Handles mean something only to the
// library that issued them, so they are used through the f beside them.
struct Module {
  CK_FUNCTION_LIST* f = nullptr;
  CK_SLOT_ID slot = 0;
  CK_SESSION_HANDLE s = 0;
  CK_OBJECT_HANDLE aes = 0, rsa = 0;
};

Module gOurs, gRef;
std::string gDir;
std::vector<unsigned char> gData(64 * 1024, 0x33);

bool loadModule(Module& m, const std::string& path) {
  // Both libraries export the same C_ names, so RTLD_LOCAL keeps them out of the global symbol
  // scope. The handle is not closed, because f points to the library's own function list for the
  // rest of the run.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (dl == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return false;
  }
  auto get = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST_PTR_PTR)>(dlsym(dl, "C_GetFunctionList"));
  return get != nullptr && get(&m.f) == CKR_OK && m.f->C_Initialize(nullptr) == CKR_OK;
}

// Token, user PIN, a user session, an AES key and an RSA key pair (session objects).
bool prepare(Module& m, bool reassign) {
  // The list has room for 8 slots, and n goes in as that capacity and comes back as the count. A
  // module reporting more than 8 makes the call fail and the set-up stop.
  CK_SLOT_ID slots[8];
  CK_ULONG n = 8;
  if (m.f->C_GetSlotList(CK_FALSE, slots, &n) != CKR_OK || n == 0) return false;
  m.slot = slots[0];
  // PKCS#11 labels are exactly 32 characters, padded with blanks and not zero-terminated, so this
  // token's label is all blanks.
  CK_UTF8CHAR label[32];
  std::memset(label, ' ', sizeof label);
  if (m.f->C_InitToken(m.slot, pin(kSoPin), kSoPin.size(), label) != CKR_OK) return false;
  // SoftHSM2 gives a token a new slot number when it is initialised, so the slot used for
  // C_InitToken may no longer lead to it. The list is read again, now only for slots with a token,
  // and n is reset to the capacity first.
  if (reassign) {
    n = 8;
    if (m.f->C_GetSlotList(CK_TRUE, slots, &n) != CKR_OK || n == 0) return false;
    m.slot = slots[0];
  }
  if (m.f->C_OpenSession(m.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &m.s) != CKR_OK) return false;
  // The order is fixed by the standard: only the security officer can set the user PIN, in a
  // read/write session, and must log out before the user can log in. The login state belongs to
  // the token, so it also covers sessions opened later.
  if (m.f->C_Login(m.s, CKU_SO, pin(kSoPin), kSoPin.size()) != CKR_OK ||
      m.f->C_InitPIN(m.s, pin(kUserPin), kUserPin.size()) != CKR_OK || m.f->C_Logout(m.s) != CKR_OK ||
      m.f->C_Login(m.s, CKU_USER, pin(kUserPin), kUserPin.size()) != CKR_OK)
    return false;
  CK_OBJECT_CLASS secret = CKO_SECRET_KEY;
  CK_KEY_TYPE aes = CKK_AES;
  CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
  // 32 bytes make this an AES-256 key; the elements after the first three are zero.
  unsigned char value[32] = {9, 8, 7};
  // CKA_PRIVATE is false so that the key outlives a logout, which destroys private session
  // objects. prepareSave() and the save benchmark log out between uses of this key; the RSA
  // private key below is marked the same way.
  CK_ATTRIBUTE k[] = {{CKA_CLASS, &secret, sizeof secret}, {CKA_KEY_TYPE, &aes, sizeof aes}, {CKA_TOKEN, &no, 1},
                      {CKA_PRIVATE, &no, 1}, {CKA_ENCRYPT, &yes, 1}, {CKA_VALUE, value, sizeof value}};
  if (m.f->C_CreateObject(m.s, k, 6, &m.aes) != CKR_OK) return false;
  CK_ULONG bits = 2048;
  // The exponent is a big-endian number: 1, 0, 1 is 65536 + 1 = 65537.
  unsigned char e[3] = {1, 0, 1};
  CK_ATTRIBUTE pub[] = {{CKA_TOKEN, &no, 1}, {CKA_MODULUS_BITS, &bits, sizeof bits}, {CKA_PUBLIC_EXPONENT, e, 3},
                        {CKA_VERIFY, &yes, 1}};
  CK_ATTRIBUTE priv[] = {{CKA_TOKEN, &no, 1}, {CKA_PRIVATE, &no, 1}, {CKA_SIGN, &yes, 1}};
  CK_MECHANISM gen{CKM_RSA_PKCS_KEY_PAIR_GEN, nullptr, 0};
  CK_OBJECT_HANDLE pubKey;
  return m.f->C_GenerateKeyPair(m.s, &gen, pub, 4, priv, 3, &pubKey, &m.rsa) == CKR_OK;
}

Module& pick(int which) { return which == 0 ? gOurs : gRef; }

void BM_EncryptAesCbcPad64k(benchmark::State& state, int which) {
  Module& m = pick(which);
  unsigned char iv[16] = {};
  CK_MECHANISM mech{CKM_AES_CBC_PAD, iv, sizeof iv};
  // The padding adds 1 to 16 bytes. 65,536 is a multiple of 16, so a whole block is added and the
  // result is 65,552 bytes, within the 65,568 here.
  std::vector<unsigned char> out(gData.size() + 32);
  for (auto _ : state) {
    // n is the buffer's capacity on entry and the output length on return, so it is set again for
    // each call. The init is repeated too, since a successful one-part call ends the operation.
    CK_ULONG n = out.size();
    if (m.f->C_EncryptInit(m.s, &mech, m.aes) != CKR_OK || m.f->C_Encrypt(m.s, gData.data(), gData.size(), out.data(), &n) != CKR_OK)
      state.SkipWithError("encrypt");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gData.size()));
}

void BM_DigestSha256_64k(benchmark::State& state, int which) {
  Module& m = pick(which);
  CK_MECHANISM mech{CKM_SHA256, nullptr, 0};
  unsigned char out[32];
  for (auto _ : state) {
    CK_ULONG n = sizeof out;
    if (m.f->C_DigestInit(m.s, &mech) != CKR_OK || m.f->C_Digest(m.s, gData.data(), gData.size(), out, &n) != CKR_OK)
      state.SkipWithError("digest");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gData.size()));
}

void BM_SignSha256Rsa2048(benchmark::State& state, int which) {
  Module& m = pick(which);
  CK_MECHANISM mech{CKM_SHA256_RSA_PKCS, nullptr, 0};
  // A signature is as long as the modulus: 2048 / 8 = 256 bytes.
  unsigned char sig[256];
  for (auto _ : state) {
    CK_ULONG n = sizeof sig;
    // Only the first 64 bytes of the data are signed, which leaves the RSA operation as nearly all
    // of the work.
    if (m.f->C_SignInit(m.s, &mech, m.rsa) != CKR_OK || m.f->C_Sign(m.s, gData.data(), 64, sig, &n) != CKR_OK)
      state.SkipWithError("sign");
  }
}

// Saving 1,000 token objects (C_Logout ends the login with a save) against one synced write
// of the bytes that save writes.  The login after each save, which loads the file again,
// is not timed.
CK_SESSION_HANDLE gSaveSession = 0;
std::string gSavedBytes;

// Tops the slot up to 1,000 token objects (the ones loaded from the file stay).
bool fill1000(Module& m, CK_SESSION_HANDLE s) {
  CK_OBJECT_CLASS data = CKO_DATA;
  CK_BBOOL yes = CK_TRUE;
  unsigned char value[100];
  std::memset(value, 0x61, sizeof value);
  CK_ATTRIBUTE want[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, 1}};
  // Handles of the objects already there; only their number is used. With none found the loop
  // below creates 1,000, with 1,000 found it creates none.
  std::vector<CK_OBJECT_HANDLE> found(1001);
  CK_ULONG have = 0;
  if (m.f->C_FindObjectsInit(s, want, 2) != CKR_OK) return false;
  m.f->C_FindObjects(s, found.data(), found.size(), &have);
  m.f->C_FindObjectsFinal(s);
  for (CK_ULONG i = have; i < 1000; ++i) {
    CK_ATTRIBUTE t[] = {{CKA_CLASS, &data, sizeof data}, {CKA_TOKEN, &yes, 1}, {CKA_VALUE, value, sizeof value}};
    CK_OBJECT_HANDLE h;
    if (m.f->C_CreateObject(s, t, 3, &h) != CKR_OK) return false;
  }
  return true;
}

// One save and the login after it.
bool saveAndLogIn(Module& m, CK_SESSION_HANDLE s) {
  // The login is tried even when the logout failed, and the result is true only if both succeeded.
  const bool saved = m.f->C_Logout(s) == CKR_OK;
  return m.f->C_Login(s, CKU_USER, pin(kUserPin), kUserPin.size()) == CKR_OK && saved;
}

void BM_Save1000Objects(benchmark::State& state) {
  Module& m = gOurs;
  for (auto _ : state) {
    state.PauseTiming();
    if (!fill1000(m, gSaveSession)) state.SkipWithError("objects");
    // Only the logout lies between resuming and pausing, so topping up the objects and logging in
    // again stay out of the figure.
    state.ResumeTiming();
    if (m.f->C_Logout(gSaveSession) != CKR_OK) state.SkipWithError("save");
    state.PauseTiming();
    if (m.f->C_Login(gSaveSession, CKU_USER, pin(kUserPin), kUserPin.size()) != CKR_OK) state.SkipWithError("login");
    state.ResumeTiming();
  }
}

void BM_Save1000ObjectsBaseline(benchmark::State& state) {
  const std::string path = gDir + "/baseline";
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || write(fd, gSavedBytes.data(), gSavedBytes.size()) != static_cast<ssize_t>(gSavedBytes.size()) ||
        fsync(fd) != 0)
      state.SkipWithError("write");
    close(fd);
  }
  state.counters["bytes"] = static_cast<double>(gSavedBytes.size());
}

// The floor of a save that readers always find whole: the same bytes to a new file, synced,
// renamed over the old one, and the folder synced.
void BM_Save1000ObjectsRenameFloor(benchmark::State& state) {
  const std::string path = gDir + "/floor", tmp = path + ".new";
  for (auto _ : state) {
    // O_EXCL demands that the temporary name is free, which holds in each round because the rename
    // of the round before moved it away.
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || write(fd, gSavedBytes.data(), gSavedBytes.size()) != static_cast<ssize_t>(gSavedBytes.size()) ||
        fsync(fd) != 0 || rename(tmp.c_str(), path.c_str()) != 0)
      state.SkipWithError("write");
    close(fd);
    // Syncing the file covers its contents but not its name; the rename is made durable by syncing
    // the folder that holds the entry.
    const int dir = open(gDir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir < 0 || fsync(dir) != 0) state.SkipWithError("folder");
    close(dir);
  }
}

// The file after one save of 1,000 objects, for the baseline.
bool prepareSave(Module& m) {
  if (m.f->C_OpenSession(m.slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &gSaveSession) != CKR_OK ||
      !fill1000(m, gSaveSession) || !saveAndLogIn(m, gSaveSession))
    return false;
  // The file is read after the logout has written it. A missing file gives an empty string, which
  // the size check below turns into a failed set-up.
  std::ifstream in(gDir + "/Slot0.kst", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  gSavedBytes = ss.str();
  return gSavedBytes.size() > 4096;
}

BENCHMARK_CAPTURE(BM_EncryptAesCbcPad64k, token, 0);
BENCHMARK_CAPTURE(BM_EncryptAesCbcPad64k, reference, 1);
BENCHMARK_CAPTURE(BM_DigestSha256_64k, token, 0);
BENCHMARK_CAPTURE(BM_DigestSha256_64k, reference, 1);
BENCHMARK_CAPTURE(BM_SignSha256Rsa2048, token, 0);
BENCHMARK_CAPTURE(BM_SignSha256Rsa2048, reference, 1);
BENCHMARK(BM_Save1000Objects)->Iterations(20);
BENCHMARK(BM_Save1000ObjectsBaseline)->Iterations(20);
BENCHMARK(BM_Save1000ObjectsRenameFloor)->Iterations(20);

}  // namespace

int zorBenchSetUp() {
  char tmpl[] = "/tmp/p11bench.XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  gDir = tmpl;
  // The environment is set before either library is loaded and initialised, so that both keep
  // their files under the temporary folder.
  setenv("CRX_PKCS11_ROOT", gDir.c_str(), 1);
  const std::string conf = gDir + "/softhsm2.conf";
  mkdir((gDir + "/tokens").c_str(), 0700);
  // The stream is a temporary that closes at the end of this statement, so the configuration is
  // complete on disk before SoftHSM2 reads it.
  std::ofstream(conf) << "directories.tokendir = " << gDir << "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n";
  setenv("SOFTHSM2_CONF", conf.c_str(), 1);
  if (!loadModule(gOurs, std::string(P11_BENCH_LIB_DIR) + "/libntx8crxs_64.so") || !prepare(gOurs, false) ||
      !prepareSave(gOurs)) {
    std::fprintf(stderr, "the token could not be prepared\n");
    return 1;
  }
  if (!loadModule(gRef, "/usr/lib/softhsm/libsofthsm2.so") || !prepare(gRef, true)) {
    std::fprintf(stderr, "the reference token could not be prepared\n");
    return 1;
  }
  return 0;
}

void zorBenchTearDown() {
  // f is still null for a library whose set-up was not reached or failed to load. Both are
  // finalised before the folder with their files is removed.
  if (gOurs.f != nullptr) gOurs.f->C_Finalize(nullptr);
  if (gRef.f != nullptr) gRef.f->C_Finalize(nullptr);
  if (!gDir.empty()) {
    const std::string cmd = "rm -rf '" + gDir + "'";
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", gDir.c_str());
  }
}
