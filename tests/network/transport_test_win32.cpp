// Network handles against a peer thread on 127.0.0.1: length words split across sends,
// rings that wrap, stalled senders and readers, dropped connections, hostile length words,
// and events of one handle arriving inside another handle's transfer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/tracked_alloc.h"
#include "network/peer_support_win32.h"

namespace quelt {
namespace {

using quelt_test::ConnectPeer;
using quelt_test::Deadline;
using quelt_test::PatternByte;
using quelt_test::RecvAll;
using quelt_test::SendAll;
using quelt_test::WaitForAccepted;

class NetWorkTransport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(StartNetWork(), 0);
    port_ = ListenNetWork(0);
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    SetNetWorkRawMode(0);
    SetNetWorkManualClose(0);
    const HWND window = static_cast<HWND>(NetWorkModule.window);
    EXPECT_EQ(TerminateNetWork(), 0);
    EXPECT_EQ(NetWorkModule.started, 0);
    EXPECT_FALSE(IsWindow(window));  // closed also right after the pumps of the closes
  }
  // A peer connected to the listener and the engine's handle for it.
  EngineHandle Accept(SOCKET* peer) {
    const NetWorkRecord* known = NetWorkModule.listHead.next;
    *peer = ConnectPeer(port_);
    if (*peer == INVALID_SOCKET) return -1;
    return WaitForAccepted(known);
  }
  int32_t port_ = 0;
};

// Sizes of the blocks the peer sends: a large one first so that later blocks wrap around
// the end of the grown receive ring while the reader is still behind.
constexpr uint32_t BlockSizes[] = {300000, 0, 1, 3, 70000, 1000, 17, 150000, 5000, 2, 64000, 99999};

uint32_t StreamLength() {
  uint32_t total = 0;
  for (uint32_t size : BlockSizes) total += size;
  return total;
}

// Sends the pattern stream as framed blocks, each length word in two pieces with a pause
// between, the payload in uneven pieces with stalls; then drops the connection. After the
// first block it waits for `reader_behind` (the reader has left that block's tail unread).
void SendFramedStream(SOCKET peer, HANDLE reader_behind) {
  uint32_t index = 0;
  int piece_choice = 0;
  constexpr int Pieces[] = {1, 4093, 37, 65536, 700, 20000};
  for (uint32_t size : BlockSizes) {
    const uint8_t word[4] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
                             static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
    SendAll(peer, word, 2);
    Sleep(15);
    SendAll(peer, word + 2, 2);
    std::vector<uint8_t> payload(size);
    for (uint32_t i = 0; i < size; ++i) payload[i] = PatternByte(index + i);
    index += size;
    for (uint32_t sent = 0; sent < size;) {
      const uint32_t piece = std::min<uint32_t>(Pieces[piece_choice++ % 6], size - sent);
      SendAll(peer, payload.data() + sent, static_cast<int>(piece));
      sent += piece;
      if (piece_choice % 4 == 0) Sleep(3);
    }
    if (index == BlockSizes[0]) WaitForSingleObject(reader_behind, 5000);
  }
  closesocket(peer);
}

TEST_F(NetWorkTransport, FramedBlocksArriveWholeOnceAndInOrder) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  NetWorkRecord* record = NetWorkTable.Find(handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->framed, 1);
  EXPECT_EQ(record->peerAddress[0], 127);
  const HANDLE reader_behind = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread sender(SendFramedStream, peer, reader_behind);

  const uint32_t total = StreamLength();
  std::vector<uint8_t> got;
  got.reserve(total);
  constexpr int32_t Takes[] = {1, 7, 333, 4096, 65536, 12345};
  int take_choice = 0;
  std::vector<uint8_t> buffer(300000);
  // The first block whole but its last 1000 bytes left in the ring: the next blocks are
  // written past the ring's end and wrap to its start.
  for (Deadline limit(5000); GetNetWorkDataLength(handle) < 300000 && limit.Open();) Sleep(1);
  ASSERT_EQ(NetWorkRecv(handle, buffer.data(), 299000), 0);
  got.insert(got.end(), buffer.begin(), buffer.begin() + 299000);
  // Where the later blocks meet the ring's end depends on how the first one's pieces
  // arrived (the ring grows by what it holds), but the stream is longer than the ring:
  // the writer wraps to the ring's start while the reader is still behind it.
  const RingBuffer& ring = record->receiveRing;
  bool wrapped = false;
  int32_t lastWrite = ring.writePosition, lastCapacity = ring.capacity;
  auto watch_ring = [&] {
    if (ring.capacity == lastCapacity && ring.writePosition < lastWrite) wrapped = true;
    lastWrite = ring.writePosition;
    lastCapacity = ring.capacity;
  };
  SetEvent(reader_behind);
  for (Deadline limit(5000); GetNetWorkDataLength(handle) < 1000 + 4 + 70000 && limit.Open(); Sleep(1))
    watch_ring();
  watch_ring();
  EXPECT_LT(ring.capacity, 2 * 301000);  // grown with the bytes, not far past them
  for (Deadline limit(20000); got.size() < total && limit.Open();) {
    const int32_t ready = GetNetWorkDataLength(handle);
    ASSERT_GE(ready, 0);
    watch_ring();
    if (ready == 0) {
      Sleep(1);
      continue;
    }
    const int32_t take = std::min(ready, Takes[take_choice++ % 6]);
    ASSERT_EQ(NetWorkRecv(handle, buffer.data(), take), 0);
    got.insert(got.end(), buffer.begin(), buffer.begin() + take);
    // A stalled reader lets the ring fill behind it.
    if (take_choice % 50 == 0) Sleep(20);
  }
  sender.join();
  CloseHandle(reader_behind);
  EXPECT_TRUE(wrapped);
  ASSERT_EQ(got.size(), total);
  for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(got[i], PatternByte(i)) << "byte " << i;
  EXPECT_EQ(NetWorkRecv(handle, buffer.data(), 1), -1);  // nothing more in the ring

  // The drop: reported once as lost, then closed by the pump.
  int state = 1;
  for (Deadline limit(5000); state != 0 && limit.Open(); Sleep(1)) state = GetNetWorkAcceptState(handle);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(record->disconnectSeen, 1);
  ProcessNetWorkMessages(1);
  EXPECT_EQ(NetWorkTable.Find(handle), nullptr);
  EXPECT_EQ(CloseNetWork(handle), -1);
}

TEST_F(NetWorkTransport, FramedSendsReachAStalledReaderWholeAndInOrder) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  constexpr uint32_t Total = 8 * 1024 * 1024;  // more than the socket buffers hold
  std::vector<uint8_t> received;
  int blocks = 0;
  std::thread reader([&] {
    Sleep(300);  // the engine's socket buffer fills meanwhile: sends are short or refused
    std::vector<uint8_t> chunk;
    while (received.size() < Total) {
      uint8_t word[4];
      if (!RecvAll(peer, word, 2) || !RecvAll(peer, word + 2, 2)) break;
      const uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
      if (length > Total) break;
      chunk.resize(length);
      if (length > 0 && !RecvAll(peer, chunk.data(), static_cast<int>(length))) break;
      received.insert(received.end(), chunk.begin(), chunk.end());
      if (++blocks % 8 == 0) Sleep(10);
    }
  });
  std::vector<uint8_t> piece(20000);
  for (uint32_t sent = 0; sent < Total;) {
    const uint32_t size = std::min<uint32_t>(1 + (sent * 7) % 19999, Total - sent);
    for (uint32_t i = 0; i < size; ++i) piece[i] = PatternByte(sent + i);
    ASSERT_EQ(NetWorkSend(handle, piece.data(), static_cast<int32_t>(size)), 0);
    sent += size;
    ProcessNetWorkMessages(1);
  }
  NetWorkRecord* record = NetWorkTable.Find(handle);
  ASSERT_NE(record, nullptr);
  for (Deadline limit(20000);
       (record->sendRing.dataLength > 0 || record->headerRemaining > 0) && limit.Open(); Sleep(1)) {
    ProcessNetWorkMessages(1);
    GetNetWorkDataLength(handle);
  }
  EXPECT_EQ(record->sendRing.dataLength, 0);
  reader.join();
  closesocket(peer);
  ASSERT_EQ(received.size(), Total);
  for (uint32_t i = 0; i < Total; ++i) ASSERT_EQ(received[i], PatternByte(i)) << "byte " << i;
  // Sends queued while the socket was full went out together as fewer, larger blocks.
  EXPECT_GT(blocks, 1);
  EXPECT_EQ(CloseNetWork(handle), 0);
}

TEST_F(NetWorkTransport, RawStreamsPassThroughBothWays) {
  SetNetWorkRawMode(1);
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  ASSERT_EQ(NetWorkTable.Find(handle)->framed, 0);
  constexpr uint32_t Total = 6000000;
  std::thread sender([&] {
    std::vector<uint8_t> data(Total);
    for (uint32_t i = 0; i < Total; ++i) data[i] = PatternByte(i);
    for (uint32_t sent = 0; sent < Total;) {
      const uint32_t piece = std::min<uint32_t>(1 + sent % 30011, Total - sent);
      SendAll(peer, data.data() + sent, static_cast<int>(piece));
      sent += piece;
      if (sent % 7 == 0) Sleep(5);
    }
  });
  std::vector<uint8_t> got;
  std::vector<uint8_t> buffer(40000);
  for (Deadline limit(20000); got.size() < Total && limit.Open();) {
    ProcessNetWorkMessages(1);
    const int n = NetWorkRecv(handle, buffer.data(), 1 + static_cast<int32_t>(got.size() % 39999));
    if (n > 0) {
      got.insert(got.end(), buffer.begin(), buffer.begin() + n);
    } else {
      Sleep(1);
    }
  }
  sender.join();
  ASSERT_EQ(got.size(), Total);
  for (uint32_t i = 0; i < Total; ++i) ASSERT_EQ(got[i], PatternByte(i)) << "byte " << i;

  // Back the other way to a reader that stalls first: a refused send is offered again.
  std::vector<uint8_t> back;
  std::thread reader([&] {
    Sleep(300);
    std::vector<uint8_t> chunk(50000);
    while (back.size() < Total) {
      const int n = recv(peer, reinterpret_cast<char*>(chunk.data()), 50000, 0);
      if (n <= 0) break;
      back.insert(back.end(), chunk.begin(), chunk.begin() + n);
    }
  });
  std::vector<uint8_t> data(Total);
  for (uint32_t i = 0; i < Total; ++i) data[i] = PatternByte(i + 5);
  uint32_t sent = 0;
  for (Deadline limit(20000); sent < Total && limit.Open();) {
    const int n = NetWorkSend(handle, data.data() + sent, static_cast<int32_t>(std::min<uint32_t>(Total - sent, 65536)));
    if (n > 0) {
      sent += static_cast<uint32_t>(n);
    } else {
      ProcessNetWorkMessages(1);
      Sleep(1);
    }
  }
  reader.join();
  ASSERT_EQ(back.size(), Total);
  for (uint32_t i = 0; i < Total; ++i) ASSERT_EQ(back[i], PatternByte(i + 5)) << "byte " << i;

  // The peer drops: the raw handle answers 0 for data, then the pump closes it.
  closesocket(peer);
  int state = 1;
  for (Deadline limit(5000); state != 0 && limit.Open(); Sleep(1)) state = GetNetWorkAcceptState(handle);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(GetNetWorkDataLength(handle), 0);
  ProcessNetWorkMessages(1);
  EXPECT_EQ(NetWorkTable.Find(handle), nullptr);
}

TEST_F(NetWorkTransport, HostileLengthWordsFailTheHandle) {
  // Negative words, and words whose room in the ring cannot be counted in 32 bits, also
  // behind bytes of a complete block still unread.
  const uint32_t words[] = {0xFFFFFFFFu, 0x80000000u, 0xFFFFFFFBu, 0x7FFFFFFFu, 0x7FFFFE00u};
  for (uint32_t word : words) {
    SOCKET peer = INVALID_SOCKET;
    const EngineHandle handle = Accept(&peer);
    ASSERT_GE(handle, 0);
    const uint8_t block[] = {10, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const uint8_t bad[] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                           static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24), 1, 2, 3};
    SendAll(peer, block, sizeof block);
    SendAll(peer, bad, sizeof bad);
    NetWorkRecord* record = NetWorkTable.Find(handle);
    for (Deadline limit(5000); record->errorFlag == 0 && limit.Open(); Sleep(1))
      ProcessNetWorkMessages(0);
    EXPECT_EQ(record->errorFlag, 1) << std::hex << word;
    uint8_t buffer[16];
    EXPECT_EQ(NetWorkRecv(handle, buffer, 1), -1);
    EXPECT_EQ(GetNetWorkDataLength(handle), -1);
    EXPECT_EQ(NetWorkSend(handle, buffer, 1), -1);
    ProcessNetWorkMessages(1);
    EXPECT_EQ(NetWorkTable.Find(handle), nullptr);
    closesocket(peer);
  }
}

TEST_F(NetWorkTransport, AnotherHandlesReadEventInsideATransferIsServedByThePumpsWalk) {
  SOCKET peer_a = INVALID_SOCKET;
  SOCKET peer_b = INVALID_SOCKET;
  const EngineHandle a = Accept(&peer_a);
  const EngineHandle b = Accept(&peer_b);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  const uint8_t block[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
  SendAll(peer_b, block, sizeof block);
  SendAll(peer_a, block, sizeof block);
  Sleep(200);  // both read events wait in the queue; nothing has pumped them yet
  ASSERT_EQ(NetWorkTable.Find(b)->completeBytes, 0);
  uint8_t peeked[5] = {};
  // A's receive pumps the window: B's event, dispatched inside it, marks B for the walk.
  EXPECT_EQ(NetWorkRecvToPeek(a, peeked, 5), 0);
  EXPECT_EQ(NetWorkTable.Find(a)->completeBytes, 5);
  EXPECT_EQ(NetWorkTable.Find(b)->receiveMore, 1);
  ProcessNetWorkMessages(1);
  EXPECT_EQ(NetWorkTable.Find(b)->completeBytes, 5);
  closesocket(peer_a);
  closesocket(peer_b);
}

// Every slot of the table with a block waiting: each handle's read event comes while another
// handle's pass runs, so nesting a pass per event would take the stack with it.
TEST_F(NetWorkTransport, ReadEventsOfAFullTableAreServedByOnePumpWithoutNesting) {
  std::vector<SOCKET> peers;
  for (int32_t i = 0; i < NetWorkConnectionSlots; ++i) {
    peers.push_back(ConnectPeer(port_));
    ASSERT_NE(peers.back(), INVALID_SOCKET) << i;
    if (i % 64 == 63) ProcessNetWorkMessages(0);
  }
  for (Deadline limit(30000); NetWorkTable.count <= NetWorkConnectionSlots && limit.Open(); Sleep(1))
    ProcessNetWorkMessages(0);
  ASSERT_EQ(NetWorkTable.count, NetWorkConnectionSlots + 1);
  const uint8_t block[] = {1, 0, 0, 0, 'x'};
  for (SOCKET peer : peers) ASSERT_TRUE(SendAll(peer, block, sizeof block));
  Sleep(500);  // every read event waits in the queue
  ProcessNetWorkMessages(1);
  int32_t served = 0;
  for (int32_t slot = 0; slot < NetWorkConnectionSlots; ++slot)
    served += NetWorkTable.records[slot]->completeBytes;
  EXPECT_EQ(served, NetWorkConnectionSlots);

  // The same for sends: a block queued on every handle, each with a write event waiting.
  for (int32_t slot = 0; slot < NetWorkConnectionSlots; ++slot) {
    NetWorkRecord* record = NetWorkTable.records[slot];
    ASSERT_EQ(AppendRingBytes(&record->sendRing, "y", 1), 0);
    PostMessageA(static_cast<HWND>(NetWorkModule.window), NetWorkSocketMessage, record->socket, FD_WRITE);
  }
  Sleep(10);
  ProcessNetWorkMessages(1);
  int32_t sent = 0;
  for (SOCKET peer : peers) {
    uint8_t got[5] = {};
    sent += RecvAll(peer, got, sizeof got) && got[0] == 1 && got[4] == 'y' ? 1 : 0;
  }
  EXPECT_EQ(sent, NetWorkConnectionSlots);
  for (SOCKET peer : peers) closesocket(peer);
}

TEST_F(NetWorkTransport, SocketEventsFindTheirHandle) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  NetWorkRecord* record = NetWorkTable.Find(handle);
  const uint32_t socket = static_cast<uint32_t>(record->socket);
  EXPECT_EQ(HandleNetWorkSocketEvent(socket + 0x10000, FD_READ), 0);  // no such socket
  EXPECT_EQ(HandleNetWorkSocketEvent(socket, 0x40), 1);                // unknown event
  // A connection attempt that failed leaves a handle that every operation refuses.
  EXPECT_EQ(HandleNetWorkSocketEvent(socket, FD_CONNECT | (WSAECONNREFUSED << 16)), 1);
  EXPECT_EQ(record->errorFlag, 1);
  EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
  ProcessNetWorkMessages(1);
  EXPECT_EQ(NetWorkTable.Find(handle), nullptr);
  closesocket(peer);

  // An outgoing connection counts as connected while it is being made; a stale handle of
  // a closed slot is refused.
  const EngineHandle out = ConnectNetWork(quelt_test::Loopback(), static_cast<uint16_t>(port_), 1);
  ASSERT_GE(out, 0);
  EXPECT_EQ(GetNetWorkAcceptState(out), 1);
  EXPECT_EQ(CloseNetWork(out), 0);
  EXPECT_EQ(GetNetWorkAcceptState(out), -1);
  EXPECT_EQ(CloseNetWork(out), -1);
}

TEST_F(NetWorkTransport, AnAbandonedLookUpKeepsItsAnswerBufferUntilItsAnswerComes) {
  // The abandoned look-up's answer is still written (cancelling need not stop it): a new
  // look-up meanwhile gets a buffer of its own.
  const int32_t abandoned = StartHostLookup("localhost");
  ASSERT_GE(abandoned, 0);
  EndHostLookup(abandoned);
  const int32_t next = StartHostLookup("localhost");
  ASSERT_GE(next, 0);
  EXPECT_NE(next, abandoned);
  EXPECT_EQ(PollHostLookup(abandoned, nullptr), -1);
  uint32_t address = 0;
  int found = 0;
  for (Deadline limit(5000); found == 0 && limit.Open(); Sleep(1)) found = PollHostLookup(next, &address);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(address, quelt_test::Loopback());
  // Once its answer has come the entry is free again.
  int32_t reused = -1;
  for (Deadline limit(5000); reused != abandoned && limit.Open(); Sleep(1)) {
    ProcessNetWorkMessages(1);
    reused = StartHostLookup("localhost");
    EndHostLookup(reused);
  }
  EXPECT_EQ(reused, abandoned);
}

// Reads framed blocks from a blocking peer until `total` payload bytes have come; the
// payload in order, or fewer bytes when a length word was out of bounds or the peer failed.
std::vector<uint8_t> ReadFramedPayload(SOCKET peer, uint32_t total) {
  std::vector<uint8_t> received;
  std::vector<uint8_t> chunk;
  while (received.size() < total) {
    uint8_t word[4];
    if (!RecvAll(peer, word, 4)) break;
    const uint32_t length = word[0] | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
    if (length > total - received.size()) break;
    chunk.resize(length);
    if (length > 0 && !RecvAll(peer, chunk.data(), static_cast<int>(length))) break;
    received.insert(received.end(), chunk.begin(), chunk.end());
  }
  return received;
}

TEST_F(NetWorkTransport, ASendWhoseRingCannotGrowFailsAloneAndKeepsTheQueue) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  NetWorkRecord* record = NetWorkTable.Find(handle);
  // The peer reads nothing yet: the socket fills and the bytes stay queued in the ring.
  std::vector<uint8_t> piece(1 << 20);
  uint32_t sent = 0;
  for (Deadline limit(10000); record->sendRing.dataLength == 0 && limit.Open();) {
    for (uint32_t i = 0; i < piece.size(); ++i) piece[i] = PatternByte(sent + i);
    ASSERT_EQ(NetWorkSend(handle, piece.data(), static_cast<int32_t>(piece.size())), 0);
    sent += static_cast<uint32_t>(piece.size());
  }
  ASSERT_GT(record->sendRing.dataLength, 0);
  // Fits the ring's size arithmetic, but no 32-bit address space has the room.
  const int32_t huge = INT32_MAX - 2000 - record->sendRing.dataLength;
  if (sizeof(void*) == 4) {
    EXPECT_EQ(NetWorkSend(handle, piece.data(), huge), -1);
  }
  EXPECT_EQ(record->errorFlag, 0);
  for (uint32_t i = 0; i < 1000; ++i) piece[i] = PatternByte(sent + i);
  ASSERT_EQ(NetWorkSend(handle, piece.data(), 1000), 0);
  sent += 1000;
  std::vector<uint8_t> received;
  std::thread reader([&] { received = ReadFramedPayload(peer, sent); });
  for (Deadline limit(20000);
       (record->sendRing.dataLength > 0 || record->headerRemaining > 0) && limit.Open(); Sleep(1)) {
    ProcessNetWorkMessages(1);
    GetNetWorkDataLength(handle);
  }
  reader.join();
  closesocket(peer);
  ASSERT_EQ(received.size(), sent);
  for (uint32_t i = 0; i < sent; ++i) ASSERT_EQ(received[i], PatternByte(i)) << "byte " << i;
}

TEST_F(NetWorkTransport, ALongBlocksRoomGrowsWithItsBytes) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  NetWorkRecord* record = NetWorkTable.Find(handle);
  // A gigabyte announced, 300 000 bytes sent: the room follows the bytes, not the word.
  std::vector<uint8_t> data(4 + 300000);
  data[3] = 0x40;
  for (uint32_t i = 0; i < 300000; ++i) data[4 + i] = PatternByte(i);
  ASSERT_TRUE(SendAll(peer, data.data(), static_cast<int>(data.size())));
  for (Deadline limit(5000); record->receiveRing.dataLength < 300000 && limit.Open(); Sleep(1))
    GetNetWorkDataLength(handle);
  EXPECT_EQ(record->errorFlag, 0);
  ASSERT_EQ(record->receiveRing.dataLength, 300000);
  EXPECT_EQ(record->receiveRemaining, 0x40000000 - 300000);
  EXPECT_LT(record->receiveRing.capacity, 2 * 1024 * 1024);
  EXPECT_EQ(GetNetWorkDataLength(handle), 0);  // the block is not complete
  std::vector<uint8_t> early(300000);
  ASSERT_EQ(NetWorkRecv(handle, early.data(), 300000), 0);
  for (uint32_t i = 0; i < 300000; ++i) ASSERT_EQ(early[i], PatternByte(i)) << "byte " << i;
  closesocket(peer);
}

// A length word sent alone would reach the peer first, and Nagle's algorithm would hold the
// block's bytes until the peer acknowledged it: a delayed acknowledgement's wait per message.
TEST_F(NetWorkTransport, ABlocksLengthWordGoesOutWithItsBytes) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  constexpr int Messages = 40;
  int whole = 0;
  std::vector<uint8_t> message(100);
  for (int i = 0; i < Messages; ++i) {
    for (uint32_t k = 0; k < message.size(); ++k) message[k] = PatternByte(i * 100 + k);
    ASSERT_EQ(NetWorkSend(handle, message.data(), 100), 0);
    uint8_t seen[104];
    // The peer's blocking look returns with the first bytes that have come.
    const int first = recv(peer, reinterpret_cast<char*>(seen), sizeof seen, MSG_PEEK);
    whole += first == 104 ? 1 : 0;
    ASSERT_TRUE(RecvAll(peer, seen, sizeof seen));
    ASSERT_EQ(seen[0], 100);
    ASSERT_EQ(seen[103], PatternByte(i * 100 + 99));
  }
  EXPECT_EQ(whole, Messages);
  closesocket(peer);
}

// Small blocks are read many at a time, not one socket read per length word and block.
TEST_F(NetWorkTransport, WaitingSmallBlocksAreTakenInOnePass) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  NetWorkRecord* record = NetWorkTable.Find(handle);
  constexpr int32_t Blocks = 5000;
  std::vector<uint8_t> stream;
  for (int32_t i = 0; i < Blocks; ++i) {
    const uint8_t block[] = {1, 0, 0, 0, PatternByte(static_cast<uint32_t>(i))};
    stream.insert(stream.end(), block, block + sizeof block);
  }
  ASSERT_TRUE(SendAll(peer, stream.data(), static_cast<int>(stream.size())));
  Sleep(300);  // all of it waits in the socket; nothing has pumped the events
  ASSERT_EQ(RecvSocket(handle), 0);
  EXPECT_EQ(record->completeBytes, Blocks);
  ASSERT_EQ(GetNetWorkDataLength(handle), Blocks);
  std::vector<uint8_t> got(Blocks);
  ASSERT_EQ(NetWorkRecv(handle, got.data(), Blocks), 0);
  for (int32_t i = 0; i < Blocks; ++i) ASSERT_EQ(got[i], PatternByte(static_cast<uint32_t>(i)));
  closesocket(peer);
}

TEST_F(NetWorkTransport, ManySimultaneousConnectsAreQueuedForAccept) {
  // Nothing accepts while the peers connect: the listening queue holds them all.
  constexpr int Peers = 64;
  std::vector<SOCKET> peers;
  for (int i = 0; i < Peers; ++i) peers.push_back(quelt_test::StartConnecting(port_));
  // Each connect is complete on the peer's side at once; the engine then takes them all
  // from the queue, none waiting for the peer's acknowledgement to be sent again.
  Sleep(200);
  int accepted = 0;
  for (Deadline limit(4000); accepted < Peers && limit.Open(); Sleep(1)) {
    ProcessNetWorkMessages(0);
    accepted = NetWorkTable.count - 1;  // less the listening record
  }
  EXPECT_EQ(accepted, Peers);
  for (SOCKET s : peers) closesocket(s);
}

TEST_F(NetWorkTransport, AConnectionRefusedByAFullTableIsAcceptedOnceASlotFrees) {
  // Every connection slot taken by a record that owns no socket.
  std::vector<EngineHandle> taken;
  for (int32_t slot = 0; slot < NetWorkConnectionSlots; ++slot) {
    const HandleAlloc<NetWorkRecord> made =
        NetWorkTable.AllocateAt(MakeEngineHandle(slot, 7, HandleKind::NetWork), "", 0);
    ASSERT_NE(made.record, nullptr);
    made.record->inUse = 1;
    made.record->connected = 1;
    taken.push_back(made.handle);
  }
  const SOCKET first = ConnectPeer(port_);
  ASSERT_NE(first, INVALID_SOCKET);
  for (Deadline limit(300); limit.Open(); Sleep(1)) ProcessNetWorkMessages(1);
  EXPECT_EQ(NetWorkTable.count, NetWorkConnectionSlots + 1);  // refused, left pending
  EXPECT_EQ(CloseNetWork(taken[5]), 0);
  EXPECT_EQ(CloseNetWork(taken[6]), 0);
  // The refusal does not silence the listener: the waiting peer comes in, then a new one.
  for (Deadline limit(3000); NetWorkTable.records[5] == nullptr && limit.Open(); Sleep(1))
    ProcessNetWorkMessages(1);
  ASSERT_NE(NetWorkTable.records[5], nullptr);
  const SOCKET second = ConnectPeer(port_);
  for (Deadline limit(3000); NetWorkTable.records[6] == nullptr && limit.Open(); Sleep(1))
    ProcessNetWorkMessages(1);
  ASSERT_NE(NetWorkTable.records[6], nullptr);
  const uint8_t block[] = {2, 0, 0, 0, 'o', 'k'};
  SendAll(second, block, sizeof block);
  const EngineHandle handle = NetWorkTable.HandleOfSlot(6);
  for (Deadline limit(3000); GetNetWorkDataLength(handle) < 2 && limit.Open();) Sleep(1);
  char got[2] = {};
  ASSERT_EQ(NetWorkRecv(handle, got, 2), 0);
  EXPECT_EQ(std::string(got, 2), "ok");
  closesocket(first);
  closesocket(second);
}

// Closing waits a second at most for a block still arriving and for queued sends; a peer
// that has gone sends and takes nothing, so the close does not wait for it.
TEST_F(NetWorkTransport, EventsQueuedForAClosedSocketDoNotOutliveIt) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  NetWorkRecord* record = NetWorkTable.Find(handle);
  const WPARAM socket = record->socket;
  // The queue was just found empty, so the close's own first look may skip it.
  ProcessNetWorkMessages(0);
  const auto window = static_cast<HWND>(NetWorkModule.window);
  PostMessageA(window, NetWorkSocketMessage, socket, FD_CLOSE);
  PostMessageA(window, NetWorkSocketMessage, socket, FD_READ);
  EXPECT_EQ(CloseNetWork(handle), 0);
  // Nothing is left that a socket given the same number later would take for its own.
  MSG message{};
  int stale = 0;
  while (PeekMessageA(&message, window, NetWorkSocketMessage, NetWorkSocketMessage, PM_REMOVE))
    stale += message.wParam == socket ? 1 : 0;
  EXPECT_EQ(stale, 0);
  closesocket(peer);

  // A send on a connection whose peer refuses everything says so instead of queueing.
  const EngineHandle refused = Accept(&peer);
  ASSERT_GE(refused, 0);
  NetWorkTable.Find(refused)->sendFailed = 1;
  const uint8_t bytes[] = {1, 2, 3};
  EXPECT_EQ(NetWorkSend(refused, bytes, sizeof bytes), -1);
  EXPECT_EQ(NetWorkTable.Find(refused)->sendRing.dataLength, 0);
  EXPECT_EQ(CloseNetWork(refused), 0);
  closesocket(peer);
}

TEST_F(NetWorkTransport, AHandleWhosePeerHasGoneClosesWithoutWaiting) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle cut = Accept(&peer);
  ASSERT_GE(cut, 0);
  const uint8_t part[] = {100, 0, 0, 0, 1, 2, 3, 4, 5};  // 5 of 100 bytes, then the close
  SendAll(peer, part, sizeof part);
  closesocket(peer);
  for (Deadline limit(3000); GetNetWorkAcceptState(cut) != 0 && limit.Open(); Sleep(1)) {}
  ASSERT_EQ(NetWorkTable.Find(cut)->receiveRemaining, 95);
  DWORD start = GetTickCount();
  EXPECT_EQ(CloseNetWork(cut), 0);
  EXPECT_LT(GetTickCount() - start, 800u);

  const EngineHandle unread = Accept(&peer);
  ASSERT_GE(unread, 0);
  std::vector<uint8_t> big(8 << 20);
  ASSERT_EQ(NetWorkSend(unread, big.data(), static_cast<int32_t>(big.size())), 0);
  closesocket(peer);
  for (Deadline limit(3000); GetNetWorkAcceptState(unread) != 0 && limit.Open(); Sleep(1)) {}
  ASSERT_GT(NetWorkTable.Find(unread)->sendRing.dataLength, 0);
  start = GetTickCount();
  EXPECT_EQ(CloseNetWork(unread), 0);
  EXPECT_LT(GetTickCount() - start, 800u);
}

// A null buffer with a length is refused on a framed handle, as the socket refuses it on a
// raw one; the handle and the bytes waiting in its ring stay as they were.
TEST_F(NetWorkTransport, NullBuffersAreRefusedAndLoseNothing) {
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  const uint8_t block[] = {3, 0, 0, 0, 7, 8, 9};
  SendAll(peer, block, sizeof block);
  int waiting = 0;
  for (Deadline limit(3000); waiting != 3 && limit.Open(); Sleep(1)) waiting = GetNetWorkDataLength(handle);
  ASSERT_EQ(waiting, 3);
  EXPECT_EQ(NetWorkSend(handle, nullptr, 5), -1);
  EXPECT_EQ(NetWorkRecvToPeek(handle, nullptr, 3), -1);
  EXPECT_EQ(NetWorkRecv(handle, nullptr, 3), -1);
  EXPECT_EQ(GetNetWorkDataLength(handle), 3);
  uint8_t got[3] = {};
  ASSERT_EQ(NetWorkRecv(handle, got, 3), 0);
  EXPECT_EQ(got[0], 7);
  EXPECT_EQ(got[2], 9);
  const uint8_t reply[] = {1, 2};
  ASSERT_EQ(NetWorkSend(handle, reply, 2), 0);
  uint8_t seen[6] = {};
  ASSERT_TRUE(RecvAll(peer, seen, sizeof seen));
  EXPECT_EQ(seen[0], 2);  // the refused send queued nothing
  EXPECT_EQ(seen[5], 2);
  closesocket(peer);
}


TEST(NetWorkShutdown, AConnectionComingWhileHandlesCloseIsNotLeftOpen) {
  const int32_t live = TrackedAllocator.blockCount;
  ASSERT_EQ(StartNetWork(), 0);
  const int32_t port = ListenNetWork(0);
  ASSERT_GT(port, 0);
  // Two connections each in the middle of a block: closing each waits its second for the rest.
  std::vector<SOCKET> peers;
  for (int i = 0; i < 2; ++i) {
    const NetWorkRecord* known = NetWorkModule.listHead.next;
    peers.push_back(ConnectPeer(port));
    ASSERT_GE(WaitForAccepted(known), 0);
    const uint8_t part[] = {100, 0, 0, 0, 1, 2, 3, 4, 5};
    SendAll(peers.back(), part, sizeof part);
  }
  for (Deadline limit(3000); NetWorkTable.records[1]->receiveRemaining != 95 && limit.Open(); Sleep(1))
    ProcessNetWorkMessages(1);
  // A peer that connects while the second waits, when the first slot is free again.
  SOCKET late = INVALID_SOCKET;
  std::thread connecting([&] {
    Sleep(1500);
    late = ConnectPeer(port);
  });
  EXPECT_EQ(TerminateNetWork(), 0);
  connecting.join();
  EXPECT_EQ(TrackedAllocator.blockCount, live);
  if (late != INVALID_SOCKET) {  // refused, or closed: not held open
    char byte = 0;
    EXPECT_LE(recv(late, &byte, 1, 0), 0);
    closesocket(late);
  }
  for (SOCKET s : peers) closesocket(s);
}

// A handle of an earlier start names nothing after a new start, even when a new connection
// sits in its slot: closing it there leaves the new connection alone.
TEST(NetWorkRestart, AHandleOfAnEarlierStartNamesNothing) {
  WSADATA data{};  // the peer's own WinSock use outlives the network's stop
  ASSERT_EQ(WSAStartup(MAKEWORD(1, 1), &data), 0);
  int port = 0;
  const SOCKET peer = quelt_test::ListenOnLoopback(4, &port);
  ASSERT_NE(peer, INVALID_SOCKET);
  ASSERT_EQ(StartNetWork(), 0);
  const EngineHandle first = ConnectNetWork(quelt_test::Loopback(), static_cast<uint16_t>(port), 1);
  ASSERT_GE(first, 0);
  EXPECT_EQ(TerminateNetWork(), 0);
  EXPECT_EQ(GetNetWorkDataLength(first), -1);

  ASSERT_EQ(StartNetWork(), 0);
  const EngineHandle second = ConnectNetWork(quelt_test::Loopback(), static_cast<uint16_t>(port), 1);
  ASSERT_GE(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(GetNetWorkAcceptState(first), -1);
  EXPECT_EQ(GetNetWorkDataLength(first), -1);
  EXPECT_EQ(CloseNetWork(first), -1);
  EXPECT_EQ(GetNetWorkAcceptState(second), 1);
  EXPECT_EQ(CloseNetWork(second), 0);
  EXPECT_EQ(TerminateNetWork(), 0);
  closesocket(peer);
  WSACleanup();
}

TEST(NetWorkNotStarted, EveryOperationAnswersAtOnce) {
  EXPECT_EQ(NetWorkSend(MakeEngineHandle(0, 0, HandleKind::NetWork), "x", 1), -1);
  EXPECT_EQ(GetNetWorkDataLength(MakeEngineHandle(0, 0, HandleKind::NetWork)), -1);
  EXPECT_EQ(AcceptNetWork(), -1);
  EXPECT_EQ(ProcessNetWorkMessages(1), 0);
  EXPECT_EQ(TerminateNetWork(), 0);
  EXPECT_EQ(ConnectNetWork(quelt_test::Loopback(), 80, 0), -1);
}

}  // namespace
}  // namespace quelt
