// Wildcard matching against fnmatch(3) on the same names and patterns: ASCII names
// in the C locale, multibyte names in a UTF-8 locale.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "common/ut/wild.h"

namespace {

struct Case {
  std::string name;
  std::string pattern;
};

// The same shapes of name and pattern in plain ASCII and, for the UTF-8 runs, with
// multibyte characters of two, three and four bytes throughout.
const std::vector<Case>& cases(bool multibyte) {
  static const std::vector<Case> ascii = {
      {"main.c", "*.c"},
      {"main.cpp", "*.c"},
      {"/home/user/projects/src/main.c", "/home/*/src/*.c"},
      {"/home/user/projects/src/main.c", "*/src/*.h"},
      {"/usr/lib/x86_64-linux-gnu/libc.so.6", "/usr/lib/*/lib?.so.*"},
      {"core.12345", "core.?????"},
      {"document-final-v2.docx", "*final*"},
      {"abcabcabcabcabcabcabcabcabcabd", "*abc*abd"},
      {"README", "readme"},
      {"a_long_file_name_without_any_match_at_all.txt", "*.log"},
  };
  static const std::vector<Case> utf8 = {
      {"größe.c", "*.c"},
      {"größe.cpp", "*.c"},
      {"/home/jürgen/Projekte/src/übersicht.c", "/home/*/src/*.c"},
      {"/home/jürgen/Projekte/src/übersicht.c", "*/src/*.h"},
      {"/usr/lib/x86_64-linux-gnu/libç.so.6", "/usr/lib/*/lib?.so.*"},
      {"κόρος.ἑπτά", "κόρος.????"},
      {"документ-финал-в2.docx", "*финал*"},
      {"日本語日本語日本語日本語日本語日本", "*日本*語日本"},
      {"ÜBERSICHT-ΣΟΦΊΑ", "übersicht-σοφία"},
      {"ein_langer_dateiname_ohne_treffer_😀.txt", "*.log"},
  };
  return multibyte ? utf8 : ascii;
}

bool isUtf8(const char* locale) { return std::strstr(locale, "UTF-8") != nullptr; }

void BM_Match(benchmark::State& state, const char* locale) {
  setlocale(LC_CTYPE, locale);
  const auto& cs = cases(isUtf8(locale));
  for (auto _ : state) {
    int hits = 0;
    for (const auto& c : cs)
      hits += Match(c.name.data(), c.name.size(), c.pattern.data(), c.pattern.size(), '*', '?', false);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cs.size()));
  setlocale(LC_CTYPE, "C");
}

void BM_Fnmatch(benchmark::State& state, const char* locale) {
  setlocale(LC_CTYPE, locale);
  const auto& cs = cases(isUtf8(locale));
  for (auto _ : state) {
    int hits = 0;
    for (const auto& c : cs) hits += fnmatch(c.pattern.c_str(), c.name.c_str(), 0) == 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cs.size()));
  setlocale(LC_CTYPE, "C");
}

void BM_MatchIgnoreCase(benchmark::State& state, const char* locale) {
  setlocale(LC_CTYPE, locale);
  const auto& cs = cases(isUtf8(locale));
  for (auto _ : state) {
    int hits = 0;
    for (const auto& c : cs)
      hits += Match(c.name.data(), c.name.size(), c.pattern.data(), c.pattern.size(), '*', '?', true);
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cs.size()));
  setlocale(LC_CTYPE, "C");
}

void BM_FnmatchCasefold(benchmark::State& state, const char* locale) {
  setlocale(LC_CTYPE, locale);
  const auto& cs = cases(isUtf8(locale));
  for (auto _ : state) {
    int hits = 0;
    for (const auto& c : cs) hits += fnmatch(c.pattern.c_str(), c.name.c_str(), FNM_CASEFOLD) == 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(cs.size()));
  setlocale(LC_CTYPE, "C");
}

// Multibyte names: the UTF-8 paths of both matchers.
void BM_MatchMultibyte(benchmark::State& state) {
  setlocale(LC_CTYPE, "C.UTF-8");
  const std::string name = "/home/j\xc3\xbcrgen/Dokumente/\xc3\x9c" "bersicht-2024.ods";
  const std::string pattern = "/home/*/Dokumente/?bersicht-*.ods";
  for (auto _ : state)
    benchmark::DoNotOptimize(Match(name.data(), name.size(), pattern.data(), pattern.size(), '*', '?', false));
  setlocale(LC_CTYPE, "C");
}

void BM_FnmatchMultibyte(benchmark::State& state) {
  setlocale(LC_CTYPE, "C.UTF-8");
  const std::string name = "/home/j\xc3\xbcrgen/Dokumente/\xc3\x9c" "bersicht-2024.ods";
  const std::string pattern = "/home/*/Dokumente/?bersicht-*.ods";
  for (auto _ : state) benchmark::DoNotOptimize(fnmatch(pattern.c_str(), name.c_str(), 0));
  setlocale(LC_CTYPE, "C");
}

}  // namespace

BENCHMARK_CAPTURE(BM_Match, C, "C");
BENCHMARK_CAPTURE(BM_Fnmatch, C, "C");
BENCHMARK_CAPTURE(BM_Match, UTF8, "C.UTF-8");
BENCHMARK_CAPTURE(BM_Fnmatch, UTF8, "C.UTF-8");
BENCHMARK_CAPTURE(BM_MatchIgnoreCase, C, "C");
BENCHMARK_CAPTURE(BM_FnmatchCasefold, C, "C");
BENCHMARK_CAPTURE(BM_MatchIgnoreCase, UTF8, "C.UTF-8");
BENCHMARK_CAPTURE(BM_FnmatchCasefold, UTF8, "C.UTF-8");
BENCHMARK(BM_MatchMultibyte);
BENCHMARK(BM_FnmatchMultibyte);


