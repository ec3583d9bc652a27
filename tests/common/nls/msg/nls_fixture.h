// Starts and stops the message system against the test catalogues and records
// what reaches each output callback.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "common/mem/zormem.h"
#include "common/nls/nlcat.h"
#include "common/nls/nlmsg.h"
#include "common/ut/codeset.h"

// Each entry of kCallbacks is its own instance of one template, so the index in the table becomes
// the number stored beside the text in one process-wide list. NlsTest::start empties that list,
// ends a message system still running and brings up a new one with these callbacks; stop or
// TearDown ends it again. A test calls start first, then prints and reads the list through
// Captured::of, or formats a single message through msg.
struct Captured {
  static std::vector<std::pair<int, std::string>>& out() {
    static std::vector<std::pair<int, std::string>> v;
    return v;
  }
  template <int K>
  static void cb(char* text) {
    out().emplace_back(K, text);
  }
  static std::vector<std::string> of(int k) {
    std::vector<std::string> r;
    for (auto& [sev, text] : out())
      if (sev == k) r.push_back(text);
    return r;
  }
};

inline const nlsOutFn kCallbacks[NLS_CALLBACKS] = {
    Captured::cb<0>, Captured::cb<1>, Captured::cb<2>, Captured::cb<3>, Captured::cb<4>,
    Captured::cb<5>, Captured::cb<6>, Captured::cb<7>, Captured::cb<8>};

class NlsTest : public ::testing::Test {
 protected:
  // Brings the message system up with LANG=lang as a fresh process would.
  int start(const char* lang, const char* dir = ZOR_TEST_NLS_DIR, cliType_t type = ctCLBackup,
            const char* language = "en_US", unsigned cacheLimit = 10) {
    setenv("LANG", lang, 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    zorLocale[0] = '\0';
    Captured::out().clear();
    // A message system an earlier test of the program left up ends first.
    if (getNlsGlobalObjectHandle()) {
      nlterm();
      destroyNlsGlobalObject();
    }
    newNlsGlobalObject(kCallbacks, 1);
    // Set before nlinit runs, so that stop() still destroys the global object when nlinit returns
    // an error.
    started = true;
    return nlinit(language, cacheLimit, dir, type, 0, 0, 0, &info, "zorclientV3.cat");
  }
  void stop() {
    if (!started) return;
    nlterm();
    destroyNlsGlobalObject();
    started = false;
  }
  void TearDown() override {
    stop();
    setenv("LANG", "C", 1);
    setlocale(LC_ALL, "C");
  }
  static std::string msg(unsigned num, ...) {
    va_list ap;
    va_start(ap, num);
    char* text = nullptr;
    int n = nlvsprintf(&text, num, ap);
    va_end(ap);
    std::string s = text ? std::string(text) : std::string("<none>");
    if (text) {
      // The returned length has to count the bytes of the text without its terminating zero.
      EXPECT_EQ(static_cast<size_t>(n), s.size()) << "length of message " << num;
      zorFree(text, __FILE_NAME__, __LINE__);
    }
    return s;
  }
  nlsReturnInfo_t info{};
  bool started = false;
};
