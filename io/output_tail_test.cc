// The newest output kept in memory: always the newest kTailBytes of what was
// read, whatever the chunks' sizes, and what came while away counted.
#include "io/output_tail.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/settings.h"

namespace vorn {
namespace {

TEST(OutputTail, KeepsTheNewestBytesWhateverTheChunks) {
  const std::vector<std::vector<int>> feeds = {
      {10, 20},
      {kTailBytes - 1, 1, 1},
      {kTailBytes, kTailBytes, 3},
      {kTailBytes + 5},
      {1000, kTailBytes - 500, kTailBytes - 500, 7000, 1},
  };
  SCREENS = 1;
  for (const auto& chunks : feeds) {
    start_tail(0);
    std::string all;
    int64_t away = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
      std::string chunk;
      for (int b = 0; b < chunks[i]; ++b) chunk += static_cast<char>('a' + (all.size() + b) % 26);
      keep_tail(0, reinterpret_cast<const unsigned char*>(chunk.data()), chunks[i], i % 2 == 1);
      if (i % 2 == 1) away += chunks[i];
      all += chunk;
      int len = 0;
      const unsigned char* tail = output_tail(0, &len);
      size_t want = all.size() < kTailBytes ? all.size() : kTailBytes;
      ASSERT_EQ(static_cast<size_t>(len), want);
      ASSERT_EQ(std::string(reinterpret_cast<const char*>(tail), want), all.substr(all.size() - want));
    }
    EXPECT_EQ(AWAY_LEN[0], away);
  }
  SCREENS = 0;
}

}  // namespace
}  // namespace vorn
