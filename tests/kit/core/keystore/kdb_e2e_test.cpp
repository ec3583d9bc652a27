// End to end between real processes, as a user of the kit sees a key database: a
// program linked only with the core library (kdb_tool) in a layout of the kit's files
// creates a database, others list, read and trust what it stored, hold it and are
// locked out, are killed, meet wrong passwords and damaged files, and change the
// password.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "kit_kdb.h"
#include "kit_layout.h"

extern char** environ;

namespace {

// A tool process that holds the database until it is let go or killed.
class Holder {
 public:
  Holder(const std::string& tool, const std::string& base, const std::string& mode) {
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t a;
    posix_spawn_file_actions_init(&a);
    posix_spawn_file_actions_adddup2(&a, in[0], 0);
    posix_spawn_file_actions_adddup2(&a, out[1], 1);
    posix_spawn_file_actions_addclose(&a, in[1]);
    posix_spawn_file_actions_addclose(&a, out[0]);
    const char* argv[] = {tool.c_str(), "hold", base.c_str(), "pw", mode.c_str(), nullptr};
    EXPECT_EQ(posix_spawn(&d_pid, tool.c_str(), &a, nullptr, const_cast<char**>(argv), environ), 0);
    posix_spawn_file_actions_destroy(&a);
    close(in[0]);
    close(out[1]);
    d_in = in[1];
    std::string line;
    char c;
    while (line.size() < 64 && read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    EXPECT_EQ(line, "held");
  }
  void kill9() {
    ::kill(d_pid, SIGKILL);
    int status = 0;
    waitpid(d_pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    close(d_in);
    d_pid = -1;
  }
  ~Holder() {
    if (d_pid < 0) return;
    close(d_in);
    int status = 0;
    waitpid(d_pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

 private:
  pid_t d_pid = -1;
  int d_in = -1;
};

class KdbEndToEnd : public ::testing::Test {
 protected:
  KdbEndToEnd() : layout("ntxkit_kdb_layout_tool", "") {
    layout.addProvider();
    layout.place(ZOR_KIT_LIB_DIR "/libntx8dbfl_64.so");
  }
  // The tool's output; its exit code must be code.
  std::string tool(const std::string& args, int code = 0) {
    int status = -2;
    const std::string out = kitRun("cd '" + layout.path() + "' && exec ./ntxkit_kdb_layout_tool " + args + " 2>&1", &status);
    EXPECT_EQ(status, code) << args << "\n" << out;
    return out;
  }
  std::string base() const { return layout.file("t"); }
  KitLayout layout;
};

TEST_F(KdbEndToEnd, CreateListReadTrustLockAndChangeThePassword) {
  const KdbMaterial& m = kdbMaterial();
  // Process 1 creates the database and stores a trusted CA and an RSA key with its
  // certificate.
  EXPECT_EQ(tool("create t pw '" + m.path("ca.der") + "' ca '" + m.path("rsa.der") + "' '" + m.path("rsa.p8") +
                 "' server"),
            "created\n");
  const std::string k = kitReadFile(base() + ".kdb");
  EXPECT_EQ(kitHex(k.substr(0, 24)), "37 48 03 02 00 00 00 00 58 35 30 39 4B 45 59 00 00 00 13 88 00 00 00 02");
  EXPECT_EQ(kdbSize(base() + ".rdb"), 80);
  EXPECT_EQ(kdbSize(base() + ".crl"), 80);
  // Process 2 reads it read-only.
  EXPECT_EQ(tool("list t pw"), "cert ca trusted\nkey server\n");
  tool("cert t pw ca out.der");
  EXPECT_EQ(kitReadFile(layout.file("out.der")), kitReadFile(m.path("ca.der")));
  tool("cert t pw server out.der");
  kitSh(m.dir, "openssl x509 -in rsa.der -inform DER -outform DER -out rsa.again.der");
  EXPECT_EQ(kitReadFile(layout.file("out.der")), kitReadFile(m.path("rsa.again.der")));
  tool("key t pw server out.p8");
  kitSh(m.dir, "openssl pkcs8 -topk8 -nocrypt -in rsa.key -outform DER -out rsa.again.p8");
  EXPECT_EQ(kitReadFile(layout.file("out.p8")), kitReadFile(m.path("rsa.again.p8")));
  EXPECT_EQ(tool("trust t pw '" + m.path("ca.der") + "' trust.der"), "trust 1\n");
  EXPECT_EQ(kitReadFile(layout.file("trust.der")), m.caDer);
  EXPECT_EQ(tool("trust t pw '" + m.path("rsa.der") + "' none.der"), "trust 0\n") << "not self-signed";

  // Readers share; a writer is locked out at once while they hold it.
  {
    Holder a(layout.file("ntxkit_kdb_layout_tool"), base(), "ro");
    Holder b(layout.file("ntxkit_kdb_layout_tool"), base(), "ro");
    EXPECT_EQ(tool("open t pw rw"), "open 574010\n");
  }
  // A writer locks out everyone until it is killed; then the database opens again
  // with its content.
  Holder writer(layout.file("ntxkit_kdb_layout_tool"), base(), "rw");
  EXPECT_EQ(tool("open t pw rw"), "open 574010\n");
  EXPECT_EQ(tool("open t pw ro"), "open 574010\n");
  writer.kill9();
  EXPECT_EQ(tool("open t pw rw"), "open 0\n");
  EXPECT_EQ(tool("list t pw"), "cert ca trusted\nkey server\n");

  // A wrong password; a flipped slot byte; one byte appended.
  EXPECT_EQ(tool("list t wrong", 3).substr(0, 12), "error 574016");
  const std::string good = kitReadFile(base() + ".kdb");
  kitSh(m.dir, "printf '\\377' | dd of='" + base() + ".kdb' bs=1 seek=3000 conv=notrunc status=none");
  EXPECT_EQ(tool("list t pw", 3).substr(0, 12), "error 574019");
  kitWriteFile(base() + ".kdb", good + std::string(1, '\0'));
  EXPECT_EQ(tool("list t pw", 3).substr(0, 12), "error 574019");
  kitWriteFile(base() + ".kdb", good);

  // A new password: every key reads with it, the old one opens nothing.
  EXPECT_EQ(tool("setpw t pw pw2"), "setpw done\n");
  tool("key t pw2 server again.p8");
  EXPECT_EQ(kitReadFile(layout.file("again.p8")), kitReadFile(m.path("rsa.again.p8")));
  EXPECT_EQ(tool("list t pw", 3).substr(0, 12), "error 574016");
  EXPECT_EQ(tool("list t pw2"), "cert ca trusted\nkey server\n");
}

}  // namespace
