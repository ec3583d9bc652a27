// The client-to-client query, scan, configuration and perform-action verbs against
// byte vectors laid out from their tables, and their readers at and past every limit.
#include "common/cu/icverbs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/com/wire/sharedvals.h"
#include "common/cu/frame/cuverb.h"
#include "common/ut/base/byteorder.h"
#include "icverb_bytes.h"

namespace icverbs_test {

using icbytes::Buf;
using icbytes::Bytes;
using icbytes::In;
using icbytes::ucs;

// The raised code of a plain reader, 0 when it returned.
template <class F>
int raised(F f) {
  // Only a thrown int is turned into a result; an exception of another type passes through and
  // fails the running test. A return value of f is dropped, so an error code that is returned
  // rather than thrown would show up here as 0.
  try {
    f();
  } catch (int rc) {
    return rc;
  }
  return 0;
}

// ---- Packers ---------------------------------------------------------------------------

TEST(IcVerbs, BackQueryWithEveryStringAbsentIsItsFixedSize) {
  // With q value-initialised every string pointer is null, so the wanted verb has no variable
  // area: 113 bytes in total, with each string descriptor left at zero offset and zero length.
  Buf b;
  backQryReq_t q{};
  q.confirms = 10;
  q.fsID = 0x01020304;
  q.objType = 2;
  q.codePage = 0x7000;
  q.vssType = 99;
  q.ordering = 1;
  q.backupType = 7;
  q.backupDest = 1;
  // This must be an ASSERT, because bytes() takes its length from the total at offset 8. If
  // packing stopped before writing the header, that length would be 0 and the comparison below
  // would say nothing useful.
  ASSERT_EQ(iccuPackBackQry(b.v(), &q), 0);
  In want(VB_diBackQry, 113);
  want.u16(16, 10).u32(26, 0x01020304).u8(30, 2).u8(53, 1).u16(61, 0x7000).u32(77, 99).u8(82, 7).u8(83, 1);
  EXPECT_EQ(b.bytes(), want.b);
}

// Descriptor offsets count from the end of the fixed part, and lengths are in bytes, two for each
// character. Here N gets 0/2, /h gets 2/4, /l gets 6/4 and T gets 10/2, which makes 113 + 12 = 125
// bytes. The empty fs is not appended to the wanted verb, so its descriptor has to stay zero and
// the strings after it must not shift.
TEST(IcVerbs, BackQueryStringsFollowTheirOrderAndEmptyOnesStayOut) {
  Buf b;
  backQryReq_t q{};
  q.node = "N";
  q.fs = "";
  q.hl = "/h";
  q.ll = "/l";
  q.requestToken = "T";
  ASSERT_EQ(iccuPackBackQry(b.v(), &q), 0);
  In want(VB_diBackQry, 113);
  want.text(18, "N").text(31, "/h").text(35, "/l").text(84, "T");
  EXPECT_EQ(b.bytes(), want.b);
}

// Each row pairs one request packer with the complete verb it must build, so a stray byte in a
// field the row does not mention fails as well.
TEST(IcVerbs, RequestsOfTheVirtualMachineKinds) {
  // A lambda converts to a plain function pointer only if it captures nothing, so each one builds
  // its own request inside its body.
  struct Row {
    const char* name;
    int (*pack)(unsigned char*);
    Bytes want;
  };
  const Row rows[] = {
      {"file-level restore is 16 bytes",
       [](unsigned char* v) { return iccuPackFileLevelRestoreQry(v, nullptr); }, In(VB_diQueryFileLevelRestore, 16).b},
      {"VM information with both flags",
       [](unsigned char* v) {
         // The flags are normalised rather than copied: neither 5 nor 9 appears in the wanted
         // verb, which has 1 at offsets 16 and 17 and 0 at 18.
         vmInfoQryReq_t q{1, 5, 9};
         return iccuPackVmInfoQry(v, &q);
       },
       In(VB_diQueryVMInfo, 19).u8(16, 1).u8(17, 1).b},
      {"vApp information",
       [](unsigned char* v) {
         // Two values go in, but the wanted verb is 17 bytes long and so has room for a single
         // byte after the 16-byte header.
         vappInfoQryReq_t q{1, 1};
         return iccuPackVappInfoQry(v, &q);
       },
       In(VB_diQueryVappInfo, 17).u8(16, 1).b},
      {"instant restore without strings",
       [](unsigned char* v) {
         // A static object starts out zeroed, so every name is an empty string. Each lambda has
         // its own static q, so the name copied in by the next row does not reach this one.
         static vmInstantInfoQryReq_t q{};
         return iccuPackVmInstantInfoQry(v, &q);
       },
       In(VB_diQueryVMInstantInfo, 24).b},
      {"instant restore with only the VM name at offset 0",
       [](unsigned char* v) {
         // Since the earlier strings are empty and take no space, VM1 starts the variable area:
         // the descriptor at 20 holds offset 0 and length 6, and the verb ends at 30 bytes.
         static vmInstantInfoQryReq_t q{};
         strcpy(q.vmName, "VM1");
         return iccuPackVmInstantInfoQry(v, &q);
       },
       In(VB_diQueryVMInstantInfo, 24).text(20, "VM1").b},
      {"guest information",
       [](unsigned char* v) {
         static guestInfoQryReq_t q{};
         strcpy(q.guestName, "G");
         return iccuPackGuestInfoQry(v, &q);
       },
       In(VB_diQueryGuestInfo, 20).text(16, "G").b},
      {"guest scan without protected fields",
       [](unsigned char* v) {
         // Both protected lengths are zero here, so the descriptors at 20 and 24 must remain 0/0
         // although the domain name has been appended.
         static startScanReq_t q{};
         strcpy(q.scanDomainName, "D");
         return iccuPackStartScan(v, &q);
       },
       In(VB_diStartGuestScan, 28).text(16, "D").b},
      {"guest scan with both protected fields as given",
       [](unsigned char* v) {
         static startScanReq_t q{};
         strcpy(q.scanDomainName, "D");
         // The protected fields are counted bytes and are not widened to 16-bit units as the
         // domain name is. D takes 0/2, the user bytes 2/2 and the password byte 4/1, for 28 + 5 =
         // 33 bytes.
         q.userLength = 2;
         q.domainPasswordUser[0] = 0xAA;
         q.domainPasswordUser[1] = 0xBB;
         q.passwordLength = 1;
         q.scanDomainPassword[0] = 0xCC;
         return iccuPackStartScan(v, &q);
       },
       In(VB_diStartGuestScan, 28).text(16, "D").raw(20, {0xAA, 0xBB}).raw(24, {0xCC}).b},
      {"VSS components",
       [](unsigned char* v) {
         vssQryComponentsReq_t q{0x0102};
         return iccuPackVssQryComponents(v, &q);
       },
       In(VB_diVSSQryComponents, 18).u16(16, 0x0102).b},
      {"VSS managed capacity",
       [](unsigned char* v) {
         vssQryManagedCapacityReq_t q{3};
         return iccuPackVssQryManagedCapacity(v, &q);
       },
       In(VB_diVSSQryManagedCapacity, 18).u16(16, 3).b},
  };
  for (const Row& r : rows) {
    // A fresh zeroed buffer for each row keeps bytes of a longer verb from showing through in
    // fields that the next packer leaves unset.
    Buf b;
    ASSERT_EQ(r.pack(b.v()), 0) << r.name;
    EXPECT_EQ(b.bytes(), r.want) << r.name;
  }
}

// The wanted verbs here leave offset 14 to ordinary fields, so In is built with dataOffset false;
// otherwise the fixed size would be written over whatever the verb keeps there.
TEST(IcVerbs, ConfigurationAndActionVerbs) {
  struct Row {
    const char* name;
    int (*pack)(unsigned char*);
    Bytes want;
  };
  // These rows fix two conventions for empty fields. Some packers give an empty field the current
  // end of the variable area as its offset, others leave the descriptor 0/0; the two differ only
  // once something has been appended. In the hardware answer row, 0x101 goes into the single byte
  // at 22 as 1.
  const Row rows[] = {
      {"perform action as the proxy call sends it: 44 bytes and 40 of text",
       [](unsigned char* v) { return iccuPackPerformAction(v, 4, 17, "sendPerformActionReq", 0, 0, nullptr); },
       In(VB_icPerformAction, 44, false).u8(14, 4).u8(15, 17).text(20, "sendPerformActionReq").b},
      {"perform action with data after the name",
       [](unsigned char* v) {
         // The order of the data does not follow the order of the descriptors. The name comes
         // first at 0/2 through the descriptor at 20, then the three bytes at 2/3 through the one
         // at 16, giving 49 bytes in total.
         static const unsigned char d[] = {1, 2, 3};
         return iccuPackPerformAction(v, 1, 2, "f", 7, 3, d);
       },
       In(VB_icPerformAction, 44, false).u8(14, 1).u8(15, 2).u32(24, 7).text(20, "f").raw(16, {1, 2, 3}).b},
      {"configuration query with every string empty is 81 bytes",
       [](unsigned char* v) {
         // An empty field appended to an empty variable area gets 0/0, so all eight descriptors
         // equal the zeroes they started with and the total stays at 81.
         return iccuPackQryCfg(v, 0, 0, 0, "", 0, "", "", nullptr, 0, 0, "", "", "", "", 0, 0);
       },
       In(VB_icQryCfg, 81, false).raw(20, {}).raw(28, {}).raw(32, {}).raw(36, {}).raw(41, {}).raw(45, {}).raw(49, {})
           .raw(53, {}).b},
      {"configuration query: the password travels as the bytes given",
       [](unsigned char* v) {
         // Here the empty fields are visible. f, s and u take two bytes each and the password two
         // raw bytes, so the three empty descriptors at 41, 45 and 49 hold offset 8 with length 0,
         // and 1500 follows at 8/8. The -1 is sent as four 0xFF bytes at 16.
         static const unsigned char sealed[] = {0x10, 0x20};
         return iccuPackQryCfg(v, 1, 2, -1, "f", 5, "s", "u", sealed, 2, 3, "", "", "", "1500", 60, 4);
       },
       In(VB_icQryCfg, 81, false).u8(14, 1).u8(15, 2).u32(16, 0xFFFFFFFF).u32(24, 5).u8(40, 3).u32(57, 60)
           .u32(61, 4).text(20, "f").text(28, "s").text(32, "u").raw(36, {0x10, 0x20}).raw(41, {}).raw(45, {})
           .raw(49, {}).text(53, "1500").b},
      {"file-system answer without a list keeps its descriptor 0/0",
       [](unsigned char* v) {
         // The five strings fill 14 bytes, yet the absent list must not record 14 as its offset.
         // Negative values keep their two's complement form at the width of their field: -1
         // becomes 0xFFFF in 16 bits and -3 becomes 0xFFFFFFFD in 32.
         return iccuPackQryCfgFSResp(v, "f", 1, 2, 3, 4, 5, "/a", "/l", -1, 2, -3, "S", "M", 0, nullptr);
       },
       In(VB_icQryCfgFSResp, 82, false).u32(18, 1).u32(22, 2).u32(26, 3).u32(30, 4).u32(34, 5).u16(50, 0xFFFF)
           .u16(52, 2).u32(54, 0xFFFFFFFD).text(14, "f").text(38, "/a").text(42, "/l").text(58, "S").text(62, "M").b},
      {"hardware answer",
       [](unsigned char* v) { return iccuPackQryCfgHWResp(v, "f", 9, 0x101, 1, 3, "v", "m", 4, "h"); },
       In(VB_icQryCfgHWResp, 56, false).u32(18, 9).u8(22, 1).u8(23, 1).u16(24, 3).u16(34, 4).text(14, "f").text(26, "v")
           .text(30, "m").text(36, "h").b},
      {"plain answer leaves empty strings out",
       [](unsigned char* v) { return iccuPackPerformActionResp(v, "", 1, -2, nullptr); },
       In(VB_icPerformActionResp, 44, false).u32(18, 1).u16(22, 0xFFFE).b},
      {"database answer",
       [](unsigned char* v) { return iccuPackPerformActionOrxResp(v, "f", 1, 2, 3, 4, "S", "M"); },
       In(VB_icPerformActionOrxResp, 54, false).u32(18, 1).u16(22, 2).u16(24, 3).u32(26, 4).text(14, "f").text(30, "S")
           .text(34, "M").b},
      {"LUN answer",
       [](unsigned char* v) {
         // The list goes out byte for byte after the name: f at 0/2 through the descriptor at 18,
         // then the list at 2/4 through the one at 14.
         static const unsigned char l[] = {0, 2, 0, 'L'};
         return iccuPackPerformActionLunResp(v, "f", 1, l, 4);
       },
       In(VB_icPerformActionLunResp, 42, false).u32(22, 1).text(18, "f").raw(14, {0, 2, 0, 'L'}).b},
      {"initialised snapshot answer",
       [](unsigned char* v) { return iccuPackInitSnapResp(v, "f", 1, 0x51, 3, ""); },
       In(VB_icPerformActionInitSnapResp, 48, false).u32(18, 1).u32(22, 0x51).u16(26, 3).text(14, "f").raw(28, {}).b},
      {"hardware action answer",
       [](unsigned char* v) { return iccuPackPerformActionHwResp(v, "f", 1, 2, 3, 4, "h"); },
       In(VB_icPerformActionHwResp, 48, false).u32(18, 1).u16(22, 2).u16(24, 3).u16(26, 4).text(14, "f").text(28, "h").b},
      {"VM answer with three empty blobs at the end of the text",
       [](unsigned char* v) {
         // f and m take four bytes, so each empty blob has offset 4 and length 0 instead of 0/0,
         // and the verb is 58 bytes long.
         return iccuPackPerformActionVmResp(v, "f", 1, 2, 3, "m", nullptr, 0, 0, nullptr, 0, 0, nullptr, 0, 0);
       },
       In(VB_icPerformActionVmResp, 54, false).u32(18, 1).u16(22, 2).u16(24, 3).text(14, "f").text(38, "m").raw(42, {})
           .raw(46, {}).raw(50, {}).b},
  };
  for (const Row& r : rows) {
    Buf b;
    ASSERT_EQ(r.pack(b.v()), 0) << r.name;
    EXPECT_EQ(b.bytes(), r.want) << r.name;
  }
}

// Two refusals are kept apart by their codes: 113 for a null buffer and 136 for content too long
// to be carried. The 113 here is a return code and has nothing to do with the 113-byte fixed part
// of the backup query.
TEST(IcVerbs, PackersRefuseANullBufferAndWhatWouldNotFit) {
  backQryReq_t q{};
  EXPECT_EQ(iccuPackBackQry(nullptr, &q), 113);
  EXPECT_EQ(iccuPackFileLevelRestoreQry(nullptr, nullptr), 113);
  EXPECT_EQ(iccuPackPerformAction(nullptr, 0, 0, "", 0, 0, nullptr), 113);
  EXPECT_EQ(iccuPackInitSnapResp(nullptr, "", 0, 0, 0, ""), 113);
  Buf b;
  const std::string most(IC_TEXT_MAX, 'a'), tooLong(IC_TEXT_MAX + 1, 'a');
  // q holds only the pointer, so the string has to stay alive and unchanged until the packer has
  // returned.
  q.hl = most.c_str();
  EXPECT_EQ(iccuPackBackQry(b.v(), &q), 0) << "8,193 characters fit";
  q.hl = tooLong.c_str();
  EXPECT_EQ(iccuPackBackQry(b.v(), &q), 136) << "8,194 characters are refused, not cut";
  // Descriptors are 16 bits wide: the variable area ends at 65,535 bytes.
  std::vector<unsigned char> big(IC_BLOB_MAX, 1);
  EXPECT_EQ(iccuPackPerformAction(b.v(), 0, 0, "", 0, IC_BLOB_MAX, big.data()), 0);
  // The limit applies to the variable area as a whole. The blob alone just fits in the call above,
  // and the two bytes of the one-character name are enough to tip it over.
  EXPECT_EQ(iccuPackPerformAction(b.v(), 0, 0, "x", 0, IC_BLOB_MAX, big.data()), 136);
  // The vector grows along with the length passed below, so a packer that did read the whole blob
  // would stay inside its memory.
  big.push_back(1);
  EXPECT_EQ(iccuPackPerformAction(b.v(), 0, 0, "", 0, IC_BLOB_MAX + 1, big.data()), 136);
}

// ---- Readers ---------------------------------------------------------------------------

In backAnswer(unsigned version) {
  // Every optional field is filled whatever the version, so two answers differ only in the 16 bits
  // at offset 12 and any difference in the result comes from the reader's version check.
  In a(VB_diBackQryResp, 220);
  a.u16(12, version).text(16, "N1").text(20, "/fs").u32(24, 7).u16(28, 0x1234).text(30, "/h").text(34, "/l");
  a.u8(207, 9).raw(102, {1, 2}).text(203, "exp").text(208, "real");
  // This is the last of the eight bytes at 212 to 219, the low-order one in big-endian order, so
  // the field reads as 0x44. It is also the last byte of the 220-byte fixed part.
  a.b[212 + 7] = 0x44;
  return a;
}

TEST(IcVerbs, BackAnswerVersionsDecideTheOptionalFields) {
  auto r = std::make_unique<backQryResp_t>();
  memset(r.get(), 0, sizeof *r);
  // The marker text shows whether a field was written at all; a zeroed field could not be told
  // from one the reader had set to an empty string.
  strcpy(r->exposedName, "kept");
  strcpy(r->realFsName, "kept");
  In v1 = backAnswer(1);
  EXPECT_EQ(iccuUnpackBackQryResp(v1.v(), r.get()), 0);
  EXPECT_STREQ(r->node, "N1");
  EXPECT_EQ(r->objType, 0x34) << "the low byte of type";
  EXPECT_EQ(r->objInfoLength, 2);
  EXPECT_STREQ(r->exposedName, "kept");
  EXPECT_STREQ(r->realFsName, "kept");
  // The verb carries 0x44 at 212 as well, so getting 9 shows that a version 1 answer is read from
  // the single byte and the wider field is ignored.
  EXPECT_EQ(r->vmAppProtectType, 9u) << "the byte at 207";
  In v4 = backAnswer(4);
  // The same structure is reused, so the two marker texts must now be overwritten.
  EXPECT_EQ(iccuUnpackBackQryResp(v4.v(), r.get()), 0);
  EXPECT_STREQ(r->exposedName, "exp");
  EXPECT_STREQ(r->realFsName, "real");
  EXPECT_EQ(r->vmAppProtectType, 0x44u) << "the eight bytes at 212";
}

// The text limits are tested from both sides: 63 characters pass and 64 raise for the node, 38
// pass and 39 raise for the VM id. A text that is too long is refused, not shortened.
TEST(IcVerbs, PlainReadersRaiseForWhatDoesNotFit) {
  auto back = std::make_unique<backQryResp_t>();
  auto vm = std::make_unique<vmInfoQryResp_t>();
  struct Row {
    const char* name;
    Bytes verb;
    int code;
  };
  In badDesc = In(VB_diQueryVMInfoResp, 150);
  // The descriptor claims 16 bytes from offset 32,752 of the variable area, although the whole
  // verb is only 150 bytes long.
  badDesc.u16(16, 0x7FF0).u16(18, 16);
  In shortVerb = In(VB_diQueryVMInfoResp, 150);
  shortVerb.b.resize(60);
  // The total in the header has to be lowered with the vector. It is what tells the reader the
  // size, and a total still at 150 would let it read past the 60 bytes that are left.
  SetFour(shortVerb.b.data() + 8, 60);
  const Row rows[] = {
      {"a node of 64 characters", In(VB_diBackQryResp, 220).text(16, std::string(64, 'n')).b, 136},
      {"a node of 63 characters", In(VB_diBackQryResp, 220).text(16, std::string(63, 'n')).b, 0},
      {"a VM id of 39 characters", In(VB_diQueryVMInfoResp, 150).text(32, std::string(39, 'i')).b, 136},
      {"a VM id of 38 characters", In(VB_diQueryVMInfoResp, 150).text(32, std::string(38, 'i')).b, 0},
      {"a descriptor outside the verb", badDesc.b, 136},
      {"a verb shorter than its fixed part", shortVerb.b, 136},
  };
  for (const Row& r : rows) {
    // The reader is chosen by the code stored in the verb, so a row for a third kind of answer
    // would need its own branch here.
    const bool isBack = GetFour(r.verb.data() + 4) == VB_diBackQryResp;
    const int got = raised([&] {
      if (isBack)
        iccuUnpackBackQryResp(r.verb.data(), back.get());
      else
        iccuUnpackVmInfoQryResp(r.verb.data(), vm.get());
    });
    EXPECT_EQ(got, r.code) << r.name;
  }
  // A null verb raises 113, not the 136 used for content that does not fit.
  EXPECT_EQ(raised([&] { iccuUnpackVmInfoQryResp(nullptr, vm.get()); }), 113);
}

// Unlike the plain readers, these report through their return value, so they are called without
// raised(). A wrong version, a wrong code and a null verb all give 113.
TEST(IcVerbs, CheckedReadersRefuseVersionsAndCodes) {
  startScanResp_t s{};
  // The caller states the room for the token before the call, and the reader checks the token
  // against it.
  s.scanTokenSize = sizeof s.scanToken;
  strcpy(s.scanToken, "untouched");
  In v2 = In(VB_diStartGuestScanResp, 24).u16(12, 2).u32(16, 5).text(20, "T");
  EXPECT_EQ(iccuUnpackStartScanResp(v2.v(), &s), 113);
  // The refused verb holds both a token and the return code 5, so the unchanged fields show that
  // the version is checked before anything is stored.
  EXPECT_STREQ(s.scanToken, "untouched");
  EXPECT_EQ(s.returnCode, 0);
  In v1 = In(VB_diStartGuestScanResp, 24).u32(16, 5).text(20, "T");
  EXPECT_EQ(iccuUnpackStartScanResp(v1.v(), &s), 0);
  EXPECT_STREQ(s.scanToken, "T");
  EXPECT_EQ(s.returnCode, 5);
  // The token is one character long and still does not fit in a room of 1, so the room has to
  // include the terminator.
  s.scanTokenSize = 1;
  EXPECT_EQ(iccuUnpackStartScanResp(v1.v(), &s), 136) << "a token longer than the caller's room";

  char name[64], msg[64];
  uint32_t sum = 0;
  int16_t rc = 0;
  In resp = In(VB_icPerformActionResp, 44, false).u32(18, 3).u16(22, 0xFFFF).text(14, "f").text(24, "m");
  EXPECT_EQ(iccuUnpackPerformActionResp(resp.v(), name, sizeof name, &sum, &rc, msg, sizeof msg), 0);
  EXPECT_STREQ(name, "f");
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(msg, "m");
  // Only the code differs from the verb just accepted, so the refusal can have no other cause.
  In other = resp;
  SetFour(other.b.data() + 4, VB_icPerformActionHwResp);
  EXPECT_EQ(iccuUnpackPerformActionResp(other.v(), name, sizeof name, &sum, &rc, msg, sizeof msg), 113);
  In ver2 = resp;
  ver2.u16(12, 2);
  // The verb holds 3 in this field, so 77 can survive only if the reader stops before it.
  sum = 77;
  EXPECT_EQ(iccuUnpackPerformActionResp(ver2.v(), name, sizeof name, &sum, &rc, msg, sizeof msg), 113);
  EXPECT_EQ(sum, 77u) << "nothing read before the version check";
  EXPECT_EQ(iccuUnpackPerformActionResp(nullptr, name, sizeof name, &sum, &rc, msg, sizeof msg), 113);
  uint32_t handle = 0;
  In snap = In(VB_icPerformActionInitSnapResp, 48, false).u32(22, 0x51).text(14, "f").text(28, "");
  EXPECT_EQ(iccuUnpackInitSnapResp(snap.v(), name, sizeof name, &sum, &handle, &rc, msg, sizeof msg), 0);
  EXPECT_EQ(handle, 0x51u);
  // The same verb was accepted just above as version 1, which leaves the version as the only
  // reason to refuse it.
  snap.u16(12, 3);
  EXPECT_EQ(iccuUnpackInitSnapResp(snap.v(), name, sizeof name, &sum, &handle, &rc, msg, sizeof msg), 113);
}

// Here a verb with another code is not an error: the reader returns 0 and leaves the outputs
// alone. A 0 therefore does not prove that they were filled, and a caller who needs to know must
// set them beforehand or look at the code.
TEST(IcVerbs, PlainIcReadersPassOverAnotherCode) {
  char name[16] = "untouched", msg[16] = "";
  uint32_t sum = 9;
  uint16_t hw = 0;
  int16_t rc = 0, reason = 0;
  // The verb is a complete hardware answer apart from its code, so a reader that ignored the code
  // would store f and 1 in place of the markers.
  In hwAnswer = In(VB_icPerformActionHwResp, 48, false).u32(18, 1).text(14, "f").text(28, "h");
  SetFour(hwAnswer.b.data() + 4, VB_icPerformActionResp);
  EXPECT_EQ(iccuUnpackPerformActionHwResp(hwAnswer.v(), name, sizeof name, &sum, &hw, &rc, &reason, msg, sizeof msg),
            0);
  EXPECT_STREQ(name, "untouched");
  EXPECT_EQ(sum, 9u);
}

TEST(IcVerbs, BinaryFieldsAtTheirBuffersEdge) {
  char name[16];
  uint32_t sum = 0;
  unsigned char blob[4];
  In lun = In(VB_icPerformActionLunResp, 42, false).raw(14, {0, 2, 0, 'L'}).text(18, "f").u32(22, 1);
  // The length works both ways: it holds the buffer's capacity going in and the number of bytes
  // stored coming out. It must be set again before every call.
  uint32_t len = 4;
  EXPECT_EQ(raised([&] { iccuUnpackPerformActionLunResp(lun.v(), name, sizeof name, &sum, blob, &len); }), 0);
  EXPECT_EQ(len, 4u);
  // Capacity 0 is a real limit and not a request to skip the list.
  len = 0;
  EXPECT_EQ(raised([&] { iccuUnpackPerformActionLunResp(lun.v(), name, sizeof name, &sum, blob, &len); }), 136)
      << "capacity 0 with a non-empty list";
  len = 3;
  EXPECT_EQ(raised([&] { iccuUnpackPerformActionLunResp(lun.v(), name, sizeof name, &sum, blob, &len); }), 136);

  // The configuration query's password is a binary field as long as its cipher bytes.
  Buf b;
  const unsigned char sealed[] = {1, 2, 3, 4, 5};
  ASSERT_EQ(iccuPackQryCfg(b.v(), 1, 2, 3, "f", 4, "s", "u", sealed, 5, 6, "a", "b", "c", "d", 7, 8), 0);
  uint8_t app = 0, qry = 0, hwt = 0;
  int32_t obj = 0, to = 0, rate = 0;
  char f[8], s[8], u[8], a2[8], b2[8], c2[8], d2[8];
  unsigned char pw[8];
  // The password length follows the same rule: 8 bytes of room go in and the 5 bytes stored come
  // out.
  uint32_t pwLen = sizeof pw;
  EXPECT_EQ(iccuUnpackQryCfg(b.v(), &app, &qry, &obj, f, 8, &sum, s, 8, u, 8, pw, &pwLen, &hwt, a2, 8, b2, 8, c2, 8,
                             d2, 8, &to, &rate),
            0);
  EXPECT_EQ(pwLen, 5u);
  EXPECT_EQ(memcmp(pw, sealed, 5), 0);
  EXPECT_EQ(rate, 8);
  EXPECT_STREQ(d2, "d");
  // One byte less than the password needs. The reader raises instead of delivering a shortened
  // password.
  pwLen = 4;
  EXPECT_EQ(raised([&] {
              iccuUnpackQryCfg(b.v(), &app, &qry, &obj, f, 8, &sum, s, 8, u, 8, pw, &pwLen, &hwt, a2, 8, b2, 8, c2, 8,
                               d2, 8, &to, &rate);
            }),
            136)
      << "a password longer than its receiving buffer";
}

// The answers up to the capacity one are laid out by hand, so their readers are tested without
// relying on a packer. Only the VM answer at the end goes through its packer first.
TEST(IcVerbs, EveryAnswerRoundTripsThroughItsReader) {
  auto flr = std::make_unique<fileLevelRestoreQryResp_t>();
  In f = In(VB_diQueryFileLevelRestoreResp, 57).u32(16, 3).text(28, "VM").u8(52, 2).text(53, "/mnt");
  EXPECT_EQ(iccuUnpackFileLevelRestoreQryResp(f.v(), flr.get()), 0);
  EXPECT_EQ(flr->uiMountID, 3u);
  EXPECT_STREQ(flr->vmName, "VM");
  EXPECT_EQ(flr->numberOfMountPoints, 2);
  EXPECT_STREQ(flr->mountPointInfo, "/mnt");
  auto guest = std::make_unique<guestInfoQryResp_t>();
  // This answer is laid out without dataOffset, so bytes 14 and 15 are zero and the reader has to
  // find the texts behind the 104-byte fixed part without help from that field.
  In g = In(VB_diQueryGuestInfoResp, 104, false).u32(16, 6).u32(24, 11).text(28, "G").text(76, "SQL");
  EXPECT_EQ(iccuUnpackGuestInfoQryResp(g.v(), guest.get()), 0);
  EXPECT_STREQ(guest->vmName, "G");
  EXPECT_STREQ(guest->SQLversion, "SQL");
  EXPECT_EQ(guest->connectionHostVersion, 6u);
  EXPECT_EQ(guest->toolsVersion, 11u);
  auto inst = std::make_unique<vmInstantInfoQryResp_t>();
  In i = In(VB_diQueryVMInstantInfoResp, 46).text(16, "V").u8(40, 1).u8(41, 2).text(42, "d");
  EXPECT_EQ(iccuUnpackVmInstantInfoQryResp(i.v(), inst.get()), 0);
  EXPECT_STREQ(inst->diskInfo, "d");
  EXPECT_EQ(inst->numberOfDisks, 2);
  vappInfoQryResp_t va{};
  In a = In(VB_diQueryVappInfoResp, 20).text(16, "APP");
  EXPECT_EQ(iccuUnpackVappInfoQryResp(a.v(), &va), 0);
  EXPECT_STREQ(va.vappName, "APP");
  auto comp = std::make_unique<vssQryComponentsResp_t>();
  In c = In(VB_diVSSQryComponentsResp, 45).u8(16, 1).text(17, "W").u8(37, 1).u8(43, 4);
  EXPECT_EQ(iccuUnpackVssQryComponentsResp(c.v(), comp.get()), 0);
  EXPECT_STREQ(comp->writerName, "W");
  EXPECT_EQ(comp->level, 4);
  vssQryManagedCapacityResp_t cap{};
  // The two halves of the capacity get different values, so reading them in the wrong order would
  // give 1 instead of 2.
  In m = In(VB_diVSSQryManagedCapacityResp, 28).text(16, "C:").u32(20, 1).u32(24, 2);
  EXPECT_EQ(iccuUnpackVssQryManagedCapacityResp(m.v(), &cap), 0);
  EXPECT_EQ(cap.volCapacityLo, 2u);

  Buf b;
  // Each blob has a byte length and a separate count, and the reader must return both: ab has
  // length 2 and count 1, c has length 1 and count 5. The empty blob between them checks that the
  // third is still found, at offset 6 behind f, m and ab.
  ASSERT_EQ(iccuPackPerformActionVmResp(b.v(), "f", 1, 2, 3, "m", reinterpret_cast<const unsigned char*>("ab"), 2, 1,
                                        nullptr, 0, 0, reinterpret_cast<const unsigned char*>("c"), 1, 5),
            0);
  char name[8], msg[8];
  uint32_t sum = 0, lvN = 0, pvN = 0, logN = 0;
  int16_t rc = 0, reason = 0;
  unsigned char lv[4], pv[4], lg[4];
  uint32_t lvL = 4, pvL = 4, lgL = 4;
  EXPECT_EQ(iccuUnpackPerformActionVmResp(b.v(), name, 8, &sum, &rc, &reason, msg, 8, lv, &lvL, &lvN, pv, &pvL, &pvN, lg,
                                          &lgL, &logN),
            0);
  EXPECT_EQ(lvL, 2u);
  EXPECT_EQ(pvL, 0u);
  EXPECT_EQ(lgL, 1u);
  EXPECT_EQ(logN, 5u);
  EXPECT_EQ(reason, 3);
}

// The client offers no file-level restore of a virtual machine: both calls refuse at
// once, whatever they are given, and write nothing.
TEST(IcVerbs, VmFileLevelRestoreIsRefusedWithoutTouchingItsArguments) {
  // Both buffers are filled with non-zero patterns so that even a write of zeroes would show up in
  // the final comparison.
  std::vector<unsigned char> verb(64, 0x5a), out(64, 0xab);
  const std::vector<unsigned char> verbBefore = verb, outBefore = out;
  EXPECT_EQ(iccuHandleVMFileLevelRestore(verb.data(), out.data(), nullptr), -1);
  // With all pointers null, the call can return -1 only if it refuses before it reads through any
  // of them.
  EXPECT_EQ(iccuHandleVMFileLevelRestore(nullptr, nullptr, nullptr), -1);
  for (int flag : {0, 1}) {
    EXPECT_EQ(iccuUnpackVMFileLevelRestoreResp(verb.data(), out.data(), flag), -1) << "flag " << flag;
    EXPECT_EQ(iccuUnpackVMFileLevelRestoreResp(nullptr, nullptr, flag), -1) << "flag " << flag;
  }
  EXPECT_EQ(verb, verbBefore);
  EXPECT_EQ(out, outBefore);
}

}  // namespace icverbs_test
