#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>

namespace kivplugin
{

/** A ring of `Capacity` frames between one writing thread and one reading thread, without locks
    or allocation. Both sides count frames with free-running 32-bit indices and find a frame's
    slot the same way, `slotOf`: the index modulo the capacity, a power of two.

    A ring is used one of two ways, never both:
    - as a queue (`push` and `read`): the writer drops a frame when the reader is a whole
      capacity behind, and the reader takes frames oldest first, each once;
    - as a history (`overwrite` and `copyLatest`): the writer always writes over the oldest
      frame, and the reader copies the latest frames without consuming them. A copy taken while
      the writer laps the reader may mix frames of two laps, which is fine for a display.

    Every slot is an atomic of its own (plain stores and loads on the platforms we build for),
    so a reader never sees a torn frame, even in a history that is being overwritten. */
template <typename Frame, std::uint32_t Capacity>
class SpscRing
{
public:
    static_assert (Capacity > 0 && (Capacity & (Capacity - 1)) == 0, "the capacity must be a power of two");
    static_assert (std::is_trivially_copyable_v<Frame>);
    static_assert (std::atomic<Frame>::is_always_lock_free, "a ring slot must not need a lock");

    static constexpr std::uint32_t capacity = Capacity;

    /** The slot of the frame with running index `index`, on both sides. */
    static constexpr std::uint32_t slotOf (std::uint32_t index) noexcept { return index & (Capacity - 1); }

    //==============================================================================
    // The writing thread.

    /** Queues a frame; drops it (and returns false) while the ring is full. */
    bool push (const Frame& frame) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        if (write - readIndex.load (std::memory_order_acquire) >= Capacity)
            return false;
        slots[slotOf (write)].store (frame, std::memory_order_relaxed);
        writeIndex.store (write + 1, std::memory_order_release);
        return true;
    }

    /** Queues up to `count` frames, frame k being `frameAt (k)`, as many as there is room for;
        the rest are dropped. One publication for all of them. Returns how many were queued.
        `frameAt` is called once for each queued k, in increasing order. */
    template <typename FrameAt>
    std::uint32_t push (std::uint32_t count, FrameAt&& frameAt) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        const auto room = Capacity - (write - readIndex.load (std::memory_order_acquire));
        const auto taken = count < room ? count : room;
        for (std::uint32_t k = 0; k < taken; ++k)
            slots[slotOf (write + k)].store (frameAt (k), std::memory_order_relaxed);
        writeIndex.store (write + taken, std::memory_order_release);
        return taken;
    }

    /** Writes a frame over the oldest one of a history. */
    void overwrite (const Frame& frame) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        slots[slotOf (write)].store (frame, std::memory_order_relaxed);
        writeIndex.store (write + 1, std::memory_order_release);
    }

    /** Writes `count` frames over the oldest ones of a history, frame k being `frameAt (k)`,
        with one publication for all of them. `frameAt` is called once for each k, in
        increasing order. */
    template <typename FrameAt>
    void overwrite (std::uint32_t count, FrameAt&& frameAt) noexcept
    {
        const auto write = writeIndex.load (std::memory_order_relaxed);
        for (std::uint32_t k = 0; k < count; ++k)
            slots[slotOf (write + k)].store (frameAt (k), std::memory_order_relaxed);
        writeIndex.store (write + count, std::memory_order_release);
    }

    //==============================================================================
    // The reading thread (any thread for `written` and `queued`).

    /** Frames written since the ring was made (modulo 2^32). */
    std::uint32_t written() const noexcept { return writeIndex.load (std::memory_order_acquire); }

    /** Frames queued and not yet read. */
    std::uint32_t queued() const noexcept
    {
        return writeIndex.load (std::memory_order_acquire) - readIndex.load (std::memory_order_acquire);
    }

    /** Takes the `count` oldest queued frames into `destination`, or nothing (returning false)
        while fewer are queued. */
    bool read (Frame* destination, std::uint32_t count) noexcept
    {
        const auto readFrom = readIndex.load (std::memory_order_relaxed);
        const auto write = writeIndex.load (std::memory_order_acquire);
        if (count > Capacity || write - readFrom < count)
            return false;
        for (std::uint32_t k = 0; k < count; ++k)
            destination[k] = slots[slotOf (readFrom + k)].load (std::memory_order_relaxed);
        readIndex.store (readFrom + count, std::memory_order_release);
        return true;
    }

    /** Copies the `count` latest frames of a history into `destination`, oldest first; at most
        the capacity. Slots not yet written read as zero frames. */
    void copyLatest (Frame* destination, std::uint32_t count) const noexcept
    {
        if (count > Capacity)
            count = Capacity;
        const auto start = writeIndex.load (std::memory_order_acquire) - count;
        for (std::uint32_t k = 0; k < count; ++k)
            destination[k] = slots[slotOf (start + k)].load (std::memory_order_relaxed);
    }

private:
    std::array<std::atomic<Frame>, Capacity> slots {};
    std::atomic<std::uint32_t> writeIndex { 0 };
    std::atomic<std::uint32_t> readIndex { 0 };
};

} // namespace kivplugin
