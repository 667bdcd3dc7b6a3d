// The queue between a file's reading thread and its conversion thread: order, the bound
// of each kind, and closing while either side waits.
#include "engine/input/decoded_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tovanta {
namespace {

using Kind = DecodedQueue::Kind;

DecodedQueue::Item MakeItem(Kind kind, int64_t tag) {
  DecodedQueue::Item item;
  item.kind = kind;
  if (kind != Kind::kEnd) item.frame.reset(av_frame_alloc());
  item.readPosition = tag;  // tells the items apart
  return item;
}

TEST(DecodedQueueTest, KeepsTheOrderOfBothKindsWhileEachStaysWithinItsBound) {
  // Runs of one kind longer than its bound, mixed with the other kind: the producer waits
  // at the bound and the consumer still gets everything in the order it was queued.
  const std::vector<Kind> sent = [] {
    std::vector<Kind> kinds;
    for (int run = 0; run < 20; ++run) {
      for (int i = 0; i < 7; ++i) kinds.push_back(Kind::kVideo);
      for (int i = 0; i < 3 + run % 5; ++i) kinds.push_back(Kind::kAudio);
    }
    return kinds;
  }();
  DecodedQueue queue(2, 3);
  std::thread producer([&] {
    for (size_t i = 0; i < sent.size(); ++i) ASSERT_TRUE(queue.Push(MakeItem(sent[i], static_cast<int64_t>(i))));
    ASSERT_TRUE(queue.Push(MakeItem(Kind::kEnd, -1)));
  });
  DecodedQueue::Item item;
  size_t received = 0;
  while (queue.Pop(&item) && item.kind != Kind::kEnd) {
    ASSERT_LT(received, sent.size());
    EXPECT_EQ(item.kind, sent[received]);
    EXPECT_EQ(item.readPosition, static_cast<int64_t>(received));
    EXPECT_NE(item.frame, nullptr);
    ++received;
  }
  producer.join();
  EXPECT_EQ(received, sent.size());
  EXPECT_EQ(item.kind, Kind::kEnd);
}

TEST(DecodedQueueTest, AProducerNeverRunsFurtherAheadThanTheBound) {
  // The consumer takes its time over each item; a producer that ignored the bound would
  // be many items ahead when the next is taken. Each pop is preceded by a look at how
  // many pushes have returned: never more than those taken plus the bound.
  struct Case {
    Kind kind;
    int videoLimit, audioLimit;
  };
  for (const Case& c : {Case{Kind::kVideo, 1, 64}, Case{Kind::kVideo, 2, 64}, Case{Kind::kAudio, 2, 3}}) {
    const int bound = c.kind == Kind::kVideo ? c.videoLimit : c.audioLimit;
    SCOPED_TRACE("bound " + std::to_string(bound));
    DecodedQueue queue(1, 1);
    queue.SetLimits(c.videoLimit, c.audioLimit);
    constexpr int kItems = 12;
    std::atomic<int> pushed{0};
    std::thread producer([&] {
      for (int i = 0; i < kItems; ++i) {
        if (!queue.Push(MakeItem(c.kind, i))) return;
        pushed.fetch_add(1);
      }
    });
    int mostAhead = 0;
    DecodedQueue::Item item;
    for (int taken = 0; taken < kItems; ++taken) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      mostAhead = std::max(mostAhead, pushed.load() - taken);
      ASSERT_TRUE(queue.Pop(&item));
      EXPECT_EQ(item.readPosition, taken);
    }
    producer.join();
    EXPECT_LE(mostAhead, bound);
    EXPECT_EQ(mostAhead, bound) << "the producer never filled the queue up to its bound";
  }
}

TEST(DecodedQueueTest, AKindAtItsBoundWaitsWhileTheOtherKindAndTheEndGoThrough) {
  DecodedQueue queue(1, 1);
  ASSERT_TRUE(queue.Push(MakeItem(Kind::kVideo, 0)));
  // The video bound is reached; audio and the end item are not held back by it.
  ASSERT_TRUE(queue.Push(MakeItem(Kind::kAudio, 1)));
  ASSERT_TRUE(queue.Push(MakeItem(Kind::kEnd, 2)));
  DecodedQueue::Item item;
  for (int64_t expected : {0, 1, 2}) {
    ASSERT_TRUE(queue.Pop(&item));
    EXPECT_EQ(item.readPosition, expected);
  }
}

TEST(DecodedQueueTest, ClosingReleasesABlockedProducerAndConsumerAndRefusesMore) {
  {
    // The producer waits at the bound (or would, had it not been closed yet): the close
    // ends its wait with a refusal.
    DecodedQueue queue(1, 1);
    ASSERT_TRUE(queue.Push(MakeItem(Kind::kVideo, 0)));
    bool pushed = true;
    std::thread producer([&] { pushed = queue.Push(MakeItem(Kind::kVideo, 1)); });
    queue.Close();
    producer.join();
    EXPECT_FALSE(pushed);
    DecodedQueue::Item item;
    EXPECT_FALSE(queue.Pop(&item)) << "a closed queue hands out nothing, not even what it held";
    EXPECT_FALSE(queue.Push(MakeItem(Kind::kEnd, 2)));
  }
  {
    DecodedQueue queue(1, 1);
    bool popped = true;
    std::thread consumer([&] {
      DecodedQueue::Item item;
      popped = queue.Pop(&item);
    });
    queue.Close();
    consumer.join();
    EXPECT_FALSE(popped);
  }
}

}  // namespace
}  // namespace tovanta
