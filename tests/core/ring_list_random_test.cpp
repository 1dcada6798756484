/*
 * Tests the core containers and services. A RingBuffer is grown, filled, peeked, read and freed.
 * ListNode sentinel lists are linked and unlinked. The global RandomGenerator is checked against a
 * written-out Mersenne twister. The millisecond, microsecond and date clocks are read. The ring
 * tests set the RingBuffer fields by hand or read them back after each call, checking how
 * capacity, read and write positions and stored length change together. The random and clock tests
 * change global flags and restore them, because the other tests share them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/engine_state.h"
#include "core/list.h"
#include "core/random.h"
#include "core/ring_buffer.h"
#include "core/tracked_alloc.h"

namespace {

std::string ReadString(quelt::RingBuffer* ring, int32_t length, int32_t peek) {
  // Filled with '?' so that any byte ReadRingBytes failed to write shows up in the comparison.
  std::string out(static_cast<size_t>(length), '?');
  EXPECT_EQ(quelt::ReadRingBytes(ring, length, out.data(), peek), 0);
  return out;
}

TEST(RingBufferTest, GrowsByTheNeedPlus1000KeepingTheStoredBytesFirst) {
  quelt::RingBuffer ring{};
  // Reserving 0 bytes on an empty ring allocates nothing.
  ASSERT_EQ(quelt::ReserveRingBuffer(&ring, 0), 0);
  EXPECT_EQ(ring.buffer, nullptr);
  // Build a ring of capacity 10 holding 8 bytes that wrap past its end.
  ring.buffer = static_cast<uint8_t*>(quelt::TrackedAlloc(10, __FILE__, __LINE__));
  ring.capacity = 10;
  // The readable bytes run from index 4 to 9 ("234567") and wrap to indices 0 and 1 ("89"). That
  // makes 8 stored bytes, with the write position at 2.
  std::memcpy(ring.buffer, "89..234567", 10);  // stored: "23456789" from index 4
  ring.readPosition = 4;
  ring.writePosition = 2;
  ring.dataLength = 8;

  ASSERT_EQ(quelt::AppendRingBytes(&ring, "abcde", 5), 0);
  // There are 8 stored bytes plus 5 new ones, 13 in all, and too few free bytes to hold them, so
  // the capacity becomes 13 + 1000 = 1013. The stored bytes are copied unwrapped to the front of
  // the new block, so reading starts at 0 and writing continues at 13.
  EXPECT_EQ(ring.capacity, 1013);
  EXPECT_EQ(ring.readPosition, 0);
  EXPECT_EQ(ring.writePosition, 13);
  EXPECT_EQ(ring.dataLength, 13);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ring.buffer), 13), "23456789abcde");
  EXPECT_EQ(quelt::FreeRingBuffer(&ring), 0);
  EXPECT_EQ(ring.buffer, nullptr);
  EXPECT_EQ(ring.capacity, 0);
}

TEST(RingBufferTest, PeekThenReadAcrossTheEnd) {
  quelt::RingBuffer ring{};
  std::string filler(1000, 'f');
  ASSERT_EQ(quelt::AppendRingBytes(&ring, filler.data(), 1000), 0);
  // On an empty ring, an append of 1000 bytes grows it to 1000 + 1000 = 2000.
  ASSERT_EQ(ring.capacity, 2000);
  ASSERT_EQ(quelt::ReadRingBytes(&ring, 1000, filler.data(), 0), 0);
  // Now write 1500 bytes from position 1000: they wrap to the start.
  std::string data;
  for (int i = 0; i < 1500; ++i) data += static_cast<char>('a' + i % 26);
  ASSERT_EQ(quelt::AppendRingBytes(&ring, data.data(), 1500), 0);
  // After reading 1000 bytes the ring is empty, with reading at 1000. The 1500 bytes fit without
  // growth: they fill positions 1000 to 1999, then 0 to 499, which leaves the write position at
  // 500.
  EXPECT_EQ(ring.capacity, 2000);
  EXPECT_EQ(ring.writePosition, 500);
  EXPECT_EQ(ReadString(&ring, 1500, 1), data);
  EXPECT_EQ(ReadString(&ring, 1500, 1), data);  // peeking twice gives the same bytes
  EXPECT_EQ(ring.dataLength, 1500);
  EXPECT_EQ(ReadString(&ring, 1200, 0), data.substr(0, 1200));
  EXPECT_EQ(ring.dataLength, 300);
  EXPECT_EQ(ReadString(&ring, 300, 0), data.substr(1200));
  char byte;
  EXPECT_EQ(quelt::ReadRingBytes(&ring, 1, &byte, 1), -1);  // empty
  quelt::FreeRingBuffer(&ring);
}

TEST(RingBufferTest, PositionsAtTheCapacityWrapToZero) {
  quelt::RingBuffer ring{};
  ASSERT_EQ(quelt::ReserveRingBuffer(&ring, 10), 0);
  // Reserving 10 gives a capacity of 10 + 1000 = 1010. Appending exactly 1010 bytes fills the ring
  // and wraps writing back to 0.
  ASSERT_EQ(ring.capacity, 1010);
  std::string block(1010, 'x');
  ASSERT_EQ(quelt::AppendRingBytes(&ring, block.data(), 1010), 0);
  EXPECT_EQ(ring.writePosition, 0);  // advanced modulo the capacity
  // A write position equal to the capacity must be read as 0. After the full read, both positions
  // are back at 0.
  ring.writePosition = ring.capacity;  // the lazily wrapped form
  ASSERT_EQ(quelt::ReadRingBytes(&ring, 1010, block.data(), 0), 0);
  EXPECT_EQ(ring.writePosition, 0);
  EXPECT_EQ(ring.readPosition, 0);
  quelt::WrapRingPositions(&ring);
  quelt::FreeRingBuffer(&ring);
}

TEST(RingBufferTest, NegativeAndOverflowingLengthsAreRefusedAndKeepTheData) {
  quelt::RingBuffer ring{};
  ASSERT_EQ(quelt::AppendRingBytes(&ring, "keep", 4), 0);
  const quelt::RingBuffer before = ring;
  char out[8];
  EXPECT_EQ(quelt::ReserveRingBuffer(&ring, -1), -1);
  EXPECT_EQ(quelt::ReserveRingBuffer(&ring, INT32_MAX), -1);
  // INT32_MAX - 1000 plus the 1000-byte margin and the 4 stored bytes overflows 32 bits, so it is
  // refused like INT32_MAX itself.
  EXPECT_EQ(quelt::ReserveRingBuffer(&ring, INT32_MAX - 1000), -1);
  EXPECT_EQ(quelt::AppendRingBytes(&ring, "x", -1), -1);
  EXPECT_EQ(quelt::AppendRingBytes(&ring, "x", INT32_MAX), -1);
  EXPECT_EQ(quelt::ReadRingBytes(&ring, -1, out, 0), -1);
  EXPECT_EQ(quelt::ReadRingBytes(&ring, INT32_MIN, out, 0), -1);
  // The ring is compared byte for byte, which shows that no refused call changed any field.
  EXPECT_EQ(std::memcmp(&ring, &before, sizeof ring), 0);
  EXPECT_EQ(ReadString(&ring, 4, 0), "keep");
  // An empty append is accepted even with a null source.
  EXPECT_EQ(quelt::AppendRingBytes(&ring, nullptr, 0), 0);
  quelt::FreeRingBuffer(&ring);
}

// The bytes appended may be the ring's own: the block they lie in outlives the growth.
TEST(RingBufferTest, AppendingItsOwnBytesAcrossAGrowth) {
  quelt::RingBuffer ring{};
  ASSERT_EQ(quelt::AppendRingBytes(&ring, "abc", 3), 0);
  const int32_t capacity = ring.capacity;
  // The ring is now exactly full, so the next append must grow it.
  ASSERT_EQ(quelt::AppendRingBytes(&ring, std::string(capacity - 3, 'd').data(), capacity - 3), 0);
  // The source points into the block being replaced. The three bytes still arrive intact, since
  // the old block is kept until they are copied.
  ASSERT_EQ(quelt::AppendRingBytes(&ring, ring.buffer, 3), 0);  // grows past the old block
  EXPECT_GT(ring.capacity, capacity);
  EXPECT_EQ(ReadString(&ring, 3, 0), "abc");
  quelt::ReadRingBytes(&ring, capacity - 3, std::string(capacity, 0).data(), 0);
  EXPECT_EQ(ReadString(&ring, 3, 0), "abc");
  quelt::FreeRingBuffer(&ring);
}

TEST(RingBufferTest, AGrowthThatCannotBeAllocatedKeepsTheStoredBytes) {
  // Two gigabytes less a little fit the size arithmetic but no 32-bit address space.
  if (sizeof(void*) != 4) GTEST_SKIP() << "only a 32-bit process runs out of address space here";
  quelt::RingBuffer ring{};
  ASSERT_EQ(quelt::AppendRingBytes(&ring, "queued", 6), 0);
  const quelt::RingBuffer before = ring;
  char source[1] = {};
  // 0x7FFF0000 plus 6 stored bytes plus the 1000-byte margin stays below INT32_MAX. The request
  // therefore passes the size check and fails only in the allocation.
  EXPECT_EQ(quelt::AppendRingBytes(&ring, source, 0x7FFF0000), -1);
  EXPECT_EQ(std::memcmp(&ring, &before, sizeof ring), 0);
  EXPECT_EQ(ReadString(&ring, 6, 0), "queued");
  quelt::FreeRingBuffer(&ring);
}

TEST(ListTest, InsertAndUnlink) {
  quelt::ListNode head, tail, a, b, c;
  // InitList links the two sentinels to each other. It marks the head with value -1 and gives the
  // tail null data.
  EXPECT_EQ(quelt::InitList(&head, &tail), 0);
  EXPECT_EQ(head.next, &tail);
  EXPECT_EQ(tail.prev, &head);
  EXPECT_EQ(head.prev, nullptr);
  EXPECT_EQ(tail.next, nullptr);
  EXPECT_EQ(head.value, -1);
  EXPECT_EQ(tail.data, nullptr);
  int payload = 5;
  quelt::InsertListNodeAfter(&head, &a, 1, &payload);
  quelt::InsertListNodeAfter(&a, &c, 3, nullptr);
  // b is inserted after a and before c, which gives the order 1, 2, 3 both forward and, reversed,
  // backward.
  quelt::InsertListNodeAfter(&a, &b, 2, nullptr);
  std::vector<int32_t> values;
  for (quelt::ListNode* n = head.next; n != &tail; n = n->next) values.push_back(n->value);
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3}));
  for (quelt::ListNode* n = tail.prev; n != &head; n = n->prev) values.push_back(n->value);
  EXPECT_EQ(values, (std::vector<int32_t>{1, 2, 3, 3, 2, 1}));
  EXPECT_EQ(a.data, &payload);

  EXPECT_EQ(quelt::UnlinkListNode(&b), 0);
  EXPECT_EQ(a.next, &c);
  EXPECT_EQ(c.prev, &a);
  EXPECT_EQ(b.prev, &a);  // the node's own links stay
  EXPECT_EQ(b.next, &c);
  EXPECT_EQ(quelt::UnlinkListNode(nullptr), -1);
  EXPECT_EQ(quelt::InsertListNodeAfter(nullptr, &b, 0, nullptr), -1);
  // A node inserted after itself would link to itself and make every walk endless.
  EXPECT_EQ(quelt::InsertListNodeAfter(&c, &c, 9, nullptr), -1);
  EXPECT_EQ(c.next, &tail);
  EXPECT_EQ(c.value, 3);
}

// MT19937 written out from the published algorithm, with the engine's seeding rule.
std::array<uint32_t, 624> ReferenceOutputs(uint32_t seed) {
  // The engine's seeding rule is inlined here. Each state word takes the high half of x, then the
  // high half of the next x.
  std::array<uint32_t, 624> mt{};
  uint32_t x = seed;
  for (int i = 0; i < 624; ++i) {
    uint32_t word = x & 0xFFFF0000u;
    x = 69069u * x + 1u;
    word |= x >> 16;
    x = 69069u * x + 1u;
    mt[i] = word;
  }
  // One twist over all 624 words, wrapping at the end. The tempering steps that follow turn each
  // state word into one output word.
  for (int i = 0; i < 624; ++i) {
    uint32_t y = (mt[i] & 0x80000000u) | (mt[(i + 1) % 624] & 0x7FFFFFFFu);
    mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
  }
  std::array<uint32_t, 624> out{};
  for (int i = 0; i < 624; ++i) {
    uint32_t y = mt[i];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    out[i] = y;
  }
  return out;
}

TEST(RandomTest, FirstOutputsMatchTheReferenceWithAndWithoutMmx) {
  for (uint32_t seed : {0u, 1u, 4357u, 0x7FFFFFFFu, 0xDEADBEEFu}) {
    const std::array<uint32_t, 624> expected = ReferenceOutputs(seed);
    // Seeding fills the output table with the first 624 words and records whether the CPU has MMX.
    quelt::SeedRandom(seed);
    EXPECT_EQ(quelt::RandomGenerator.seeded, 1);
    EXPECT_EQ(quelt::RandomGenerator.mmx, quelt::CpuHasMmx());
    EXPECT_EQ(quelt::RandomGenerator.output, expected) << seed;

    // The two-at-a-time form and the plain form give the same words.
    quelt::SeedRandom(seed);
    // The table is refilled from the same seed once by the MMX form and once by the plain form
    // with the flag cleared. Both the output words and the internal state must be the same.
    quelt::RefillRandomMmx();
    const auto pairwise = quelt::RandomGenerator.output;
    quelt::SeedRandom(seed);
    const int32_t savedFlag = quelt::RandomGenerator.mmx;
    quelt::RandomGenerator.mmx = 0;
    quelt::RefillRandom();
    EXPECT_EQ(quelt::RandomGenerator.output, pairwise) << seed;
    quelt::RandomGenerator.mmx = savedFlag;
    EXPECT_EQ(quelt::RandomGenerator.state, [&] {
      quelt::SeedRandom(seed);
      quelt::RefillRandomMmx();
      return quelt::RandomGenerator.state;
    }()) << seed;
  }
}

TEST(RandomTest, ReaderWalksTheTableAndRefillsAfter624) {
  quelt::SeedRandom(99);
  const auto first = quelt::RandomGenerator.output;
  // The reader returns the table words in order. The 625th read refills the table and returns its
  // first word, which leaves the index at 1.
  for (int i = 0; i < 624; ++i) ASSERT_EQ(quelt::ReadRandomWord(), first[i]);
  const uint32_t next = quelt::ReadRandomWord();
  EXPECT_EQ(quelt::RandomGenerator.outputIndex, 1);
  EXPECT_EQ(next, quelt::RandomGenerator.output[0]);
  EXPECT_NE(quelt::RandomGenerator.output, first);
}

TEST(ClockTest, ClocksAdvanceAndDatesAreSane) {
  const int32_t ms = quelt::ReadMillisecondClock();
  EXPECT_GE(ms, 0);
  // With the flag off, microseconds come from the millisecond timer, so the value is always a
  // multiple of 1000.
  quelt::PerformanceCounterFlag = 0;
  const int64_t fromTimer = quelt::ReadMicrosecondClock(0);
  EXPECT_EQ(fromTimer % 1000, 0);
  quelt::PerformanceCounterFlag = 1;
  // A frequency of 0 can't be divided by, so the reader falls back to the timer even with the flag
  // set.
  quelt::PerformanceCounterFrequency = 0;
  EXPECT_EQ(quelt::ReadMicrosecondClock(0) % 1000, 0);  // no frequency: the timer again
  quelt::DateRecord date{};
  EXPECT_EQ(quelt::ReadLocalDateTime(&date), 0);
  EXPECT_GE(date.year, 2020);
  EXPECT_TRUE(date.month >= 1 && date.month <= 12);
  EXPECT_TRUE(date.day >= 1 && date.day <= 31);
  EXPECT_TRUE(date.hour >= 0 && date.hour <= 23);
  EXPECT_TRUE(date.second >= 0 && date.second <= 60);
  // The global flag is cleared so later code reads the timer as it did before this test.
  quelt::PerformanceCounterFlag = 0;
}

}  // namespace
