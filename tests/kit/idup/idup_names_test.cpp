// Internal names, name sets and the exported name functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kit/idup/include/vexaidup.h"
#include "kit/idup/vexa_name/src/vexaname.h"
#include "kit/idup/vexa_name/src/vexaoid.h"

namespace {
// The buffer borrows the string's bytes and takes its full size, so embedded NULs are counted and
// no terminator is. The cast is there because a gss buffer has no const form.
unsigned setText(NTXVEXAInternalName& n, const std::string& text, gss_OID type = nullptr) {
  gss_buffer_desc b{text.size(), const_cast<char*>(text.data())};
  return n.Set(type, &b);
}
// Reads one label at pos, which Read moves on, and renders it as text, '#' and reported length, so
// a table row can check both together. A read without output gives an empty string, and freeing
// the null value then does nothing.
std::string readLabel(const NTXVEXAInternalName& n, unsigned long& pos, unsigned* rc) {
  gss_buffer_desc out{0, nullptr};
  *rc = n.Read(&out, pos);
  std::string s = out.value ? std::string(static_cast<char*>(out.value)) + "#" + std::to_string(out.length) : "";
  std::free(out.value);
  return s;
}
}  // namespace

TEST(IdupNames, TypesOfSet) {
  NTXVEXAInternalName a, b, c, d;
  // The anonymous and export types are refused when named explicitly, while the reserved text
  // without any type succeeds and makes the name anonymous by itself.
  EXPECT_EQ(setText(a, "x", VEXAGetOID(VEXA_OID_ANONYMOUS)), 36u);
  EXPECT_EQ(setText(b, "x", VEXAGetOID(VEXA_OID_EXPORT_NAME)), 36u);
  EXPECT_EQ(setText(c, VEXA_ANONYMOUS_TEXT), 0u);
  // The comparison is between pointers, so the name has to return the shared table entry and not
  // an equal copy.
  EXPECT_EQ(c.GetNameType(), VEXAGetOID(VEXA_OID_ANONYMOUS));
  EXPECT_EQ(d.Set(nullptr, static_cast<gss_buffer_t>(nullptr)), 10u);
}

TEST(IdupNames, TextStopsAtNulButLengthStays) {
  NTXVEXAInternalName n;
  // The explicit 5 is needed: built from the literal alone, the string would end at the NUL and
  // the test would lose its point.
  ASSERT_EQ(setText(n, std::string("ab\0cd", 5)), 0u);
  EXPECT_STREQ(n.text(), "ab");
  gss_buffer_desc out{0, nullptr};
  ASSERT_EQ(n.Display(&out, nullptr), 0u);
  EXPECT_EQ(out.length, 5u);
  std::free(out.value);
}

// A label's length includes its terminator, so "A" reports 2 and an empty label 1. The first line
// is the database and is never a label. An empty label in the middle is kept, but a newline after
// the last label adds none. An expanded name returns its whole text, 6 characters plus 1, and does
// so again at the end.
TEST(IdupNames, ReadLabelsTable) {
  const struct {
    const char* text;
    bool expanded;
    const char* labels;  // "label#length " per label, then what a read at the end gives and its status
  } rows[] = {{"db\nA\nB", false, "A#2 B#2 5"},
              {"db", false, "5"},
              {"db\n", false, "#1 5"},
              {"db\nA\n", false, "A#2 5"},
              {"db\nA\n\nB", false, "A#2 #1 B#2 5"},
              {"db\nA\nB", true, "db\nA\nB#7 db\nA\nB#7 0"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    NTXVEXAInternalName n;
    n.expanded = r.expanded;
    ASSERT_EQ(setText(n, r.text), 0u);
    std::string got;
    unsigned long pos = 0;
    unsigned rc = 0;
    // Five rounds are more than any row needs (the longest has three labels) and stop the loop if
    // the position never reaches the end mark.
    for (int i = 0; i < 5; ++i) {
      const std::string l = readLabel(n, pos, &rc);
      if (rc) break;
      got += l + " ";
      if (pos == VEXA_NAME_END) {
        // Reading once more from the end mark is deliberate: a plain name answers with status 5,
        // an expanded one repeats its text with status 0.
        const std::string again = readLabel(n, pos, &rc);
        if (rc == 0) got += again + " ";
        break;
      }
    }
    got += std::to_string(rc);
    EXPECT_EQ(got, r.labels);
  }
}

TEST(IdupNames, DatabasePathAndCanonicalForm) {
  NTXVEXAInternalName n;
  setText(n, "\nA");
  gss_buffer_desc out{0, nullptr};
  // The text before the first newline is the database path, and here it is empty.
  EXPECT_EQ(n.GetDatabasePath(&out), 10u);
  NTXVEXAInternalName anon;
  setText(anon, VEXA_ANONYMOUS_TEXT);
  EXPECT_EQ(anon.CanonicalizeName(VEXAGetOID(VEXA_OID_PKCS7)), 36u);
  NTXVEXAInternalName user;
  setText(user, "db\nA");
  // Status 24 is for an identifier that is not the mechanism. The failed call leaves the name
  // uncanonicalized, so the Export that follows is refused with 2.
  EXPECT_EQ(user.CanonicalizeName(VEXAGetOID(VEXA_OID_SHA1)), 24u);
  EXPECT_EQ(user.Export(&out), 2u);
  NTXVEXAInternalName plain;
  plain = user;
  EXPECT_TRUE(plain == user);
  ASSERT_EQ(user.CanonicalizeName(VEXAGetOID(VEXA_OID_PKCS7)), 0u);
  // Only user was canonicalized after the copy, so equality takes more than the text into account.
  EXPECT_FALSE(plain == user);
}

TEST(IdupNames, ExportTokenIsInHostOrder) {
  NTXVEXAInternalName n;
  setText(n, "db\nA");
  ASSERT_EQ(n.CanonicalizeName(VEXAGetOID(VEXA_OID_PKCS7)), 0u);
  gss_buffer_desc out{0, nullptr};
  ASSERT_EQ(n.Export(&out), 0u);
  std::string want;
  // The type written at each call fixes the width of the field, and the bytes are taken as they
  // lie in memory. With the widths used here the token is 2+2+8+4+4+2+10 = 32 bytes. Identifier
  // lengths take 16 bits, but the name length takes 32.
  auto field = [&](auto v) { want.append(reinterpret_cast<const char*>(&v), sizeof v); };
  field(std::uint16_t{0x0401});
  field(std::uint16_t{8});
  want += "\x2a\x86\x48\x86\xf7\x0d\x01\x07";
  field(std::uint32_t{4});
  want += std::string("db\nA", 4);
  field(std::uint16_t{10});
  want += "\x2a\x86\x48\x86\xf7\x12\x01\x02\x01\x01";
  EXPECT_EQ(std::string(static_cast<char*>(out.value), out.length), want);
  std::free(out.value);
}

TEST(IdupNames, SetsCopyAndRemoveFirstEqualMember) {
  NTXVEXAInternalName n, other;
  setText(n, "db\nA");
  setText(other, "db\nB");
  NTXVEXAInternalNameSet set;
  int index = 0;
  EXPECT_EQ(set.AddMember(&n, index), 0u);
  // Indexes count from 1, and adding an equal name again makes a second member; OID sets, by
  // contrast, drop duplicates.
  EXPECT_EQ(index, 1);
  set.AddMember(&n, index);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(set.RemoveMember(&other), 6u);
  EXPECT_EQ(set.RemoveMember(&n), 0u);
  EXPECT_EQ(set.GetCount(), 1u);
  EXPECT_EQ(set.AddMember(nullptr, index), 6u);
  set.RemoveAllMembers();
  EXPECT_EQ(set.GetMember(nullptr), nullptr);
}

TEST(IdupNames, ExpandedSetsOneNamePerLabel) {
  NTXVEXAInternalName n, flat;
  setText(n, "db\nA\nB");
  setText(flat, "db");
  NTXVEXAInternalNameSet in, out;
  int index = 0;
  in.AddMember(&n, index);
  ASSERT_EQ(in.CopyExpandedNameSet(&out), 0u);
  ASSERT_EQ(out.GetCount(), 2u);
  EXPECT_STREQ(out.GetMember(nullptr)->text(), "db\nA");
  // GetMember steps through the set: null asks for the first member, and a member asks for the one
  // after it.
  EXPECT_STREQ(out.GetMember(out.GetMember(nullptr))->text(), "db\nB");
  NTXVEXAInternalNameSet none, target;
  none.AddMember(&flat, index);
  // A name without labels has nothing to expand, so the call reports 1 and leaves the target
  // empty.
  EXPECT_EQ(none.CopyExpandedNameSet(&target), 1u);
  EXPECT_EQ(target.GetCount(), 0u);
  in.RemoveAllMembers();
  out.RemoveAllMembers();
  none.RemoveAllMembers();
}

TEST(IdupNames, ExportedFunctionsStatusTable) {
  OM_uint32 minor = 0;
  gss_name_t name = nullptr;
  gss_buffer_desc text{4, const_cast<char*>("db\nA")};
  EXPECT_EQ(gss_import_name(&minor, &text, VEXAGetOID(5), &name), GSS_S_BAD_NAME);
  EXPECT_EQ(minor, 36u);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(gss_import_name(&minor, &text, nullptr, nullptr), GSS_S_FAILURE);
  EXPECT_EQ(minor, 11u);
  gss_name_t none = nullptr;
  EXPECT_EQ(gss_release_name(&minor, &none), GSS_S_BAD_NAME);
  // The two release functions differ on a null name: the gss form answers GSS_S_BAD_NAME, the idup
  // form GSS_S_FAILURE with minor 10.
  EXPECT_EQ(idup_release_name(&minor, &none), GSS_S_FAILURE);
  EXPECT_EQ(minor, 10u);
  EXPECT_EQ(ntxvexa_import_name(&text, 3, &name), 36u);
  ASSERT_EQ(gss_import_name(&minor, &text, nullptr, &name), GSS_S_COMPLETE);
  idup_name_set set = idup_create_empty_name_set(&minor);
  OM_uint32 index = 0;
  // Removing from an empty set fails with 6, whereas further down a name that is not in a filled
  // set is reported as complete and the count stays at 2. Callers who need to know whether
  // something was removed must compare counts.
  EXPECT_EQ(idup_remove_name_set_member(set, name, &minor), GSS_S_FAILURE);
  EXPECT_EQ(minor, 6u);
  idup_add_name_set_member(set, name, &minor, &index);
  idup_add_name_set_member(set, name, &minor, &index);
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(set->count, 2u);
  gss_name_t stranger = nullptr;
  gss_buffer_desc other{4, const_cast<char*>("db\nZ")};
  gss_import_name(&minor, &other, nullptr, &stranger);
  EXPECT_EQ(idup_remove_name_set_member(set, stranger, &minor), GSS_S_COMPLETE);
  EXPECT_EQ(set->count, 2u);
  EXPECT_EQ(idup_release_name_set(&minor, &set), GSS_S_COMPLETE);
  EXPECT_EQ(set, nullptr);
  // The names are released on their own after the set is gone, so releasing the set must not
  // release them.
  gss_release_name(&minor, &stranger);
  gss_release_name(&minor, &name);
}

// A container handle is a buffer holding one pointer: a shorter one is refused before
// anything is read from it.
TEST(IdupNames, ShortContainerHandlesAreRefused) {
  const std::string dn = "CN=User,O=Idup Tests,C=US";
  gss_buffer_desc subject{dn.size(), const_cast<char*>(dn.data())};
  // The token only has to be non-null, since the short handle is refused first.
  int tokenStandIn = 0;
  ntxvexa_token_t token = reinterpret_cast<ntxvexa_token_t>(&tokenStandIn);
  for (std::size_t length : {std::size_t{1}, std::size_t{4}, sizeof(void*) - 1}) {
    SCOPED_TRACE(length);
    // The block is exactly as long as the buffer claims, so a memory checker would catch a read of
    // a whole pointer. On a 64-bit platform the lengths tried are 1, 4 and 7.
    void* value = std::malloc(length);
    ASSERT_NE(value, nullptr);
    // A pattern that is not zero rules out a refusal that comes merely from finding a null
    // pointer.
    std::memset(value, 0x5A, length);
    gss_buffer_desc cc{length, value};
    gss_name_t name = nullptr;
    EXPECT_EQ(ntxvexa_import_recipient_cert(&cc, &subject, nullptr, nullptr, nullptr, nullptr, &name), 10u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(ntxvexa_add_pkcs11token_to_creds(&cc, token), 10u);
    OM_uint32 minor = 0;
    gss_cred_id_t cred = nullptr;
    gss_OID_set mechs = nullptr;
    gss_buffer_t usage = nullptr;
    OM_uint32 timeRec = 0;
    EXPECT_EQ(idup_acquire_cred_with_auth(nullptr, &cc, 0, nullptr, nullptr, &minor, &cred, &mechs, &usage, &timeRec),
              static_cast<OM_uint32>(GSS_S_FAILURE));
    EXPECT_EQ(minor, 10u);
    gss_buffer_t held = &cc;
    minor = 0;
    EXPECT_EQ(vexa_abolish_creds(&held, &minor), static_cast<OM_uint32>(GSS_S_NO_CRED));
    EXPECT_EQ(minor, 10u);
    // A refused handle stays with the caller, who still has to free it.
    EXPECT_EQ(held, &cc);
    std::free(value);
  }
}
