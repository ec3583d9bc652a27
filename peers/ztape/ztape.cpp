// ztape IMAGE: lists a tape image, one line per entry: "record OFFSET LENGTH" (with the
// label text for an 80-byte label block), "mark OFFSET", "end OFFSET".  Exit 1 with a
// message for a damaged image.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "peers/ztape/zteimage.h"

// Loads a whole regular file into memory and walks it with zte::ReadEntry, starting at offset 0
// and going on from the next position each call hands back, until the recorded data ends or an
// entry is damaged. Entries are printed as they are met, so the lines before a damaged spot still
// come out, while the totals line needs a complete walk. A wrong argument count exits with 2.
int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: ztape IMAGE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "ztape: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<unsigned char> img(static_cast<size_t>(st.st_size));
  size_t got = 0;
  while (got < img.size()) {
    ssize_t r = read(fd, img.data() + got, img.size() - got);
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  img.resize(got);
  size_t pos = 0, records = 0, marks = 0;
  for (;;) {
    zte::Entry e;
    size_t next = 0;
    std::string why;
    if (zte::ReadEntry(img.data(), img.size(), pos, &e, &next, &why) != 0) {
      fprintf(stderr, "ztape: %s\n", why.c_str());
      return 1;
    }
    if (e.kind == zte::Entry::EndOfData) {
      printf("end %zu\n", pos);
      break;
    }
    if (e.kind == zte::Entry::Mark) {
      printf("mark %zu\n", pos);
      marks++;
    } else {
      std::string label;
      // The text is printed just for an 80-byte record that starts with one of these label names;
      // other 80-byte data stays a plain record line.
      if (e.length == 80) {
        std::string t = zte::FromEbcdic(img.data() + e.dataOffset, 4);
        if (t == "VOL1" || t == "HDR1" || t == "HDR2" || t == "UHL1" || t == "EOV1" || t == "EOV2" || t == "EOF1" ||
            t == "EOF2")
          label = " label " + zte::FromEbcdic(img.data() + e.dataOffset, 80);
      }
      printf("record %zu %u%s\n", pos, e.length, label.c_str());
      records++;
    }
    pos = next;
  }
  printf("records %zu marks %zu\n", records, marks);
  return 0;
}
