/*
 * Copies each event that reaches a test_recorder handler into one process-wide list, then forwards
 * it to that handler's own listeners. The other helpers wire such handlers behind loggers or read
 * the list back. The fixture's TearDown closes the toolkit before it empties the list, so whatever
 * closing still logs is dropped too.
 */
#include "toolkit_util.h"

#include <stdio.h>

#include "scanner/logging/kivo/src/util/Tos.h"

namespace cgtest {

std::vector<Seen>& Recorded() {
  static std::vector<Seen> seen;
  return seen;
}

namespace {

void RecorderProcess(CCgObject* h, CCgEvent* e) {
  Seen s;
  s.handler = h->name ? h->name : "";
  s.level = CCgGetEventLevel(e);
  s.isMessage = CCgGetEventIsMessage(e);
  s.key = e->msg ? e->msg->key : 0;
  // The bound text is heap memory owned by this function, so it is copied into the record before
  // being freed.
  char* text = CCgBindEventMsg(e, ccgIntlBindI18Msg);
  s.text = text ? text : "<null>";
  TosMemoryFree(text);
  for (CCgStringToStringMapNode* n = e->props ? e->props->head : nullptr; n; n = n->next)
    s.props.push_back({n->key, n->value ? n->value : "<null>"});
  Recorded().push_back(s);
  CCgBasicObjectFLog(h, e);
}

}  // namespace

void RegisterRecorder() {
  CCgAddHandlerClass("test_recorder", nullptr, nullptr, nullptr, CCgBasicHandlerFCfgChange, RecorderProcess, nullptr,
                     nullptr);
}

void ToolkitTest::TearDown() {
  CCgCloseToolkit();
  Recorded().clear();
}

std::string ToolkitTest::Write(const std::string& name, const std::string& text) {
  std::string path = dir / name;
  EXPECT_TRUE(scannertest::WriteFile(path, text));
  return path;
}

bool ToolkitTest::Open(const std::string& text) {
  // Registered before opening, because the properties text may name test_recorder as a className.
  RegisterRecorder();
  return CCgOpenToolkit(Write("test.properties", text).c_str());
}

void ToolkitTest::RecordToolkitMessages() {
  RegisterRecorder();
  CCgObject* logger = CCgGetObject("kivo.errorLogger", nullptr);
  CCgObject* console = CCgGetObject("kivo.defaultConsole", nullptr);
  CCgRemListener(logger, console);
  CCgObject* rec = CCgGetObject("kivo.messages", "test_recorder");
  CCgAddListener(logger, rec);
  // Drops this function's reference; the logger's listener link still leads to rec.
  CCgReleaseObject(rec);
  CCgReleaseObject(console);
  CCgReleaseObject(logger);
}

std::vector<int32_t> ToolkitTest::MessageKeys() {
  std::vector<int32_t> keys;
  for (const Seen& s : Recorded())
    if (s.handler == "kivo.messages") keys.push_back(s.key);
  return keys;
}

// The returned logger carries a reference that the caller has to release.
CCgObject* RecordedLogger(const std::string& name) {
  RegisterRecorder();
  CCgObject* logger = CCgGetObject(name.c_str(), "ccg_basiclogger");
  CCgObject* rec = CCgGetObject(("rec." + name).c_str(), "test_recorder");
  CCgAddListener(logger, rec);
  CCgReleaseObject(rec);
  return logger;
}

}  // namespace cgtest
