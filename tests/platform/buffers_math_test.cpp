/*
 * Checks the firmware's buffer and 64-bit arithmetic helpers against plain C++ results, with no
 * simulated machine involved. The buffer tests surround or overlap the bytes being worked on, so a
 * wrong copy direction or a write past the end changes a byte that is then compared. The
 * arithmetic tests use the native operators as the reference. Each test builds its own data, so
 * their order does not matter.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <numeric>

#include "firmware/platform/buffers.h"
#include "firmware/platform/math64.h"

using namespace fwlib;

TEST(ZeroBuffer, ClearsExactlyTheRangeAtAnyAlignmentAndLength) {
  // Four consecutive starts meet every alignment to a 4-byte word, wherever the array itself lies.
  for (std::uint32_t start = 0; start < 4; ++start) {
    for (std::uint32_t len = 0; len < 11; ++len) {
      // The furthest byte cleared is 4 + 3 + 9 = 16, which leaves four guard bytes in front and at
      // least seven behind.
      std::array<std::uint8_t, 24> buf;
      buf.fill(0xEE);
      ZeroBuffer(buf.data() + 4 + start, len);
      for (std::size_t i = 0; i < buf.size(); ++i) {
        const bool inside = i >= 4 + start && i < 4 + start + len;
        ASSERT_EQ(buf[i], inside ? 0 : 0xEE) << "start " << start << " len " << len << " byte " << i;
      }
    }
  }
}

TEST(CopyBuffer, OverlapWithHigherDestinationKeepsTheSourceBytesAsTheyWere) {
  std::array<std::uint8_t, 32> buf;
  std::iota(buf.begin(), buf.end(), 0);
  const auto before = buf;
  // Copying upwards byte by byte would fail here: buf[3] becomes 0 before it is read as the source
  // of buf[6], which should become 3.
  CopyBuffer(buf.data() + 3, buf.data(), 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(buf[3 + i], before[i]);
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[23], before[23]);  // past the destination: untouched
}

TEST(CopyBuffer, OverlapWithLowerDestinationAndDisjointCopies) {
  std::array<std::uint8_t, 32> buf;
  std::iota(buf.begin(), buf.end(), 0);
  // The opposite hazard: copying downwards would set buf[12] to 17 before buf[7] reads it and
  // expects 12.
  CopyBuffer(buf.data(), buf.data() + 5, 13);
  for (int i = 0; i < 13; ++i) EXPECT_EQ(buf[i], 5 + i);
  std::array<std::uint8_t, 9> src{1, 2, 3, 4, 5, 6, 7, 8, 9}, dst{};
  EXPECT_EQ(CopyBuffer(dst.data(), src.data(), 9), dst.data());
  EXPECT_EQ(dst, src);
}

TEST(CopyBuffer, ZeroLengthAndSamePointerTouchNothing) {
  std::array<std::uint8_t, 4> a{1, 2, 3, 4}, b{9, 9, 9, 9};
  CopyBuffer(b.data(), a.data(), 0);
  EXPECT_EQ(b, (std::array<std::uint8_t, 4>{9, 9, 9, 9}));
  CopyBuffer(a.data(), a.data(), 4);
  EXPECT_EQ(a, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(CompareBuffer, ReturnsTheUnsignedDifferenceAtTheFirstMismatch) {
  const std::uint8_t a[] = {1, 2, 0xF0, 4, 9};
  const std::uint8_t b[] = {1, 2, 0x10, 0, 0};
  // Bytes compare as unsigned: 240 - 16 is 224, where signed bytes would give -32. The later
  // mismatches must not count.
  EXPECT_EQ(CompareBuffer(a, b, 5), 0xF0 - 0x10);
  EXPECT_EQ(CompareBuffer(b, a, 5), 0x10 - 0xF0);
  EXPECT_EQ(CompareBuffer(a, b, 2), 0);
  EXPECT_EQ(CompareBuffer(a, a, 5), 0);
  EXPECT_EQ(CompareBuffer(a, b, 0), 0);
  const std::uint8_t c[] = {1, 2, 0xF0, 4, 9};
  EXPECT_EQ(CompareBuffer(a, c, 5), 0);
}

TEST(Math64, ShiftsMatchNativeShiftsForEveryCount) {
  // The top bit is set, so a right shift that copied the sign would show. Counts stop at 63
  // because a native shift by 64 is undefined.
  const std::uint64_t v = 0xF123456789ABCDEFull;
  for (std::uint32_t n = 0; n < 64; ++n) {
    EXPECT_EQ(ShiftRight64(v, n), v >> n) << n;
    EXPECT_EQ(ShiftLeft64(v, n), v << n) << n;
  }
}

TEST(Math64, DivideGivesQuotientAndOptionalRemainder) {
  struct Case {
    std::uint64_t dividend;
    // The fourth case divides exactly, giving 0x100000001, a quotient wider than 32 bits.
    std::uint32_t divisor;
  } cases[] = {{0, 7}, {100, 7}, {0xFFFFFFFFFFFFFFFFull, 1}, {0xFFFFFFFFFFFFFFFFull, 0xFFFFFFFF},
               {0x123456789ABCDEF0ull, 3579545}, {5, 10}};
  for (const auto& c : cases) {
    // A nonzero start value exposes a remainder that is never stored, even when the right one is
    // 0.
    std::uint32_t rem = 0xDEAD;
    EXPECT_EQ(Divide64By32(c.dividend, c.divisor, &rem), c.dividend / c.divisor);
    EXPECT_EQ(rem, c.dividend % c.divisor);
    EXPECT_EQ(Divide64By32(c.dividend, c.divisor, nullptr), c.dividend / c.divisor);
  }
}
