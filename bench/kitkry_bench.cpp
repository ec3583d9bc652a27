// The crypto layer against OpenSSL on the same bytes, in the same run:
//  - SHA-256 and SHA-512 of 64 KiB and 1 MiB through the built-in digest object
//    (NTXRorevazeKRYDigestAlgorithm::digestData) against OpenSSL's SHA256 and SHA512
//    (which use the processor's SHA extensions where it has them);
//  - one make_SHA256_DigestAlgorithm, digestData of 64 bytes and delete, through a
//    composite provider whose walk reaches its third provider (two stand-in plug-ins
//    that answer nothing, then the built-in provider), against the same on the
//    built-in provider directly;
//  - the helper's digestData_SHA256 of 64 B, 1 KiB and 64 KiB with a null provider (a
//    fresh composite per call) against the same with a composite the caller holds.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <openssl/sha.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_bytes.h"
#include "bench/zorbench.h"
#include "kit/core/kry/ntxkrybuiltin.h"
#include "kit/core/kry/ntxkrycomposite.h"
#include "kit/core/kry/ntxkryutility.h"
#include "kit/core/runtime/ntxexception.h"

namespace {

// A benchmark of n bytes hashes the first n.
const std::vector<unsigned char>& message(size_t) { return benchbytes::mib(); }

void kitDigest(benchmark::State& state, NTXRorevazeKRYUtility::AlgorithmCID cid) {
  const size_t n = static_cast<size_t>(state.range(0));
  const NTXASNCBuffer view(message(n).data(), static_cast<unsigned>(n));
  NTXRorevazeKRYDigestAlgorithm d(cid);
  for (auto _ : state) {
    NTXBuffer out = d.digestData(view);
    benchmark::DoNotOptimize(out.getValue());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_KitSha256(benchmark::State& state) { kitDigest(state, NTXRorevazeKRYUtility::SHA256); }
void BM_KitSha512(benchmark::State& state) { kitDigest(state, NTXRorevazeKRYUtility::SHA512); }

// OpenSSL's one-call digest on the same bytes.
void opensslDigest(benchmark::State& state, unsigned char* (*digest)(const unsigned char*, size_t, unsigned char*)) {
  const size_t n = static_cast<size_t>(state.range(0));
  unsigned char out[SHA512_DIGEST_LENGTH];
  for (auto _ : state) {
    digest(message(n).data(), n, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_OpensslSha256(benchmark::State& state) { opensslDigest(state, SHA256); }
void BM_OpensslSha512(benchmark::State& state) { opensslDigest(state, SHA512); }

BENCHMARK(BM_KitSha256)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpensslSha256)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KitSha512)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpensslSha512)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMicrosecond);

// The composite: a Rainbow and a BSAFE stand-in that answer nothing, then the
// built-in provider the BSAFE attach appends.
NTXKRYCompositeAlgorithmFactory* g_composite = nullptr;

void oneDigest(benchmark::State& state, const NTXKRYAlgorithmFactory& provider) {
  const NTXASNCBuffer view(message(64).data(), 64);
  for (auto _ : state) {
    std::unique_ptr<NTXKRYDigestAlgorithm> d(provider.make_SHA256_DigestAlgorithm());
    NTXBuffer out = d->digestData(view);
    benchmark::DoNotOptimize(out.getValue());
  }
}

void BM_CompositeThirdProviderSha256Of64(benchmark::State& state) {
  if (!g_composite) {
    state.SkipWithError("the stand-in provider plug-ins are not built (ZOR_TESTS)");
    return;
  }
  oneDigest(state, *g_composite);
}

void BM_BuiltinDirectSha256Of64(benchmark::State& state) {
  const NTXRorevazeKRYKRYAlgorithmFactory builtin;
  oneDigest(state, builtin);
}

BENCHMARK(BM_CompositeThirdProviderSha256Of64);
BENCHMARK(BM_BuiltinDirectSha256Of64);

// The helper's SHA-256 with a null provider (a composite built and attached for every
// call) against the same call with a composite the caller holds.  The composites'
// crypto-library provider is the stand-in that answers nothing, so the built-in
// provider after it computes the digest in both.
NTXKRYCompositeAlgorithmFactory* g_held = nullptr;

void helperDigest(benchmark::State& state, const NTXKRYAlgorithmFactory* provider) {
  const size_t n = static_cast<size_t>(state.range(0));
  const NTXASNCBuffer view(message(n).data(), static_cast<unsigned>(n));
  for (auto _ : state) {
    NTXBuffer out = NTXKRYUtility::digestData_SHA256(view, provider);
    benchmark::DoNotOptimize(out.getValue());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}

void BM_HelperSha256NullProvider(benchmark::State& state) {
  if (!g_held) {
    state.SkipWithError("the stand-in provider plug-ins are not built (ZOR_TESTS)");
    return;
  }
  helperDigest(state, nullptr);
}
void BM_HelperSha256HeldProvider(benchmark::State& state) {
  if (!g_held) {
    state.SkipWithError("the stand-in provider plug-ins are not built (ZOR_TESTS)");
    return;
  }
  helperDigest(state, g_held);
}

BENCHMARK(BM_HelperSha256NullProvider)->Arg(64)->Arg(1 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HelperSha256HeldProvider)->Arg(64)->Arg(1 << 10)->Arg(64 << 10)->Unit(benchmark::kMicrosecond);

}  // namespace

int zorBenchSetUp() {
  setenv("NTXKIT_STANDIN_NTX8KRRB", "none", 1);
  setenv("NTXKIT_STANDIN_NTX8KRSW", "none", 1);
  setenv("NTXKIT_STANDIN_NTX8KCRX", "none", 1);
  // The plug-ins register their entries as they load; the registry then hands them
  // out by short name.
  for (const char* name : {"libntx8krrb_64.so", "libntx8krsw_64.so", "libntx8kcrx_64.so"}) {
    const std::string path = std::string(ZOR_KIT_LAYOUT_DIR) + "/" + name;
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) {
      std::fprintf(stderr, "no stand-in plug-in %s: %s\n", path.c_str(), dlerror());
      return 0;
    }
  }
  try {
    auto* c = new NTXKRYCompositeAlgorithmFactory;
    c->attachImpl(NTXKRYAttachInfo::RAINBOW());
    c->attachImpl(NTXKRYAttachInfo::BSAFE(false));
    if (c->getAttributes().getAttachedCount() != 3) {
      std::fprintf(stderr, "composite holds %lu providers, not 3\n", c->getAttributes().getAttachedCount());
      delete c;
      return 1;
    }
    g_composite = c;
    auto* held = new NTXKRYCompositeAlgorithmFactory;
    delete held->make_SHA256_DigestAlgorithm();  // attaches the default software set
    g_held = held;
  } catch (const NTXException& e) {
    std::fprintf(stderr, "attaching the stand-ins failed: %d %s\n", e.getError(), e.getMessage().c_str());
    return 1;
  }
  return 0;
}

void zorBenchTearDown() {
  delete g_composite;
  g_composite = nullptr;
  delete g_held;
  g_held = nullptr;
}
