// Network handles and HTTP slots against peers that misbehave: silent, trickling a byte at a
// time, cutting a block short with a close or a reset, flooding, crowding the handle table,
// and servers whose replies never end.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "core/clock.h"
#include "core/log_test_support.h"
#include "core/tracked_alloc.h"
#include "network/http_slots.h"
#include "network/peer_support_win32.h"

namespace quelt {
namespace {

using quelt_test::ConnectPeer;
using quelt_test::Deadline;
using quelt_test::PatternByte;
using quelt_test::SendAll;
using quelt_test::WaitForAccepted;

// Blocks of the given sizes carrying the pattern stream; `payload` is its length.
std::vector<uint8_t> FramedStream(const std::vector<uint32_t>& sizes, uint32_t* payload) {
  std::vector<uint8_t> stream;
  uint32_t index = 0;
  for (uint32_t size : sizes) {
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<uint8_t>(size >> (8 * i)));
    for (uint32_t k = 0; k < size; ++k) stream.push_back(PatternByte(index++));
  }
  *payload = index;
  return stream;
}

// Makes the socket's close a reset instead of an orderly close.
void ArmReset(SOCKET peer) {
  const linger abort{1, 0};
  setsockopt(peer, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
}

void ResetPeer(SOCKET peer) {
  ArmReset(peer);
  closesocket(peer);
}

class HostilePeers : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = TrackedAllocator.blockCount;
    ASSERT_EQ(StartNetWork(), 0);
    port_ = ListenNetWork(0);
    ASSERT_GT(port_, 0);
  }
  void TearDown() override {
    EXPECT_EQ(TerminateNetWork(), 0);
    EXPECT_EQ(TrackedAllocator.blockCount, live_);
  }
  EngineHandle Accept(SOCKET* peer) {
    const NetWorkRecord* known = NetWorkModule.listHead.next;
    *peer = ConnectPeer(port_);
    if (*peer == INVALID_SOCKET) return -1;
    return WaitForAccepted(known);
  }
  // Peers each holding a block half sent and the connection open, their handles accepted.
  std::vector<SOCKET> PeersInsideABlock(int count) {
    std::vector<SOCKET> peers;
    for (int i = 0; i < count; ++i) {
      SOCKET peer = INVALID_SOCKET;
      const EngineHandle handle = Accept(&peer);
      EXPECT_GE(handle, 0);
      const uint8_t part[] = {100, 0, 0, 0, 1, 2, 3};
      SendAll(peer, part, sizeof part);
      for (Deadline limit(3000); NetWorkTable.Find(handle)->receiveRemaining != 97 && limit.Open(); Sleep(1))
        GetNetWorkDataLength(handle);
      EXPECT_EQ(NetWorkTable.Find(handle)->receiveRemaining, 97);
      peers.push_back(peer);
    }
    return peers;
  }
  int32_t port_ = 0;
  int32_t live_ = 0;
};

TEST_F(HostilePeers, ASilentPeerAndATricklingOneNeitherHoldNorBreakTheReader) {
  SOCKET silent = INVALID_SOCKET;
  const EngineHandle quiet = Accept(&silent);
  ASSERT_GE(quiet, 0);
  char byte = 0;
  EXPECT_EQ(GetNetWorkDataLength(quiet), 0);
  EXPECT_EQ(NetWorkRecv(quiet, &byte, 1), -1);
  EXPECT_EQ(GetNetWorkAcceptState(quiet), 1);

  // Every byte in a send of its own, length words included; the reader takes what is
  // complete as it comes.
  uint32_t payload = 0;
  const std::vector<uint8_t> stream = FramedStream({5, 0, 1, 300, 7, 0, 4096, 2}, &payload);
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  std::thread sender([&] {
    for (size_t i = 0; i < stream.size(); ++i) {
      send(peer, reinterpret_cast<const char*>(&stream[i]), 1, 0);
      if (i % 7 == 0) Sleep(1);
    }
  });
  std::vector<uint8_t> got;
  for (Deadline limit(30000); got.size() < payload && limit.Open(); Sleep(1)) {
    const int32_t ready = GetNetWorkDataLength(handle);
    ASSERT_GE(ready, 0);
    if (ready == 0) continue;
    std::vector<uint8_t> bytes(static_cast<size_t>(ready));
    ASSERT_EQ(NetWorkRecv(handle, bytes.data(), ready), 0);
    got.insert(got.end(), bytes.begin(), bytes.end());
  }
  sender.join();
  ASSERT_EQ(got.size(), payload);
  for (uint32_t i = 0; i < payload; ++i) ASSERT_EQ(got[i], PatternByte(i)) << "byte " << i;
  EXPECT_EQ(GetNetWorkDataLength(quiet), 0);  // the silent one is as it was
  EXPECT_EQ(NetWorkTable.Find(quiet)->errorFlag, 0);
  closesocket(peer);
  closesocket(silent);
}

TEST_F(HostilePeers, ABlockCutShortKeepsTheBlocksBeforeIt) {
  for (bool reset : {true, false}) {
    SOCKET peer = INVALID_SOCKET;
    const EngineHandle handle = Accept(&peer);
    ASSERT_GE(handle, 0);
    uint32_t payload = 0;
    const std::vector<uint8_t> stream = FramedStream({100, 50}, &payload);
    SendAll(peer, stream.data(), 4 + 100 + 4 + 10);  // the second block's first 10 bytes
    Sleep(50);
    if (reset) {
      ResetPeer(peer);
    } else {
      shutdown(peer, 1);  // no more from the peer; it still reads
    }
    for (Deadline limit(3000); NetWorkTable.Find(handle)->connected != 0 && limit.Open(); Sleep(1))
      GetNetWorkDataLength(handle);
    ASSERT_EQ(NetWorkTable.Find(handle)->connected, 0) << reset;
    EXPECT_EQ(GetNetWorkDataLength(handle), 100) << reset;  // the cut block never counts
    std::vector<uint8_t> bytes(100);
    ASSERT_EQ(NetWorkRecv(handle, bytes.data(), 100), 0);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], PatternByte(i)) << "byte " << i;
    EXPECT_EQ(GetNetWorkDataLength(handle), 0);
    EXPECT_EQ(NetWorkSend(handle, "abc", 3), -1);
    EXPECT_EQ(GetNetWorkAcceptState(handle), 0);
    ProcessNetWorkMessages(1);
    EXPECT_EQ(NetWorkTable.Find(handle), nullptr) << reset;
    if (!reset) closesocket(peer);
  }
}

TEST_F(HostilePeers, AFloodReachesASlowReaderWholeAndInOrder) {
  // Small blocks as fast as the peer can send them, a reader taking a little each frame;
  // then blocks of nothing, which fill no ring at all.
  for (bool empty_blocks : {false, true}) {
    SOCKET peer = INVALID_SOCKET;
    const EngineHandle handle = Accept(&peer);
    ASSERT_GE(handle, 0);
    NetWorkRecord* record = NetWorkTable.Find(handle);
    volatile bool stop = false;
    std::thread sender([&] {
      std::vector<uint8_t> stream;
      uint32_t payload = 0;
      if (empty_blocks) {
        stream.assign(140000, 0);
      } else {
        stream = FramedStream(std::vector<uint32_t>(20000, 3), &payload);
      }
      while (!stop && SendAll(peer, stream.data(), static_cast<int>(stream.size()))) {}
    });
    uint32_t taken = 0;
    int32_t largest_ring = 0;
    for (int frame = 0; frame < 100; ++frame) {
      ProcessNetWorkMessages(1);
      const int32_t ready = GetNetWorkDataLength(handle);
      ASSERT_GE(ready, 0);
      if (empty_blocks) {
        EXPECT_EQ(ready, 0);
      } else if (ready > 0) {
        std::vector<uint8_t> bytes(static_cast<size_t>(std::min(ready, 9000)));
        ASSERT_EQ(NetWorkRecv(handle, bytes.data(), static_cast<int32_t>(bytes.size())), 0);
        for (uint8_t b : bytes) ASSERT_EQ(b, PatternByte(taken++ % 60000));
      }
      largest_ring = std::max(largest_ring, record->receiveRing.capacity);
      Sleep(10);
    }
    EXPECT_EQ(record->errorFlag, 0);
    if (empty_blocks) {
      EXPECT_EQ(largest_ring, 0);
    } else {
      EXPECT_GT(taken, 0u);
    }
    // The engine's side goes first: a send blocked on a full socket ends with it.
    stop = true;
    EXPECT_EQ(CloseNetWork(handle), 0);
    sender.join();
    closesocket(peer);
  }
}

TEST_F(HostilePeers, MorePeersThanTheTableHoldsWaitForAFreeSlot) {
  constexpr int Peers = NetWorkConnectionSlots + 8;
  std::vector<SOCKET> peers;
  for (int i = 0; i < Peers; ++i) {
    peers.push_back(quelt_test::StartConnecting(port_));
    if (i % 64 == 0) ProcessNetWorkMessages(1);
  }
  for (Deadline limit(60000); NetWorkTable.count - 1 < NetWorkConnectionSlots && limit.Open(); Sleep(1))
    ProcessNetWorkMessages(1);
  ASSERT_EQ(NetWorkTable.count - 1, NetWorkConnectionSlots);  // less the listening record
  EXPECT_EQ(NetWorkModule.acceptWaiting, 1);
  for (int32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(CloseNetWork(NetWorkTable.HandleOfSlot(slot)), 0);
  for (Deadline limit(10000); NetWorkTable.count - 1 < NetWorkConnectionSlots && limit.Open(); Sleep(1))
    ProcessNetWorkMessages(1);
  EXPECT_EQ(NetWorkTable.count - 1, NetWorkConnectionSlots);
  for (SOCKET s : peers) closesocket(s);
}

// Closing one handle waits up to a second for the rest of a block and a second for queued
// sends; handles closed together share that time, else a crowd of peers that neither
// finish a block nor take what is queued would hold the caller a second or two each.
TEST_F(HostilePeers, TheEndOfTheNetworkWaitsOnceForAllItsPeers) {
  const std::vector<SOCKET> peers = PeersInsideABlock(6);
  const int32_t start = ReadMillisecondClock();
  EXPECT_EQ(TerminateNetWork(), 0);
  EXPECT_LT(ReadMillisecondClock() - start, 4000);  // one by one: at least 6 s
  for (SOCKET s : peers) closesocket(s);
  ASSERT_EQ(StartNetWork(), 0);
}

TEST_F(HostilePeers, ThePumpWaitsOnceForAllThePeersItCloses) {
  // Peers that have said their last and take nothing, with bytes still queued for them.
  std::vector<SOCKET> peers;
  std::vector<EngineHandle> handles;
  std::vector<uint8_t> queued(4 << 20);
  for (int i = 0; i < 6; ++i) {
    SOCKET peer = INVALID_SOCKET;
    const EngineHandle handle = Accept(&peer);
    ASSERT_GE(handle, 0);
    const int small = 4096;
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&small), sizeof small);
    ASSERT_EQ(NetWorkSend(handle, queued.data(), static_cast<int32_t>(queued.size())), 0);
    for (int frame = 0; frame < 20; ++frame, Sleep(1)) ProcessNetWorkMessages(1);
    shutdown(peer, 1);
    peers.push_back(peer);
    handles.push_back(handle);
  }
  for (EngineHandle handle : handles) {
    for (Deadline limit(3000); GetNetWorkAcceptState(handle) != 0 && limit.Open(); Sleep(1)) {}
    ASSERT_EQ(GetNetWorkAcceptState(handle), 0);
    ASSERT_GT(NetWorkTable.Find(handle)->sendRing.dataLength, 0);
  }
  const int32_t start = ReadMillisecondClock();
  ProcessNetWorkMessages(1);
  EXPECT_LT(ReadMillisecondClock() - start, 4000);  // one by one: at least 6 s
  for (EngineHandle handle : handles) EXPECT_EQ(NetWorkTable.Find(handle), nullptr);
  for (SOCKET s : peers) closesocket(s);
}

// A server that answers its one connection with `serve` once the request's first bytes
// have come, and closes it when `serve` returns.
class HostileServer {
 public:
  template <typename Serve>
  explicit HostileServer(Serve serve) {
    listener_ = quelt_test::ListenOnLoopback(1, &port_);
    thread_ = std::thread([this, serve] {
      const SOCKET s = accept(listener_, nullptr, nullptr);
      if (s == INVALID_SOCKET) return;
      char start[1000];
      recv(s, start, sizeof start, 0);
      serve(s, this);
      closesocket(s);
    });
  }
  ~HostileServer() {
    stop = true;
    thread_.join();
    closesocket(listener_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/h"; }
  volatile bool stop = false;

 private:
  SOCKET listener_;
  int port_ = 0;
  std::thread thread_;
};

// Steps the slots as the pump does for `steps` frames or until the slot ends.
HttpSlot* StepFrames(int32_t slot, int steps) {
  HttpSlot* http = HttpSlotTable.slots[slot];
  for (int i = 0; i < steps && http->result == HttpRunning; ++i, Sleep(1)) {
    ProcessNetWorkMessages(1);
    StepAllHttpSlots();
  }
  return http;
}

class HostileServers : public ::testing::Test {
 protected:
  void SetUp() override {
    live_ = TrackedAllocator.blockCount;
    ZeroHttpSlotTable();
    ASSERT_EQ(StartNetWork(), 0);
  }
  void TearDown() override {
    EXPECT_EQ(DeleteAllHttpSlots(), 0);
    EXPECT_EQ(TerminateNetWork(), 0);
    EXPECT_EQ(TrackedAllocator.blockCount, live_);
    std::remove("body.bin");
  }
  int32_t live_ = 0;
};

TEST_F(HostileServers, RepliesThatNeverEndHoldOnlyTheirSlot) {
  const auto endless = [](const std::string& head, const std::string& more) {
    return [head, more](SOCKET s, HostileServer* self) {
      SendAll(s, head.data(), static_cast<int>(head.size()));
      while (!self->stop && SendAll(s, more.data(), static_cast<int>(more.size()))) {}
    };
  };
  const std::string header = "X-Endless: " + std::string(40, 'a') + "\r\n";
  const std::string body(65536, 'z');
  struct Case {
    const char* name;
    std::string head;
    std::string more;
    bool to_file;
  } cases[] = {{"headers", "HTTP/1.0 200 OK\r\n", header, true},
               {"header line", "HTTP/1.0 200 OK\r\nX: ", std::string(4096, 'b'), true},
               {"body to memory", "HTTP/1.0 200 OK\r\n\r\n", body, false},
               {"body to file", "HTTP/1.0 200 OK\r\n\r\n", body, true}};
  for (const Case& c : cases) {
    HostileServer server(endless(c.head, c.more));
    void* block = nullptr;
    const int32_t slot = CreateHttpSlot(HttpGet, server.Url().c_str(), c.to_file ? "body.bin" : nullptr,
                                        c.to_file ? nullptr : &block, nullptr, 0);
    ASSERT_GE(slot, 0);
    const int32_t bytes_before = TrackedAllocator.totalBytes;
    HttpSlot* http = StepFrames(slot, 200);
    EXPECT_EQ(http->result, HttpRunning) << c.name;
    EXPECT_LT(TrackedAllocator.totalBytes - bytes_before, 1 << 20) << c.name;
    EXPECT_EQ(DeleteHttpSlot(slot), 0);
    EXPECT_EQ(block, nullptr) << c.name;
  }
}

TEST_F(HostileServers, AReplyTrickledByteByByteIsTakenWhole) {
  const std::string reply = "HTTP/1.0 200 OK\r\nX-\x82\xA0: \x82\xA0\r\nContent-Length: 12\r\n\r\nhello world!";
  HostileServer server([reply](SOCKET s, HostileServer* self) {
    for (char c : reply) {
      if (self->stop || send(s, &c, 1, 0) != 1) break;
      Sleep(2);
    }
    while (!self->stop) Sleep(5);
  });
  void* block = nullptr;
  const int32_t slot = CreateHttpSlot(HttpGet, server.Url().c_str(), nullptr, &block, nullptr, 0);
  ASSERT_GE(slot, 0);
  HttpSlot* http = HttpSlotTable.slots[slot];
  for (Deadline limit(20000); http->result == HttpRunning && limit.Open(); Sleep(1)) {
    ProcessNetWorkMessages(1);
    StepAllHttpSlots();
  }
  EXPECT_EQ(http->result, HttpFinished);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(block), 12), "hello world!");
  TrackedFree(block);
}

TEST_F(HostileServers, ABodyShorterThanItsLengthFailsWhenTheServerCloses) {
  for (bool to_file : {true, false}) {
    HostileServer server([](SOCKET s, HostileServer*) {
      const std::string reply = "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort";
      SendAll(s, reply.data(), static_cast<int>(reply.size()));
      Sleep(100);
    });
    void* block = nullptr;
    const int32_t slot = CreateHttpSlot(HttpGet, server.Url().c_str(), to_file ? "body.bin" : nullptr,
                                        to_file ? nullptr : &block, nullptr, 0);
    ASSERT_GE(slot, 0);
    HttpSlot* http = HttpSlotTable.slots[slot];
    for (Deadline limit(10000); http->result == HttpRunning && limit.Open(); Sleep(1)) {
      ProcessNetWorkMessages(1);
      StepAllHttpSlots();
    }
    EXPECT_EQ(http->result, HttpFailed) << to_file;
    EXPECT_EQ(http->detail, HttpConnectionGone) << to_file;
    EXPECT_EQ(http->bytesReceived, 5) << to_file;
    EXPECT_EQ(block, nullptr) << to_file;
    EXPECT_EQ(DeleteHttpSlot(slot), 0);
  }
}

// Wine tells a reset as an orderly close; a body that only the close ends may have been cut
// short by it all the same, whether the reset came after the last bytes were read or with
// bytes still unread.
TEST_F(HostileServers, AResetServerFailsABodyWithoutLength) {
  for (DWORD pause : {0u, 200u}) {
    std::FILE* before = std::fopen("body.bin", "wb");
    std::fputs("kept", before);
    std::fclose(before);
    HostileServer server([pause](SOCKET s, HostileServer*) {
      const std::string reply = "HTTP/1.0 200 OK\r\n\r\n" + std::string(5000, 'b');
      SendAll(s, reply.data(), static_cast<int>(reply.size()));
      Sleep(pause);
      ArmReset(s);
    });
    const int32_t slot = CreateHttpSlot(HttpGet, server.Url().c_str(), "body.bin", nullptr, nullptr, 0);
    ASSERT_GE(slot, 0);
    HttpSlot* http = StepFrames(slot, 3000);
    EXPECT_EQ(http->result, HttpFailed) << pause;
    EXPECT_EQ(http->detail, HttpConnectionGone) << pause;
    char kept[8] = {};
    std::FILE* after = std::fopen("body.bin", "rb");
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(std::fgets(kept, sizeof kept, after), "kept") << pause;
    std::fclose(after);
    EXPECT_EQ(DeleteHttpSlot(slot), 0);
  }
}

// A negative length word fails the handle: its one line, then each operation's refusal.
TEST_F(HostilePeers, AFailedHandleIsRefusedWithItsLines) {
  quelt_test::StartFreshLog();
  SOCKET peer = INVALID_SOCKET;
  const EngineHandle handle = Accept(&peer);
  ASSERT_GE(handle, 0);
  const uint8_t bad[] = {0xFB, 0xFF, 0xFF, 0xFF, 1, 2};
  SendAll(peer, bad, sizeof bad);
  for (Deadline limit(5000); NetWorkTable.Find(handle)->errorFlag == 0 && limit.Open(); Sleep(1))
    ProcessNetWorkMessages(0);
  ASSERT_EQ(NetWorkTable.Find(handle)->errorFlag, 1);
  char byte = 0;
  EXPECT_EQ(NetWorkRecv(handle, &byte, 1), -1);
  EXPECT_EQ(NetWorkRecvToPeek(handle, &byte, 1), -1);
  EXPECT_EQ(NetWorkSend(handle, &byte, 1), -1);
  EXPECT_EQ(GetNetWorkDataLength(handle), -1);
  EXPECT_EQ(GetNetWorkAcceptState(handle), -1);
  EXPECT_EQ(HandleNetWorkSocketEvent(0x7777, 1), 0);  // a socket of no handle
  ProcessNetWorkMessages(1);
  EXPECT_EQ(NetWorkTable.Find(handle), nullptr);
  closesocket(peer);
  const std::string refused = "T:このネットワークハンドルにはエラーが発生しています in ";
  const std::string expected =
      "T:受信データを保存するリングバッファのリサイズに失敗しました(データサイズ -5 byte)\r\n" +
      refused + "NetWorkRecv\r\n" + refused + "NetWorkRecvToPeek\r\n" + refused + "NetWorkSend\r\n" +
      refused + "RecvSocket\r\n" + refused + "SendSocket\r\n" + refused + "GetNetWorkDataLength\r\n" +
      refused + "GetNetWorkAcceptStateh\r\n" + "T:通信エラー No.1\r\n";
  EXPECT_EQ(quelt_test::ReadLog(), expected);
}

}  // namespace
}  // namespace quelt
