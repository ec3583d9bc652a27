// Toolkit open and close, the class registry and the error logger it makes.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "scanner/logging/kivo/src/CCg.h"
#include "scanner/logging/kivo/src/CxReport.h"
#include "scanner/logging/kivo/src/util/Tos.h"
#include "toolkit_util.h"

namespace {

using cgtest::ToolkitTest;

// Copies a group of names into a vector for comparison. The group is a linked list ended by null,
// so an empty one gives an empty vector.
std::vector<std::string> Names(CCgStringGroupIter it) {
  std::vector<std::string> names;
  for (; it; it = it->next) names.push_back(it->value);
  return names;
}

// Without any properties the open builds a logger, a console handler listening to it and the
// handler's formatter. All three can be fetched by name without naming a class, since they already
// exist.
TEST_F(ToolkitTest, OpenMakesTheErrorLoggerChain) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* logger = CCgGetObject("kivo.errorLogger", nullptr);
  ASSERT_NE(logger, nullptr);
  EXPECT_STREQ(logger->cls->name, "ccg_basiclogger");
  // The toolkit's own logger and the one found by name are the same object, so changes made
  // through the name affect the toolkit's messages.
  EXPECT_EQ(ccgToolkitLogger(), logger);
  CCgObject* console = CCgGetObject("kivo.defaultConsole", nullptr);
  ASSERT_NE(console, nullptr);
  EXPECT_STREQ(console->cls->name, "ccg_consolehandler");
  EXPECT_NE(CCgListenerGroupGetLink(logger->listeners, console), nullptr);
  // The formatter comes with a reference for the caller, which is released below along with the
  // other two.
  CCgObject* formatter = CCgHandlerGetFormatter(console);
  ASSERT_NE(formatter, nullptr);
  EXPECT_STREQ(formatter->name, "kivo.defaultFormatter");
  EXPECT_STREQ(formatter->cls->name, "ccg_basicformatter");
  CCgReleaseObject(formatter);
  CCgReleaseObject(console);
  CCgReleaseObject(logger);
}

// The toolkit's own messages go to standard error, which a program writing a document
// to standard output keeps apart from it; a console handler of the properties still
// writes to standard output.
TEST_F(ToolkitTest, TheToolkitsOwnMessagesGoToStandardError) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // No properties were read, so nothing gives this name a class. The look-up fails and makes the
  // toolkit report message 63.
  EXPECT_EQ(CCgGetObject("hw.loggers.trcLogger", nullptr), nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(err.find(" CCGBC0063W A class must be specified before object 'hw.loggers.trcLogger' can be created.\n"),
            std::string::npos)
      << err;
}

// A program of the toolkit asked for a logger the properties do not configure: the
// message is on standard error, standard output stays empty, and it ends with its code.
TEST_F(ToolkitTest, AProgramsMissingLoggerIsReportedOnStandardError) {
  const std::string props = Write("writer.properties", "loggers.other.className=ccg_basiclogger\n");
  // Creates the empty file and gives its path; the shell then sends the program's standard error
  // there. Shell returns standard output, so the two can be checked apart.
  const std::string err = Write("writer.err", "");
  int status = -1;
  const std::string out = scannertest::Shell(std::string(ZOR_CCG_MPWRITER) + " " + scannertest::ShellQuote(props) +
                                                 " hw.loggers.trcLogger T 1 2>" + scannertest::ShellQuote(err),
                                             &status);
  // The program reports the missing logger by its exit code as well, so a caller need not read the
  // text.
  EXPECT_EQ(status, 4) << "no logger";
  EXPECT_EQ(out, "");
  const std::string text = scannertest::ReadFile(err);
  EXPECT_NE(text.find("CCGBC0063W A class must be specified before object 'hw.loggers.trcLogger' can be created."),
            std::string::npos)
      << text;
}

// Each kind has its own list, in the order of registration, so a class added after the open comes
// last. These names are what className in a properties file has to match, so a renamed class
// breaks existing configurations.
TEST_F(ToolkitTest, BuiltInClassesInRegistrationOrder) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  EXPECT_EQ(Names(CCgGetLoggerClasses()), (std::vector<std::string>{"ccg_basiclogger", "ccg_pdlogger"}));
  EXPECT_EQ(Names(CCgGetFilterClasses()), (std::vector<std::string>{"ccg_levelfilter", "ccg_msgidfilter"}));
  EXPECT_EQ(Names(CCgGetHandlerClasses()),
            (std::vector<std::string>{"ccg_consolehandler", "ccg_filehandler", "ccg_multiproc_filehandler"}));
  EXPECT_EQ(Names(CCgGetFormatterClasses()),
            (std::vector<std::string>{"ccg_basicformatter", "ccg_xmlformatter", "ccg_qvltraceformatter"}));
  CCgAddHandlerClass("my_handler", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Names(CCgGetHandlerClasses()).back(), "my_handler");
  // The descriptions are messages of the toolkit's catalogue.
  CCgObject* f = CCgGetObject("formatters.x", "ccg_xmlformatter");
  // The description is a new text on each call and is freed by the caller.
  char* d = CCgGetObjectDesc(f);
  EXPECT_STREQ(d, "Formats all message data as an XML record.");
  TosMemoryFree(d);
  CCgReleaseObject(f);
}

// A class can be registered while the toolkit is closed. It is kept, but the built-in ones still
// come first in the list once the toolkit is open.
TEST_F(ToolkitTest, ClassesBeforeOpenComeAfterTheBuiltInOnes) {
  CCgAddFilterClass("early_filter", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  EXPECT_EQ(Names(CCgGetFilterClasses()),
            (std::vector<std::string>{"ccg_levelfilter", "ccg_msgidfilter", "early_filter"}));
}

// Class names are unique across all kinds: "ccg_basiclogger" is refused as a formatter as well as
// as a second logger. The first registration stays untouched, with the same definition, kind and
// functions, and a null name is ignored.
TEST_F(ToolkitTest, DuplicateAndNullNamesAreIgnored) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObjClass* before = ccgToolkitGetClassDef("ccg_basiclogger");
  CCgAddFormatterClass("ccg_basiclogger", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  CCgAddLoggerClass("ccg_basiclogger", nullptr, nullptr, nullptr, nullptr, nullptr);
  CCgAddLoggerClass(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  CCgObjClass* after = ccgToolkitGetClassDef("ccg_basiclogger");
  EXPECT_EQ(after, before);
  EXPECT_EQ(after->kind, CCG_KIND_LOGGER);
  EXPECT_EQ(after->cfgChange, CCgBasicLoggerFCfgChange);
  // Three is the number of built-in formatters, so the refused one left no entry in the list
  // either.
  EXPECT_EQ(Names(CCgGetFormatterClasses()).size(), 3u);
}

// Registering a class with null functions fills the slots according to its kind, so a caller need
// not test them for null and a new class supplies just what it does differently. A filter, for
// instance, judges by level unless it brings its own isLoggable.
TEST_F(ToolkitTest, EmptySlotsGetTheDefaultsOfTheirKind) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgAddLoggerClass("l", nullptr, nullptr, nullptr, nullptr, nullptr);
  CCgAddFilterClass("f", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  CCgAddHandlerClass("h", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  CCgAddFormatterClass("o", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  CCgObjClass* l = ccgToolkitGetClassDef("l");
  EXPECT_EQ(l->log, CCgBasicObjectFLog);
  CCgObjClass* f = ccgToolkitGetClassDef("f");
  EXPECT_EQ(f->process, CCgBasicFilterFProcess);
  EXPECT_EQ(f->isLoggable, CCgLevelFilterFIsLoggable);
  EXPECT_EQ(f->log, CCgBasicObjectFLog);
  CCgObjClass* h = ccgToolkitGetClassDef("h");
  EXPECT_EQ(h->process, CCgBasicHandlerFProcess);
  EXPECT_EQ(h->open, CCgBasicHandlerFOpen);
  EXPECT_EQ(h->close, CCgBasicHandlerFClose);
  CCgObjClass* o = ccgToolkitGetClassDef("o");
  EXPECT_EQ(o->format, CCgBasicFormatterFFormat);
  EXPECT_EQ(o->getHeader, CCgBasicFormatterFGetHeader);
  EXPECT_EQ(o->getTrailer, CCgBasicFormatterFGetTrailer);
  EXPECT_EQ(o->bind, ccgIntlBindI18Msg);
  // Not every slot gets a default: a class without variables of its own keeps null here, and
  // whoever makes an object must allow for it.
  EXPECT_EQ(o->allocVars, nullptr);
  // 100 is no kind of class, and the answer is null, not an empty list.
  EXPECT_EQ(ccgToolkitFetchClassnames(100), nullptr);
}

// Opening an open toolkit reports success but does not read the file it is given. "loggers.b"
// therefore stays unknown, and "loggers.a" keeps WARN from the first file instead of INFO from the
// second.
TEST_F(ToolkitTest, SecondOpenChangesNothing) {
  ASSERT_TRUE(Open("loggers.a.className=ccg_basiclogger\nloggers.a.level=WARN\n"));
  std::string other = Write("other.properties", "loggers.a.level=INFO\nloggers.b.className=ccg_basiclogger\n");
  EXPECT_TRUE(CCgOpenToolkit(other.c_str()));
  EXPECT_FALSE(CCgLogMgrHasCfg("loggers.b"));
  CCgObject* a = CCgGetObject("loggers.a", nullptr);
  EXPECT_EQ(a->level.load(), CCG_LEVEL_WARN);
  CCgReleaseObject(a);
}

TEST_F(ToolkitTest, UnreadablePropertiesPrintMessage51AndLeaveItClosed) {
  // Without a catalogue path the message comes in its built-in English text, which is compared
  // below.
  unsetenv("NLSPATH");
  std::string missing = dir / "missing.properties";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CCgOpenToolkit(missing.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("CCG0051E The log manager could not read the properties file " + missing + ".\n"),
            std::string::npos)
      << err;
  // The failed open left no error logger behind, and nothing needs closing before the next
  // attempt, which succeeds.
  EXPECT_EQ(ccgToolkitLogger(), nullptr);
  EXPECT_TRUE(CCgOpenToolkit(nullptr));
  EXPECT_NE(ccgToolkitLogger(), nullptr);
}

// The message text comes from the catalogue for LANG under NLSPATH, here the German one of the
// fixtures, even though the toolkit does not get open.
TEST_F(ToolkitTest, Message51InTheCataloguesLanguage) {
  setenv("NLSPATH", ZOR_CCG_FIXTURES "/%L/%N.cat", 1);
  setenv("LANG", "de_DE", 1);
  std::string missing = dir / "none";
  testing::internal::CaptureStderr();
  EXPECT_FALSE(CCgOpenToolkit(missing.c_str()));
  std::string err = testing::internal::GetCapturedStderr();
  // Both variables are cleared before the check, so later tests find the environment without them.
  unsetenv("NLSPATH");
  unsetenv("LANG");
  EXPECT_NE(err.find("TEST0051E Datei " + missing + " nicht lesbar.\n"), std::string::npos) << err;
}

// Closing drops the configurations together with the objects. After an open without properties the
// name "loggers.a" has no class any more, while the error logger is there again.
TEST_F(ToolkitTest, CloseAndOpenAgainMakeEverythingAnew) {
  ASSERT_TRUE(Open("loggers.a.className=ccg_basiclogger\n"));
  CCgObject* first = CCgGetObject("loggers.a", nullptr);
  ASSERT_NE(first, nullptr);
  CCgReleaseObject(first);
  CCgCloseToolkit();
  EXPECT_EQ(ccgToolkitLogger(), nullptr);
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  EXPECT_FALSE(CCgLogMgrHasCfg("loggers.a"));
  EXPECT_NE(ccgToolkitLogger(), nullptr);
  EXPECT_EQ(CCgGetObject("loggers.a", nullptr), nullptr);  // no configuration, no class
}

TEST_F(ToolkitTest, AReferenceHeldOverTheCloseIsFreedByItsRelease) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  CCgObject* held = CCgGetObject("loggers.kept", "ccg_basiclogger");
  CCgCloseToolkit();
  // The close takes the class away from an object that is still held but leaves its memory to the
  // holder. Code that keeps references over a close must expect a null class.
  EXPECT_EQ(held->cls, nullptr);
  CCgLogText(held, "after the close");  // no class: nothing happens
  CCgReleaseObject(held);            // frees it (the sanitizer build would see a leak)
}

// The objects the toolkit makes for itself take properties like any others. The file gives no
// className for them, because the toolkit supplies their classes.
TEST_F(ToolkitTest, PropertiesConfigureTheErrorLoggerChain) {
  ASSERT_TRUE(Open("kivo.defaultFormatter.separator=|\nkivo.defaultConsole.logging=off\n"));
  CCgObject* console = CCgGetObject("kivo.defaultConsole", nullptr);
  EXPECT_FALSE(console->enabled.load());
  CCgObject* f = CCgGetObject("kivo.defaultFormatter", nullptr);
  EXPECT_STREQ(f->separator, "|");
  CCgReleaseObject(f);
  CCgReleaseObject(console);
}

TEST_F(ToolkitTest, PublicCallsFromInsideAClassFunctionReturnEmpty) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  // 1 means the lock was obtained and 0 that it was refused. The lock is not recursive, so a class
  // function, which runs with it held, has to use the internal calls.
  ASSERT_EQ(ccgAPIMutexLock(), 1);
  // The same thread asking again would never get the lock: it is told no at once.
  EXPECT_EQ(ccgAPIMutexLock(), 0);
  EXPECT_EQ(CCgGetObject("kivo.errorLogger", nullptr), nullptr);
  // One unlock is enough, since the refused second request did not count. The same look-up
  // succeeds afterwards.
  ccgAPIMutexUnlock();
  CCgObject* logger = CCgGetObject("kivo.errorLogger", nullptr);
  EXPECT_NE(logger, nullptr);
  CCgReleaseObject(logger);
}

TEST_F(ToolkitTest, PlatformErrorsBecomeMessage0WhileOpen) {
  ASSERT_TRUE(CCgOpenToolkit(nullptr));
  RecordToolkitMessages();
  // The lock is held around the reports, as it is when the toolkit's own functions make them, so
  // the report must not try to take it again.
  ASSERT_EQ(ccgAPIMutexLock(), 1);
  CCgReportPlatformErr('p', ENOENT);
  CCgReportPlatformErr('-', 0);  // no failure: nothing
  ccgAPIMutexUnlock();
  // The list must hold exactly one message, as error number 0 adds none. The ASSERT also keeps
  // back() below from being called on an empty list.
  ASSERT_EQ(MessageKeys(), (std::vector<int32_t>{0}));
  // The text is the system's own for ENOENT, recorded under key 0 at level WARN.
  EXPECT_EQ(cgtest::Recorded().back().text, "No such file or directory");
  EXPECT_EQ(cgtest::Recorded().back().level, CCG_LEVEL_WARN);
  CCgCloseToolkit();
  testing::internal::CaptureStderr();
  CCgReportPlatformErr('p', ENOENT);  // closed: no logger, nothing written
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
