// A PKCS#12 database another process holds: every change fails, says that the file is
// in use, and ends the tool with a failure; nothing reaches the file later.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kt_util.h"

namespace {

// Another process holding a shared lock on the file's first byte, as a reader does.
class BusyReader {
 public:
  explicit BusyReader(const std::string& path) {
    int up[2], down[2];
    EXPECT_EQ(pipe(up), 0);
    EXPECT_EQ(pipe(down), 0);
    d_pid = fork();
    if (d_pid == 0) {
      close(up[0]);
      close(down[1]);
      const int fd = open(path.c_str(), O_RDONLY);
      struct flock fl;
      memset(&fl, 0, sizeof fl);
      fl.l_type = F_RDLCK;
      fl.l_whence = SEEK_SET;
      fl.l_len = 1;
      const char ok = (fd >= 0 && fcntl(fd, F_SETLKW, &fl) == 0) ? 'l' : 'x';
      if (write(up[1], &ok, 1) != 1) _exit(2);
      char c;
      if (read(down[0], &c, 1) < 0) _exit(3);
      _exit(ok == 'l' ? 0 : 1);
    }
    close(up[1]);
    close(down[0]);
    char c = 0;
    EXPECT_EQ(read(up[0], &c, 1), 1);
    EXPECT_EQ(c, 'l');
    close(up[0]);
    d_down = down[1];
  }
  ~BusyReader() {
    close(d_down);
    int status = 0;
    EXPECT_EQ(waitpid(d_pid, &status, 0), d_pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  BusyReader(const BusyReader&) = delete;
  BusyReader& operator=(const BusyReader&) = delete;

 private:
  pid_t d_pid = -1;
  int d_down = -1;
};

TEST(BusyPkcs12, ChangesFailAndSayTheFileIsInUse) {
  KitTempDir d;
  ktOk(d, {"-keydb", "-create", "-db", "L", "-type", "pkcs12", "-pw", KT_PW});
  ktOk(d, {"-cert", "-create", "-db", "L.p12", "-pw", KT_PW, "-label", "first", "-dn", "CN=First"});
  const std::string in_use = "in use by another process";
  {
    BusyReader reader(d.file("L.p12"));
    KtResult create = ktRun(d, {"-cert", "-create", "-db", "L.p12", "-pw", KT_PW, "-label", "second", "-dn",
                                "CN=Second"});
    EXPECT_NE(create.status, 0) << create.out;
    EXPECT_NE(create.status, 86) << create.err;
    EXPECT_TRUE(ktContains(create.out, in_use)) << create.out;
    KtResult del = ktRun(d, {"-cert", "-delete", "-db", "L.p12", "-pw", KT_PW, "-label", "first"});
    EXPECT_NE(del.status, 0) << del.out;
    EXPECT_TRUE(ktContains(del.out, in_use)) << del.out;
    KtResult pw = ktRun(d, {"-keydb", "-changepw", "-db", "L.p12", "-pw", KT_PW, "-new_pw", "Other.Passw0rd"});
    EXPECT_NE(pw.status, 0) << pw.out;
    EXPECT_TRUE(ktContains(pw.out, in_use)) << pw.out;
  }
  KtResult list = ktRun(d, {"-cert", "-list", "-db", "L.p12", "-pw", KT_PW});
  EXPECT_EQ(list.status, 0) << list.out;
  EXPECT_TRUE(ktContains(list.out, "first")) << list.out;
  EXPECT_FALSE(ktContains(list.out, "second")) << list.out;
}

}  // namespace
