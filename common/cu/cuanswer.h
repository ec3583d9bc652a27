// Pieces shared by the readers that fill one answer record: a caller's text buffer, and
// the link from a caller's separate outputs to the fields of a record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// A caller's buffer for one text of an answer; null: the field is checked, not kept.
struct cuTextBuf {
  char* buf = nullptr;
  uint32_t size = 0;
};

// Links a caller's outputs to the fields of an answer record: each field given an output
// starts with the output's value, and giveBack copies every such field back, so an output
// keeps what the reader wrote before a failure and is otherwise left as it was.
class cuAnswerOuts {
 public:
  template <typename T>
  void link(T* out, T* field) {
    if (out == nullptr) return;
    memcpy(field, out, sizeof(T));
    outs_.push_back({out, field, sizeof(T)});
  }
  void giveBack() const {
    for (const Out& o : outs_) memcpy(o.out, o.field, o.size);
  }

 private:
  struct Out {
    void* out;
    const void* field;
    size_t size;
  };
  std::vector<Out> outs_;
};
