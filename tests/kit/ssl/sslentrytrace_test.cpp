// One TLS 1.2 handshake between two of our handles with every hello extension asked
// for, traced: the engine's functions write an entry record (type 0x80000000, with
// the source file and line) and an exit record (0x40000000) under their own names,
// the extension methods under their instance names; the data sent after the
// handshake shows in no record.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "sslengine_fixture.h"

namespace {

// Records of other components are skipped when entries and exits are counted, but not in the
// search for payload data.
constexpr uint32_t kSslComponent = 0x40;
constexpr uint32_t kEntry = 0x80000000u;
constexpr uint32_t kExit = 0x40000000u;

// One function that must appear in the trace. The name has to equal the record's text in full,
// while the file is compared only with the end of the recorded path.
struct TracedName {
  const char* name;
  const char* file;  // the source file the entry record names
};

// Client and server steps share one table because both ends run in this process and are captured
// together. The class prefix is part of the match, so this TLS 1.2 handshake must also show names
// under SSLV3Protocol, TLSV0Protocol and TLSV10Protocol. Moving a function to another source file
// means changing its row.
const TracedName kTraced[] = {
  {"SSLHandle::Create", "sslv3.cpp"},
  {"SSLHandle::Destroy", "sslv3.cpp"},
  {"SSLProtocolManager::create", "sslv3.cpp"},
  {"SSLProtocolManager::setProtocol", "sslv3.cpp"},
  {"SSLProtocolManager::Handshake", "sslv3.h"},
  {"SSLV3Protocol::Handshake", "sslv3.cpp"},
  {"SSLV3Protocol::StateMachine", "sslv3.cpp"},
  {"SSLV3Protocol::ChangeState", "sslv3.cpp"},
  {"SSLV3Protocol::SendClientHello", "sslv3.cpp"},
  {"SSLV3Protocol::RcvClientHello", "sslv3.cpp"},
  {"SSLV3Protocol::SendServerHello", "sslv3.cpp"},
  {"SSLV3Protocol::RcvServerHello", "sslv3.cpp"},
  {"TLSV12Protocol::SendCertificate", "sslv3.cpp"},
  {"TLSV12Protocol::RcvCertificate", "sslv3.cpp"},
  {"TLSV12Protocol::SendServerKeyExchange", "sslv3.cpp"},
  {"TLSV12Protocol::RcvServerKeyExchange", "sslv3.cpp"},
  {"TLSV12Protocol::SendClientKeyExchange", "sslv3.cpp"},
  {"TLSV12Protocol::RcvClientKeyExchange", "sslv3.cpp"},
  {"SSLV3Protocol::SendServerDone", "sslv3.cpp"},
  {"SSLV3Protocol::RcvServerDone", "sslv3.cpp"},
  {"SSLV3Protocol::SendChangeCipherSpec", "sslv3.cpp"},
  {"SSLV3Protocol::RcvChangeCipherSpec", "sslv3.cpp"},
  {"TLSV10Protocol::SendFinished", "sslv3.cpp"},
  {"TLSV0Protocol::RcvFinished", "sslv3.cpp"},
  {"TLSV12Protocol::SetPendingCipherSpec", "sslv31.cpp"},
  {"TLSV10Protocol::MakeMasterSecret", "sslv31.cpp"},
  {"TLSV10Protocol::GenerateKeyBlock", "sslv31.cpp"},
  {"TLSV12Protocol::PRF", "sslv31.cpp"},
  {"TLSV12Protocol::MakeFinishMessage", "sslv31.cpp"},
  {"SSLV3Protocol::ReadHskMsg", "sslv3io.cpp"},
  {"SSLV3Protocol::SSL_Read", "sslv3io.cpp"},
  {"SSLV3Protocol::SSL_Write", "sslv3io.cpp"},
  {"SSLV3Protocol::WriteHskMsg", "sslv3io.cpp"},
  {"SSLV3Protocol::GetV3Header", "sslv3io.cpp"},
  {"SSLV3Protocol::ReadCompressedMsg_AEADCipher", "sslv3io.cpp"},
  {"TLSV12Protocol::getRequestExtensions", "tlsextns.cpp"},
  {"TLSV12Protocol::parseRequestExtensions", "tlsextns.cpp"},
  {"TLSV12Protocol::parseReplyExtensions", "tlsextns.cpp"},
  {"TLSExtnMethod::SNI", "tlsextnmethod.cpp"},
  {"TLSExtnMethod::MFL", "tlsextnmethod.cpp"},
  {"TLSExtnMethod::CSR", "tlsextnmethod.cpp"},
  {"TLSExtnMethod::EC_NC", "tlsextnmethod.cpp"},
  {"TLSExtnMethod::EC_PF", "tlsextnmethod.cpp"},
  {"TLSExtnMethod::SA", "tlsextnmethod.cpp"},
  {"TLSExtnMethod::ER", "tlsextnmethod.cpp"},
  {"TLSExtnMethod::RI", "tlsextnmethod.cpp"},
  {"S_Write", "sslio.cpp"},
  {"KRYContext::Encrypt", "ssldes.cpp"},
  {"KRYContext::Decrypt", "ssldes.cpp"},
  {"ntx_secure_soc_init", "ntxsslconn.cpp"},
  {"ntx_secure_soc_write", "ntxsslconn.cpp"},
  {"ntx_secure_soc_read", "ntxsslconn.cpp"},
};

// Runs for both environments before init(). The suite matters to the table: ECDHE is what brings a
// ServerKeyExchange message into the handshake, and GCM is what leads to the AEAD read function.
void extensionsAsked(EngineEnv& e) {
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_TLSV12_CIPHER_SPECS_EX, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", 0), 0);
  EXPECT_EQ(ntx_attribute_set_buffer(e.env, NTX_SSL_EXTN_SIGALG, "NTX_TLS_SIGALG_RSA_WITH_SHA256", 0), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(e.env, NTX_SSL_EXTN_EXTENDEDRANDOM_SIZE, 32), 0);
  EXPECT_EQ(ntx_attribute_set_enum(e.env, NTX_EXTENDED_RENEGOTIATION_INDICATION_RIEXTN, NTX_TRUE), 0);
}

// Writes lowercase digits to suit the lowered record text it is searched in; 'Q' becomes "51". The
// loop variable is unsigned so that a byte from 0x80 up cannot give a negative index.
std::string hexOf(const std::string& s) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// std::tolower is undefined for negative values other than EOF, so each char passes through
// unsigned char first.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(EngineEntryTrace, EveryStepTracesItsEntryAndExitAndNoData) {
  EngineEnv server(NTX_SERVER_SESSION, "rsasrv");
  extensionsAsked(server);
  ASSERT_EQ(server.init(), 0);
  EngineEnv client(NTX_CLIENT_SESSION, "rsasrv");
  extensionsAsked(client);
  EXPECT_EQ(ntx_attribute_set_buffer(client.env, NTX_SSL_EXTN_SERVERNAME_REQUEST, "host.example", 13), 0);
  EXPECT_EQ(ntx_attribute_set_numeric_value(client.env, NTX_SSL_EXTN_MAXFRAGMENT_SIZE, 4096), 0);
  EXPECT_EQ(ntx_attribute_set_enum(client.env, NTX_SSL_EXTN_CERTSTATUSREQ_ENABLE, NTX_TRUE), 0);
  ASSERT_EQ(client.init(), 0);
  // Unusual text, different for each direction, so that a match in a record can only come from the
  // payload.
  const std::string toServer = "QZXJ-client-payload-71", toClient = "QZXJ-server-payload-93";
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // Capture begins once both environments are ready, which keeps the records to the two
  // connections.
  KitTraceCapture capture;
  std::string serverGot, clientGot;
  int serverRc = -1, clientRc = -1;
  {
    // Both connections end with this block, before capture.stop(), so the records of closing them,
    // SSLHandle::Destroy among them, are still captured.
    EngineConn s(server.env, fds[0]), c(client.env, fds[1]);
    // Each end waits for the other's messages, so the handshake cannot run on one thread. The
    // thread writes serverRc and serverGot, and the test reads them only after join().
    std::thread t([&] {
      serverRc = s.init();
      if (serverRc == 0 && s.read(serverGot, toServer.size()) == 0) s.write(toClient);
    });
    clientRc = c.init();
    // If the client fails, shutting down its socket gives a server still waiting for data an end
    // of stream. Without that, join() could wait for ever.
    if (clientRc == 0 && c.write(toServer) == 0) c.read(clientGot, toClient.size());
    else ::shutdown(fds[1], SHUT_RDWR);
    t.join();
  }
  const std::vector<TraceRecord> records = capture.stop();
  // These checks stay behind the join: a failed ASSERT returns from the test, and destroying a
  // thread that is still joinable ends the process.
  ASSERT_EQ(clientRc, 0);
  ASSERT_EQ(serverRc, 0);
  EXPECT_EQ(serverGot, toServer);
  EXPECT_EQ(clientGot, toClient);

  std::map<std::string, int> entries, exits;
  // The pointers refer to elements of records, which is const and outlives the map. emplace leaves
  // an existing key alone, so the first entry is the one kept.
  std::map<std::string, const TraceRecord*> firstEntry;
  for (const TraceRecord& r : records) {
    if (r.component != kSslComponent) continue;
    if (r.type == kEntry) {
      ++entries[r.text];
      firstEntry.emplace(r.text, &r);
    }
    if (r.type == kExit) ++exits[r.text];
  }
  for (const TracedName& n : kTraced) {
    SCOPED_TRACE(n.name);
    // Indexing the map gives 0 for a name that was never traced, so a missing function fails here
    // and not at the lookup.
    EXPECT_GE(entries[n.name], 1);
    // Equal counts mean that each call also wrote its exit; a path that leaves a function without
    // an exit record makes the numbers differ.
    EXPECT_EQ(exits[n.name], entries[n.name]);
    auto at = firstEntry.find(n.name);
    if (at == firstEntry.end()) continue;
    const std::string& file = at->second->file;
    // Compares the end of the path: "a/sslv3.cpp" has 11 characters and the name 9, so the
    // comparison starts at 2. A path shorter than the name is taken from 0, because the
    // subtraction would wrap and substr would throw.
    EXPECT_EQ(file.substr(file.size() >= std::strlen(n.file) ? file.size() - std::strlen(n.file) : 0), n.file);
    EXPECT_GT(at->second->line, 0u);
  }
  // Goes through the records of every component and looks at the raw bytes, first for the payload
  // as it is and then as hex digits in either case.
  for (const TraceRecord& r : records) {
    for (const std::string* data : {&toServer, &toClient}) {
      EXPECT_EQ(r.raw.find(*data), std::string::npos) << r.text;
      EXPECT_EQ(lower(r.raw).find(hexOf(*data)), std::string::npos) << r.text;
    }
  }
}

}  // namespace
