// Turns a fuzzer's bytes into the arguments of a command line: NUL-separated
// words, each a NUL-terminated text that lives until the next input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorn::fuzz {

class Words {
 public:
  Words(const uint8_t* data, size_t size) {
    std::string word;
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == 0) {
        words_.push_back(word);
        word.clear();
      } else {
        word += static_cast<char>(data[i]);
      }
    }
    if (!word.empty() || size == 0) words_.push_back(word);
    for (const auto& w : words_) pointers_.push_back(w.c_str());
  }

  int count() const { return static_cast<int>(pointers_.size()); }
  const char* const* pointers() const { return pointers_.data(); }
  const std::vector<const char*>& list() const { return pointers_; }

 private:
  std::vector<std::string> words_;
  std::vector<const char*> pointers_;
};

}  // namespace vorn::fuzz
