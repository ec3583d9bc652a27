// The reader of names written in the RFC 1485 manner, as one table of texts and the
// relative names (in the list's order) or the code they give.
#include "kit/keymgmt/ntxkmrfc1485.h"

#include "kit/core/asn1/names/ntxasncharstring.h"
#include "kit/core/runtime/ntxbuffer.h"
#include "kit/core/runtime/ntxsyslayer.h"
#include "kit/keymgmt/ntxkmapi.h"
#include "kit/keymgmt/ntxkmdn.h"
#include "km_test.h"

namespace {

// The list as text: relative names between "|", pairs between "+", type and value
// between "=" in brackets.
std::string shown(const RDNSeq* seq) {
  std::string out;
  for (const RDNSeq* s = seq; s; s = s->next) {
    if (s != seq) out += "|";
    for (const RDN* r = s->rdn; r; r = r->next) {
      if (r != s->rdn) out += "+";
      out += "[" + std::string(r->type) + "]=[" + std::string(r->value) + "]";
    }
  }
  return out;
}

TEST(KmRfc1485, NamesAsTheReaderSeesThem) {
  const struct {
    const char* name;
    const char* text;
    int rc;
    const char* list;
  } rows[] = {
      {"commas and a semicolon", "CN=Alice, O=Example; C=US", 0, "[C]=[US]|[O]=[Example]|[CN]=[Alice]"},
      {"two pairs in one", "CN=Alice+UID=7, O=X", 0, "[O]=[X]|[CN]=[Alice]+[UID]=[7]"},
      {"quoted comma", "O=\"Example, Inc.\", C=US", 0, "[C]=[US]|[O]=[Example, Inc.]"},
      {"quoted spaces stay", "CN=\" a \"", 0, "[CN]=[ a ]"},
      {"further equals signs", "CN=a=b", 0, "[CN]=[a=b]"},
      {"quotes anywhere go", "CN=a\"b\"c", 0, "[CN]=[abc]"},
      {"no equals sign", "CN", 4, ""},
      {"unclosed quote before a comma", "CN=\"abc, O=x", 3, ""},
      {"unclosed quote before a semicolon", "CN=\"abc; O=x", 1, ""},
      {"unclosed quote at the end", "CN=\"abc", 0, "[CN]=[abc]"},
      {"separator at the very end", "CN=a,", 0, "[CN]=[a,]"},
      {"empty middle name", "CN=a,,O=b", 0, "[O]=[b]||[CN]=[a]"},
      {"backslash is no escape", "CN=a\\,b", 4, ""},
      {"empty text", "", 0, ""},
      {"empty type", " =x", 0, "[]=[x]"},
      {"semicolon at the very end", "CN=a;", 0, "[CN]=[a;]"},
      {"plus inside quotes", "CN=\"a+b\"+SN=c", 0, "[CN]=[a+b]+[SN]=[c]"},
  };
  kmInit();
  for (const auto& r : rows) {
    std::string text = r.text;
    RDNSeq* seq = reinterpret_cast<RDNSeq*>(&text);
    RDNSeq* const before = seq;
    EXPECT_EQ(ParseRDNSeq(text.data(), &seq), r.rc) << r.name;
    EXPECT_EQ(text, r.text) << r.name << ": the input changed";
    if (r.rc != 0) {
      EXPECT_EQ(seq, before) << r.name;
      continue;
    }
    EXPECT_EQ(shown(seq), r.list) << r.name;
    FreeRDNSeq(seq);
  }
  RDNSeq* untouched = reinterpret_cast<RDNSeq*>(&untouched);
  EXPECT_EQ(ParseRDNSeq(nullptr, &untouched), 0);
  EXPECT_EQ(untouched, reinterpret_cast<RDNSeq*>(&untouched));
}

TEST(KmRfc1485, Pieces) {
  kmInit();
  char text[] = "a\"b,c\",d";
  int length = -1;
  EXPECT_EQ(FindNextSeparator(text, &length, ','), 0);
  EXPECT_EQ(length, 7);
  EXPECT_EQ(FindNextSeparator(nullptr, &length, ','), 0);
  EXPECT_EQ(length, 0);
  char spaces[] = "   ";
  EXPECT_STREQ(TrimBlank(spaces), "");
  EXPECT_THROW(TrimBlank(nullptr), NTXException);
  char* none = nullptr;
  EXPECT_EQ(NormalizeDelimit(&none), -1);
  EXPECT_THROW(NormalizeDelimit(nullptr), NTXException);
  char semis[] = "a;b;\"c;d\";";
  char* p = semis;
  EXPECT_EQ(NormalizeDelimit(&p), 0);
  EXPECT_STREQ(semis, "a,b,\"c;d\";");
  char* out = nullptr;
  int quoted = 9;
  char q[] = "\"x\"y";
  EXPECT_EQ(RemoveQuote(&out, q, &quoted), 0);
  EXPECT_STREQ(out, "xy");
  EXPECT_EQ(quoted, 1);
  NTXKM_Free(out);
  EXPECT_EQ(CountRDNSeq(nullptr), 0);
  EXPECT_EQ(ReverseRDNSeqList(nullptr), nullptr);
  FreeRDN(nullptr);
  FreeRDNSeq(nullptr);
}

}  // namespace

namespace {

// The name helpers open the library's trace scope (component 0x80) with their own names.
TEST(KmRfc1485, HelpersTraceTheirNames) {
  kmInit();
  KitTempDir d;
  const std::string file = d.file("names.trc");
  EXPECT_EQ(kmInChild([&] {
              if (NTXKM_StartTrace("tool", file.c_str(), 3, 0) != 0) return 1;
              char text[] = "CN=a, O=b";
              RDNSeq* seq = nullptr;
              if (ParseRDNSeq(text, &seq) != 0 || CountRDNSeq(seq) != 2) return 2;
              seq = ReverseRDNSeqList(seq);
              FreeRDNSeq(seq);
              FreeRDN(nullptr);
              char* tag = KMCMS_GetDNNameFieldTag(KM_DN_CN);
              ntx_free(tag, nullptr);
              const unsigned char der[] = {0x13, 0x03, 'A', 'B', 'C'};
              const NTXBuffer tlv(der, sizeof der);
              char* p = KMCMS_ExtractPrintableString(tlv);
              char* v = KMCMS_ExtractValueString(tlv);
              const bool abc = p && v && std::string(p) == "ABC" && std::string(v) == "ABC";
              ntx_free(p, nullptr);
              ntx_free(v, nullptr);
              if (!abc) return 3;
              char* lines = nullptr;
              KMCMS_AppendString(&lines, "one");
              ntx_free(lines, nullptr);
              NTXASNUTF8String s;
              s.set_value_UTF8("A");
              char* bmp = KMCMS_ExtractBMPString(s);
              ntx_free(bmp, nullptr);
              NTXKM_StopTrace();
              return 0;
            }),
            0);
  const std::string trace = kitReadFile(file);
  for (const char* name : {"CountRDNSeq()", "ReverseRDNSeqList()", "FreeRDNSeq()", "FreeRDN()",
                           "KMCMS_GetDNNameFieldTag()", "KMCMS_ExtractPrintableString()", "KMCMS_ExtractValueString()",
                           "KMCMS_AppendString()", "KMCMS_ExtractBMPString()"})
    EXPECT_NE(trace.find(name), std::string::npos) << name;
}

}  // namespace
