// The per-thread error stack of the calling (main) thread.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "scanner/base/ErrorManager.h"
#include "scanner/base/Library.h"
#include "scanner/base/Object.h"

namespace {

// Drives the error stack through the static ErrorManager calls and, for a few cases, through an
// ErrorStack object directly. setError starts a stack with the failing function, addFunction
// appends its callers, and the dump prints one name per line, oldest first. Dump() fetches that
// text in two calls, first the size and then the content. Tests that record errors first create an
// Object.
std::string Dump() {
  long need = 0;
  EXPECT_EQ(ErrorManager::getStackDump(nullptr, &need), BASE_OK);
  std::string buf((size_t)need, '\0');
  long len = need;
  EXPECT_EQ(ErrorManager::getStackDump(buf.data(), &len), BASE_OK);
  EXPECT_EQ(len, need);
  return std::string(buf.c_str());
}

TEST(ErrorStackTest, FreshStackSaysNotSet) {
  ErrorStack s;
  long len = 0;
  s.getStackDump(nullptr, &len);
  char buf[64];
  long have = sizeof buf;
  s.getStackDump(buf, &have);
  EXPECT_STREQ(buf, "Error code not set.\n");
  EXPECT_EQ(len, (long)strlen("Error code not set.\n") + 1);
  EXPECT_EQ(s.errorCode, 0);
  // A fresh stack already counts one entry, so the size can't tell whether an error was set.
  EXPECT_EQ(s.getStackSize(), 1);
}

TEST(ErrorStackTest, FailureThenCallers) {
  Object start;  // starts the library in this thread
  ASSERT_EQ(ErrorManager::setError(-160, "Mutex::Lock()", "file.cpp", 12), BASE_OK);
  EXPECT_EQ(ErrorManager::addFunction("A()"), BASE_OK);
  EXPECT_EQ(ErrorManager::addFunction("B()"), BASE_OK);
  EXPECT_EQ(Dump(), "Mutex::Lock()\nA()\nB()\n");
  ErrorStack* s = nullptr;
  ASSERT_EQ(ErrorManager::getStack(&s), BASE_OK);
  EXPECT_EQ(s->getStackSize(), 3);
  long code = 0;
  const char* file = nullptr;
  int line = 0;
  ErrorManager::getError(&code);
  ErrorManager::getFile(&file);
  ErrorManager::getLine(&line);
  EXPECT_EQ(code, -160);
  EXPECT_STREQ(file, "file.cpp");
  EXPECT_EQ(line, 12);
  // This overload fills the caller's own stack, while the one above hands out a pointer.
  ErrorStack copy;
  ASSERT_EQ(ErrorManager::getStack(copy), BASE_OK);
  EXPECT_EQ(copy.getStackSize(), 3);
  EXPECT_STREQ(copy.getFirstFunction(), "Mutex::Lock()");
  EXPECT_STREQ(copy.getNextFunction(), "A()");
  EXPECT_STREQ(copy.getNextFunction(), "B()");
  // Null marks the end of the walk and also rewinds the cursor, so the next call returns the
  // second entry, not null again.
  EXPECT_EQ(copy.getNextFunction(), nullptr);
  EXPECT_STREQ(copy.getNextFunction(), "A()");  // the cursor went back to the first entry

  // A new setError discards the three old entries instead of adding a fourth.
  ErrorManager::setError(-101, "Other()", nullptr, 0);
  EXPECT_EQ(Dump(), "Other()\n");
}

TEST(ErrorStackTest, RingDropsTheOldest) {
  Object start;
  ErrorManager::setError(-1, "Failing()", nullptr, 0);
  long rc = 0;
  // setError used one entry, so 511 callers fill the stack to exactly 512.
  for (int i = 0; i < 511; ++i) {
    rc = ErrorManager::addFunction("Caller()");
    ASSERT_EQ(rc, BASE_OK) << i;
  }
  // The full code is a notice, not a refusal: the name is stored and the oldest entry gives way.
  EXPECT_EQ(ErrorManager::addFunction("Last()"), BASE_ERR_STACK_FULL);
  ErrorStack* s = nullptr;
  ErrorManager::getStack(&s);
  EXPECT_EQ(s->getStackSize(), 512);
  EXPECT_STREQ(s->getFirstFunction(), "Caller()");  // the failing function was dropped
  std::string d = Dump();
  // "Last()\n" has 7 characters, so this position means the dump ends with it.
  EXPECT_EQ(d.rfind("Last()\n"), d.size() - 7);
}

TEST(ErrorStackTest, DumpIntoASmallBuffer) {
  Object start;
  ErrorManager::setError(-1, "First()", nullptr, 0);
  ErrorManager::addFunction("SecondOne()");
  // "First()\n" takes 8 bytes and its terminator makes 9. "SecondOne()\n" would need 12 more, so
  // it is left out whole rather than cut to fit the 12 bytes.
  char buf[12];
  memset(buf, '#', sizeof buf);
  long len = sizeof buf;
  ASSERT_EQ(ErrorManager::getStackDump(buf, &len), BASE_OK);
  EXPECT_STREQ(buf, "First()\n");
  EXPECT_EQ(len, 9);
  len = 0;
  buf[0] = '#';
  ErrorManager::getStackDump(buf, &len);
  EXPECT_EQ(len, 1);
}

TEST(ErrorStackTest, CleanupDestroysTheKeyOnly) {
  Object start;
  // Cleanup destroys the key for the whole process, so it runs in a child and the other tests keep
  // theirs.
  pid_t child = fork();
  if (child == 0) {
    long first = ErrorManager::cleanup();
    long code = 0;
    long after = ErrorManager::getError(&code);
    // Registering again succeeds, yet getError still finds no stack.
    long again = ErrorManager::registerThread();
    long still = ErrorManager::getError(&code);
    // The child reports through its exit status, and _exit skips the exit handlers and stdio
    // buffers inherited from the parent.
    _exit(first == BASE_OK && after == BASE_ERR_NO_STACK && again == BASE_OK && still == BASE_ERR_NO_STACK ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ErrorStackTest, TraceHelpersPrint) {
  testing::internal::CaptureStdout();
  TraceEntry("f");
  TraceEntry("g", 1, 2);
  TraceExit("f");
  fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "T_ENTRY(f)\nT_ENTRY(g, 1 - 2)\nT_EXIT(f)\n");
}

TEST(ErrorStackTest, DumpAsksOnlyForTheThreadsStack) {
  Object start;
  ErrorManager::setError(-160, "Mutex::Lock()", nullptr, 0);
  // With the manager marked not initialised the readers of the recorded values refuse,
  // while the dump still reads the thread's stack.
  ErrorManager::m_Initialized = false;
  long code = 0;
  long readRc = ErrorManager::getError(&code);
  char buf[64] = "";
  long len = sizeof buf;
  long dumpRc = ErrorManager::getStackDump(buf, &len);
  // The flag is static, so it is put back before the checks.
  ErrorManager::m_Initialized = true;
  EXPECT_EQ(readRc, BASE_ERR_EM_NOT_INIT);
  EXPECT_EQ(dumpRc, BASE_OK);
  EXPECT_STREQ(buf, "Mutex::Lock()\n");
}

}  // namespace
