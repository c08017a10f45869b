// The ring between the audio thread and the editor, with a real writing thread. Under
// ThreadSanitizer a slot or counter touched without the ordering the ring promises is reported
// as a data race; everywhere the reader checks that it sees every queued frame once, in order,
// and that a history copy holds the frames its indices name.

#include "plugin/SpscRing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace
{
using Frame = std::array<float, 2>;
template <std::uint32_t Capacity>
using Ring = kivplugin::SpscRing<Frame, Capacity>;

/** Frame n of a writer's sequence: exact in float for every n below 2^24. */
Frame frameOf (std::uint32_t n) { return { static_cast<float> (n), -static_cast<float> (n) }; }
} // namespace

TEST (SpscRing, IndicesFindTheirSlotModuloTheCapacity)
{
    static_assert (kivplugin::SpscRing<float, 256>::slotOf (256 + 5) == 5);
    static_assert (kivplugin::SpscRing<float, 256>::slotOf (0xFFFFFFFFu) == 255, "the last index before the wrap");

    // One frame in, one out, past the end of the storage and round again.
    kivplugin::SpscRing<std::uint32_t, 4> ring;
    std::uint32_t out = 0;
    for (std::uint32_t n = 0; n < 6; ++n)
    {
        ASSERT_TRUE (ring.push (n));
        ASSERT_TRUE (ring.read (&out, 1));
        EXPECT_EQ (out, n);
    }
    EXPECT_EQ (ring.written(), 6u);
}

TEST (SpscRing, QueueDropsNewestWhenFullAndReadsOldestFirst)
{
    Ring<8> ring;
    for (std::uint32_t n = 0; n < 11; ++n)
        EXPECT_EQ (ring.push (frameOf (n)), n < 8) << n;
    EXPECT_EQ (ring.queued(), 8u);

    std::array<Frame, 9> out {};
    EXPECT_FALSE (ring.read (out.data(), 9)) << "more than the capacity";
    ASSERT_TRUE (ring.read (out.data(), 3));
    EXPECT_EQ (out[0], frameOf (0));
    EXPECT_EQ (out[2], frameOf (2));

    // The freed slots take new frames; the queue wraps round the storage in order.
    for (std::uint32_t n = 20; n < 23; ++n)
        EXPECT_TRUE (ring.push (frameOf (n)));
    EXPECT_FALSE (ring.push (frameOf (99)));
    ASSERT_TRUE (ring.read (out.data(), 8));
    const std::array<std::uint32_t, 8> expected { 3, 4, 5, 6, 7, 20, 21, 22 };
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ (out[k], frameOf (expected[k])) << k;
    EXPECT_FALSE (ring.read (out.data(), 1));
}

TEST (SpscRing, HistoryCopiesTheLatestFramesOldestFirst)
{
    kivplugin::SpscRing<float, 4> history;
    std::array<float, 4> out { 9.0f, 9.0f, 9.0f, 9.0f };
    history.overwrite (1.0f);
    history.copyLatest (out.data(), 4);
    EXPECT_EQ (out, (std::array<float, 4> { 0.0f, 0.0f, 0.0f, 1.0f })) << "unwritten slots read as zero";

    for (int n = 2; n <= 6; ++n)
        history.overwrite (static_cast<float> (n));
    history.copyLatest (out.data(), 4);
    EXPECT_EQ (out, (std::array<float, 4> { 3.0f, 4.0f, 5.0f, 6.0f }));
    history.copyLatest (out.data(), 2);
    EXPECT_EQ (out[0], 5.0f);
    EXPECT_EQ (out[1], 6.0f);
    EXPECT_EQ (history.written(), 6u);
}

TEST (SpscRing, QueueHandsEveryFrameOnceInOrderAcrossThreads)
{
    // A small ring and a writer that retries while it is full, so the two sides lap each other
    // thousands of times; the reader takes blocks of varying size, as the view does.
    constexpr std::uint32_t frames = 400000;
    Ring<256> ring;

    std::thread writer ([&ring] {
        for (std::uint32_t n = 0; n < frames;)
            if (ring.push (frameOf (n)))
                ++n;
            else
                std::this_thread::yield();
    });

    std::vector<Frame> block (64);
    std::uint32_t next = 0, mismatches = 0, blockSize = 1;
    while (next < frames)
    {
        const auto count = std::min (blockSize, frames - next);
        if (! ring.read (block.data(), count))
        {
            std::this_thread::yield();
            continue;
        }
        for (std::uint32_t k = 0; k < count; ++k)
            if (block[k] != frameOf (next + k))
                ++mismatches;
        next += count;
        blockSize = blockSize % 64 + 1;
    }
    writer.join();

    EXPECT_EQ (mismatches, 0u);
    EXPECT_EQ (ring.queued(), 0u);
    EXPECT_EQ (ring.written(), frames);
}

TEST (SpscRing, HistoryCopiesHoldTheFramesTheirSlotsNameWhileTheWriterRuns)
{
    // The writer never waits; frame n has index n - 1. A copy of the latest frames starts at
    // some index s >= (written before the copy) - count, and entry k comes from the slot of index
    // s + k: it holds frame s + k + 1, or a later frame of the same slot if the writer lapped the
    // copy, never an older one nor a torn frame.
    constexpr std::uint32_t frames = 400000, capacity = 64;
    Ring<capacity> history;
    std::atomic<bool> done { false };

    std::thread writer ([&] {
        for (std::uint32_t n = 1; n <= frames; ++n)
            history.overwrite (frameOf (n));
        done.store (true, std::memory_order_release);
    });

    std::array<Frame, capacity> copy {};
    std::uint32_t copies = 0, faults = 0;
    while (! done.load (std::memory_order_acquire) || copies == 0)
    {
        const auto before = static_cast<std::int64_t> (history.written());
        history.copyLatest (copy.data(), capacity);
        std::int64_t start = -1; // s modulo the capacity, from the first written entry
        for (std::uint32_t k = 0; k < capacity; ++k)
        {
            if (copy[k][1] != -copy[k][0])
            {
                ++faults; // torn
                continue;
            }
            const auto value = static_cast<std::uint32_t> (copy[k][0]);
            if (value == 0)
                continue; // not written yet: only at the start
            const auto slot = static_cast<std::int64_t> (history.slotOf (value - 1 - k));
            if (start < 0)
                start = slot;
            const bool wrongSlot = slot != start;
            const bool tooOld = static_cast<std::int64_t> (value) - 1 < before - capacity + k;
            if (wrongSlot || tooOld)
                ++faults;
        }
        ++copies;
    }
    writer.join();

    EXPECT_EQ (faults, 0u) << "over " << copies << " copies";
    history.copyLatest (copy.data(), capacity);
    EXPECT_EQ (copy.front(), frameOf (frames - capacity + 1));
    EXPECT_EQ (copy.back(), frameOf (frames));
}

TEST (SpscRing, BatchesQueueWhatFitsAndWriteHistoriesInOrder)
{
    Ring<8> ring;
    EXPECT_EQ (ring.push (5, frameOf), 5u);
    EXPECT_EQ (ring.push (5, [] (std::uint32_t k) { return frameOf (10 + k); }), 3u) << "room for three";
    EXPECT_EQ (ring.push (1, frameOf), 0u);

    std::array<Frame, 8> out {};
    ASSERT_TRUE (ring.read (out.data(), 8));
    const std::array<std::uint32_t, 8> expected { 0, 1, 2, 3, 4, 10, 11, 12 };
    for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ (out[k], frameOf (expected[k])) << k;

    // A batch round the end of a history's storage, then the latest frames oldest first.
    kivplugin::SpscRing<float, 4> history;
    history.overwrite (3, [] (std::uint32_t k) { return static_cast<float> (k + 1); });
    history.overwrite (3, [] (std::uint32_t k) { return static_cast<float> (k + 4); });
    std::array<float, 4> latest {};
    history.copyLatest (latest.data(), 4);
    EXPECT_EQ (latest, (std::array<float, 4> { 3.0f, 4.0f, 5.0f, 6.0f }));
    EXPECT_EQ (history.written(), 6u);
}

TEST (SpscRing, BatchPushHandsEveryFrameOnceInOrderAcrossThreads)
{
    // The writer queues batches of 1 to 37 frames and retries what did not fit, as the audio
    // thread would if it kept its frames; the reader takes blocks of varying size.
    constexpr std::uint32_t frames = 400000;
    Ring<256> ring;

    std::thread writer ([&ring] {
        std::uint32_t batch = 1;
        for (std::uint32_t n = 0; n < frames;)
        {
            const auto taken = ring.push (std::min (batch, frames - n), [n] (std::uint32_t k) { return frameOf (n + k); });
            if (taken == 0)
                std::this_thread::yield();
            n += taken;
            batch = batch % 37 + 1;
        }
    });

    std::vector<Frame> block (64);
    std::uint32_t next = 0, mismatches = 0, blockSize = 1;
    while (next < frames)
    {
        const auto count = std::min (blockSize, frames - next);
        if (! ring.read (block.data(), count))
        {
            std::this_thread::yield();
            continue;
        }
        for (std::uint32_t k = 0; k < count; ++k)
            if (block[k] != frameOf (next + k))
                ++mismatches;
        next += count;
        blockSize = blockSize % 64 + 1;
    }
    writer.join();

    EXPECT_EQ (mismatches, 0u);
    EXPECT_EQ (ring.written(), frames);
}
