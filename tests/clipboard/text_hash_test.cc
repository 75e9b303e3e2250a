#include "clipboard/text_hash.h"

#include <string>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Reference values from two independent SipHash-1-3 implementations with zero
// keys over the UTF-8 bytes followed by 0xFF. The lengths cover an empty
// input, a partial last word, exactly one word and words plus a tail.
struct HashCase {
  const char* text;
  std::uint64_t want;
};
constexpr HashCase kHashCases[] = {
    {"", 0x30406ea523c53defULL},
    {"a", 0x719b50b9a4f0e9f3ULL},
    {"abc", 0xef09e0f4895a251dULL},
    {"hello", 0xe037876b880b8ed9ULL},
    {"1234567", 0xb9a4f30e757fe044ULL},
    {"12345678", 0x40cc4e544a5af2cdULL},
    {"123456789abcdef", 0xde17b777a233138aULL},
    {"0123456789abcdef0", 0x6f803d4bc16b0714ULL},
    {"h\xC3\xA9llo w\xC3\xB6rld", 0x3963ee9a0aa3860cULL},
    {"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88", 0x740fb6eb361f49d0ULL},
    {"\xF0\x9F\x99\x82", 0x7110dac525631a0cULL},
};

TEST(TextHash, MatchesSipHash13WithZeroKeysAndEndByte) {
  for (const auto& c : kHashCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(text_hash(c.text), c.want);
  }
}

TEST(TextHash, TellsApartTextsThatDifferOnlyAtTheEnd) {
  std::string long_text(100'000, 'x');
  std::string changed = long_text;
  changed.back() = 'y';
  EXPECT_EQ(text_hash(long_text), text_hash(std::string(100'000, 'x')));
  EXPECT_NE(text_hash(long_text), text_hash(changed));
  EXPECT_NE(text_hash(long_text), text_hash(long_text + "x"));
}

}  // namespace
}  // namespace qv
