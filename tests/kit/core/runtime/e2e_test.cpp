// End to end: a program linked only with the core library traces its start, loads a
// plug-in by short name, writes an openssl-made structure back unchanged and
// releases the plug-in at exit.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "kit_test_util.h"
#include "trace_reader.h"

namespace {

// Writes a DER file with openssl, runs a separate program on it in a child process, and judges the
// run by what it leaves behind: exit status, printed output, copied file, plug-in log and trace.
// Because the program has ended before the checks start, the log can show the plug-in's release as
// well as its load.
TEST(KitEndToEnd, TracedStartPluginAndRoundTrip) {
  if (!kitHaveOpenssl()) GTEST_FAIL() << "the openssl command (Debian package openssl) is needed";
  KitTempDir dir;
  const std::string der = kitGenconf(dir,
                                     "asn1=SEQUENCE:top\n[top]\na=INTEGER:12345678901234567890\nb=UTF8:text\n"
                                     "c=SET:s\nd=EXPLICIT:5,OID:2.5.4.3\ne=UTCTIME:240229120000Z\n"
                                     "[s]\nx=BOOLEAN:FALSE\ny=OCTETSTRING:zz\n");
  const std::string in = dir.file("in.der"), out = dir.file("out.der"), trace = dir.file("trace"),
                    log = dir.file("log");
  kitWriteFile(in, der);
  int status = 0;
  // env -i empties the environment, so a trace or log setting of the caller cannot leak in; 2>&1
  // folds the program's errors into the text that failed checks print.
  const std::string o = kitRun("env -i NTXALL_TRACE_FILE_NOT_SUPPORTED=" + trace + " NTXKIT_TEST_LOG=" + log + " " +
                                   ZOR_KIT_E2E + " ntxtalpha " + in + " " + out + " 2>&1",
                               &status);
  ASSERT_EQ(status, 0) << o;
  EXPECT_NE(o.find("entry ntxtalpha@near"), std::string::npos) << o;
  EXPECT_EQ(kitHex(kitReadFile(out)), kitHex(der));
  EXPECT_EQ(kitReadFile(log), "loaded ntxtalpha\nreleased ntxtalpha\n");
  bool whole = false;
  const std::vector<TraceRecord> recs = traceRecords(kitReadFile(trace), &whole);
  ASSERT_TRUE(whole);
  std::vector<std::string> messages;
  // Records of other types are dropped, so the fixed indexes below count type 1 messages alone.
  for (const auto& r : recs)
    if (r.type == 1) messages.push_back(r.text);
  char real[4096];
  // realpath may write up to PATH_MAX bytes, 4096 on Linux, and resolves links so that the path
  // can be compared as plain text.
  ASSERT_NE(realpath(ZOR_KIT_LIB_DIR "/libntx8cms_64.so", real), nullptr);
  ASSERT_EQ(messages.size(), 6u);
  EXPECT_EQ(messages[0], ">>>>> NTXTrace turned on  <<<<<");
  EXPECT_EQ(messages[1].rfind("\nInternalName:", 0), 0u);
  EXPECT_EQ(messages[3], real);
  EXPECT_EQ(messages[4], "NTX static initialization has completed.");
  EXPECT_EQ(messages[5], ">>>>> NTXTrace turned off <<<<<");
}

}  // namespace
