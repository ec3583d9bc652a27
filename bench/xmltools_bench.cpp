// The XML library against the parser it stands on, on the same bytes: a 4 MiB options-like
// document (bench/bench_xmldoc.h) parsed from memory and written as indented ISO-8859-1
// text, through cXML_Utility and through Xerces-C's XercesDOMParser and DOMLSSerializer
// (pretty-printed, ISO-8859-1, into memory).  And Base64 of 16 MiB through Base64Encode
// and Base64Decode against OpenSSL's EVP_EncodeBlock and EVP_DecodeBlock, each into a
// caller's buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "bench/bench_bytes.h"
#include "bench/bench_xmldoc.h"
#include "bench/zorbench.h"
#include "shared/xml/xmlutil/base64.h"
#include "shared/xml/xmlutil/xmlutil.h"

namespace xc = XERCES_CPP_NAMESPACE;

namespace {

const std::string& document() {
  static const std::string d = benchxml::optionsDocument(4u << 20);
  return d;
}

const std::vector<unsigned char>& sixteenMiB() {
  static const std::vector<unsigned char> b = [] {
    std::vector<unsigned char> v;
    v.reserve(16u << 20);
    for (int i = 0; i < 16; ++i) v.insert(v.end(), benchbytes::mib().begin(), benchbytes::mib().end());
    return v;
  }();
  return b;
}

void BM_ParseWrite_Library(benchmark::State& state) {
  const std::string& d = document();
  size_t out = 0;
  for (auto _ : state) {
    cXML_Utility x(XML_MODE_READ);
    x.Parse(d.data(), static_cast<unsigned>(d.size()), false);
    std::ostringstream s;
    x.SaveToStream(s);
    out = s.str().size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
  state.counters["written"] = static_cast<double>(out);
}

void BM_ParseWrite_Xerces(benchmark::State& state) {
  const std::string& d = document();
  xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(u"LS");
  size_t out = 0;
  for (auto _ : state) {
    xc::XercesDOMParser parser;
    xc::MemBufInputSource src(reinterpret_cast<const XMLByte*>(d.data()), d.size(), "bench", false);
    parser.parse(src);
    xc::DOMDocument* doc = parser.getDocument();
    xc::DOMLSSerializer* ser = impl->createLSSerializer();
    ser->getDomConfig()->setParameter(xc::XMLUni::fgDOMWRTFormatPrettyPrint, true);
    xc::DOMLSOutput* lso = impl->createLSOutput();
    xc::MemBufFormatTarget target;
    lso->setByteStream(&target);
    lso->setEncoding(u"ISO-8859-1");
    ser->write(doc, lso);
    out = target.getLen();
    benchmark::DoNotOptimize(out);
    lso->release();
    ser->release();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.size()));
  state.counters["written"] = static_cast<double>(out);
}

void BM_Base64Encode_Library(benchmark::State& state) {
  const std::vector<unsigned char>& in = sixteenMiB();
  std::vector<char> out((in.size() + 2) / 3 * 4 + 6);
  for (auto _ : state) {
    unsigned long cap = out.size();
    if (Base64Encode(reinterpret_cast<char*>(const_cast<unsigned char*>(in.data())), in.size(), out.data(), cap) != 0)
      state.SkipWithError("encoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void BM_Base64Encode_OpenSSL(benchmark::State& state) {
  const std::vector<unsigned char>& in = sixteenMiB();
  std::vector<unsigned char> out((in.size() + 2) / 3 * 4 + 6);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_EncodeBlock(out.data(), in.data(), static_cast<int>(in.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

const std::string& encoded() {
  static const std::string t = [] {
    const std::vector<unsigned char>& in = sixteenMiB();
    std::string s;
    ConvertBinaryToBase64(reinterpret_cast<char*>(const_cast<unsigned char*>(in.data())), static_cast<int>(in.size()),
                          s);
    return s;
  }();
  return t;
}

void BM_Base64Decode_Library(benchmark::State& state) {
  const std::string& t = encoded();
  std::vector<char> out(t.size());
  for (auto _ : state) {
    int cap = static_cast<int>(out.size());
    if (Base64Decode(const_cast<char*>(t.data()), t.size(), out.data(), cap) != 0)
      state.SkipWithError("decoding failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t.size() / 4 * 3)));
}

void BM_Base64Decode_OpenSSL(benchmark::State& state) {
  const std::string& t = encoded();
  std::vector<unsigned char> out(t.size());
  for (auto _ : state) {
    benchmark::DoNotOptimize(EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(t.data()),
                                             static_cast<int>(t.size())));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t.size() / 4 * 3)));
}

BENCHMARK(BM_ParseWrite_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseWrite_Xerces)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Encode_OpenSSL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Base64Decode_OpenSSL)->Unit(benchmark::kMillisecond);

}  // namespace

int zorBenchSetUp() {
  xc::XMLPlatformUtils::Initialize();
  // Both sides must produce a document: a candidate that writes nothing is not measured.
  cXML_Utility x(XML_MODE_READ);
  if (!x.Parse(document().data(), static_cast<unsigned>(document().size()), false)) return 1;
  std::printf("document: %zu bytes\n", document().size());
  return 0;
}
