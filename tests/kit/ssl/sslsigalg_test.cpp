// The TLS 1.2 signature-algorithm list: names, values, default order, validity.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/ssl/sslsigalg.h"
#include "kit_trace.h"

namespace {

typedef NTXSigAlgList::NameList Names;
typedef NTXSigAlgList::PairList Pairs;

TEST(SigAlgList, NamesAndValues) {
  const std::pair<const char*, uint32_t> rows[] = {
    {"NTX_TLS_SIGALG_RSA_WITH_MD5", 0x0101},      {"NTX_TLS_SIGALG_RSA_WITH_SHA1", 0x0201},
    {"NTX_TLS_SIGALG_RSA_WITH_SHA224", 0x0301},   {"NTX_TLS_SIGALG_RSA_WITH_SHA256", 0x0401},
    {"NTX_TLS_SIGALG_RSA_WITH_SHA384", 0x0501},   {"NTX_TLS_SIGALG_RSA_WITH_SHA512", 0x0601},
    {"NTX_TLS_SIGALG_DSA_WITH_SHA1", 0x0202},     {"NTX_TLS_SIGALG_ECDSA_WITH_SHA1", 0x0203},
    {"NTX_TLS_SIGALG_ECDSA_WITH_SHA224", 0x0303}, {"NTX_TLS_SIGALG_ECDSA_WITH_SHA256", 0x0403},
    {"NTX_TLS_SIGALG_ECDSA_WITH_SHA384", 0x0503}, {"NTX_TLS_SIGALG_ECDSA_WITH_SHA512", 0x0603},
  };
  for (const auto& r : rows) EXPECT_EQ(NTXSigAlgList::valueOf(r.first), r.second) << r.first;
  EXPECT_EQ(NTXSigAlgList::valueOf("ntx_tls_sigalg_rsa_with_sha1"), 0u);
  Names allowed;
  NTXSigAlgList::setAllowed(allowed);
  ASSERT_EQ(allowed.size(), 12u);
  for (std::size_t i = 1; i < allowed.size(); ++i) EXPECT_LT(allowed[i - 1], allowed[i]);
}

TEST(SigAlgList, DefaultOrder) {
  Pairs p;
  NTXSigAlgList::getDefaultSigAlgListValues(p);
  EXPECT_EQ(p, (Pairs{{3, 1}, {4, 1}, {5, 1}, {6, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 3}, {2, 3}, {2, 1}, {2, 2}}));
  Names d = {"X"};
  NTXSigAlgList::setDefault(d);
  EXPECT_EQ(d.size(), 12u);
  EXPECT_EQ(d[0], "X");
}

TEST(SigAlgList, ParseAndValidity) {
  struct Case {
    const char* text;
    Names names;
    bool valid;
  };
  const Case cases[] = {
    {"NTX_TLS_SIGALG_ECDSA_WITH_SHA256, NTX_TLS_SIGALG_RSA_WITH_SHA1",
     {"NTX_TLS_SIGALG_ECDSA_WITH_SHA256", "NTX_TLS_SIGALG_RSA_WITH_SHA1"}, true},
    {",,NTX_TLS_SIGALG_RSA_WITH_SHA256,,", {"NTX_TLS_SIGALG_RSA_WITH_SHA256"}, true},
    {"NONE", {}, false},
    {"none", {}, false},
    {"NoNe", {}, false},
    {"NTX_TLS_SIGALG_RSA_WITH_SHA256,NTX_TLS_SIGALG_RSA_WITH_SHA256",
     {"NTX_TLS_SIGALG_RSA_WITH_SHA256", "NTX_TLS_SIGALG_RSA_WITH_SHA256"}, false},
    {"ntx_tls_sigalg_rsa_with_sha256", {"ntx_tls_sigalg_rsa_with_sha256"}, false},
    {"NTX_TLS_SIGALG_RSA_WITH_MD5", {"NTX_TLS_SIGALG_RSA_WITH_MD5"}, true},
    {" , ", {}, false},
  };
  for (const Case& c : cases) {
    Names got;
    NTXSigAlgList::parse(c.text, got);
    EXPECT_EQ(got, c.names) << c.text;
    EXPECT_EQ(NTXSigAlgList::isValid(got), c.valid) << c.text;
  }
  Names kept = {"A"};
  NTXSigAlgList::parse("", kept);
  EXPECT_EQ(kept, Names{"A"});
}

TEST(SigAlgList, SetKeepsOldOnRefusal) {
  NTXSigAlgList l;
  EXPECT_EQ(l.getAPIBuffer(), std::string(1, '\0'));
  Pairs p;
  l.getSigAlgListValues(p);
  EXPECT_TRUE(p.empty());
  Names n;
  NTXSigAlgList::parse("NTX_TLS_SIGALG_ECDSA_WITH_SHA256, NTX_TLS_SIGALG_RSA_WITH_SHA1", n);
  l.setSigAlgString(n);
  l.getSigAlgListValues(p);
  EXPECT_EQ(p, (Pairs{{4, 3}, {2, 1}}));
  for (const char* bad : {"NONE", "NTX_TLS_SIGALG_RSA_WITH_SHA1,NTX_TLS_SIGALG_RSA_WITH_SHA1", "nope"}) {
    Names b;
    NTXSigAlgList::parse(bad, b);
    int thrown = 0;
    try {
      l.setSigAlgString(b);
    } catch (int v) {
      thrown = v;
    }
    EXPECT_EQ(thrown, 13) << bad;
  }
  const std::string& api = l.getAPIBuffer();
  EXPECT_EQ(api, std::string("NTX_TLS_SIGALG_ECDSA_WITH_SHA256,NTX_TLS_SIGALG_RSA_WITH_SHA1") + '\0');
  l.setSigAlgString({"NTX_TLS_SIGALG_ECDSA_WITH_SHA384"});
  EXPECT_EQ(l.getAPIBuffer(), std::string("NTX_TLS_SIGALG_ECDSA_WITH_SHA384") + '\0');
}

TEST(SigAlgList, IntersectionAndDuplicates) {
  Names out = {"stale"};
  EXPECT_EQ(NTXSigAlgList::set_intersection({"a", "b", "c"}, {"c", "x", "a", "c"}, out), 3);
  EXPECT_EQ(out, (Names{"c", "a", "c"}));
  EXPECT_EQ(NTXSigAlgList::set_intersection({}, {"a"}, out), 0);
  EXPECT_TRUE(out.empty());
  Names d = {"b", "a", "b", "c", "a"};
  NTXSigAlgList::removeDuplicates(d);
  EXPECT_EQ(d, (Names{"b", "a", "c"}));
  std::string s = "x";
  NTXSigAlgList::unparse(s, {}, ',');
  EXPECT_EQ(s, "");
  NTXSigAlgList::unparse(s, {"a", "b"}, ';');
  EXPECT_EQ(s, "a;b");
}

// Every operation of the list traces its entry and exit.
TEST(SigAlgList, OperationsTraceTheirEntry) {
  KitTraceCapture trace;
  NTXSigAlgList list;
  Names names, allowed, both;
  NTXSigAlgList::setDefault(names);
  NTXSigAlgList::setAllowed(allowed);
  EXPECT_TRUE(NTXSigAlgList::isValid(names));
  list.setSigAlgString(names);
  Pairs pairs;
  list.getSigAlgListValues(pairs);
  NTXSigAlgList::getDefaultSigAlgListValues(pairs);
  NTXSigAlgList::set_intersection(names, allowed, both);
  NTXSigAlgList::removeDuplicates(both);
  std::string text;
  NTXSigAlgList::unparse(text, names, ',');
  EXPECT_FALSE(list.getAPIBuffer().empty());
  const std::vector<TraceRecord> records = trace.stop();
  for (const char* name : {"NTXSigAlgList::setDefault", "NTXSigAlgList::setAllowed", "NTXSigAlgList::isValid",
                           "NTXSigAlgList::getSigAlgListValues", "NTXSigAlgList::getDefaultSigAlgListValues",
                           "NTXSigAlgList::set_intersection", "NTXSigAlgList::removeDuplicates",
                           "NTXSigAlgList::unparse", "NTXSigAlgList::getAPIBuffer"}) {
    EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_ENTRY, name), 1) << name;
    EXPECT_GE(KitTraceCapture::count(records, NTXTRACE_COMP_SSL, NTXTRACE_TYPE_EXIT, name), 1) << name;
  }
}

}  // namespace
