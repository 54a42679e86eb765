#pragma once
// One queue for everything that waits in scaled time: timed routines, delayed and repeating
// calls by operation name, and delayed destroys.
//
// Contract:
// - A wait of N seconds that begins at game clock t ends in the first frame whose clock is at
//   least t + N, both in whole ticks (Time.h), so the comparison is exact; clocks only advance
//   with scaled time, so nothing comes due while frozen.
// - Work that comes due is run in due order (ties in the order it was scheduled) in the
//   routines phase of the frame, after the frame hooks. Work scheduled during that phase waits
//   for the next frame, so a zero wait can never spin.
// - A repeating call that fell behind (a frame longer than its period) catches up with several
//   calls in one frame, up to kMaxCatchUp, and then skips ahead.
// - Routines are owned by their component's object: CancelRoutines(object) ends them all at once.
//   A routine frame is freed only while it is suspended: one that is running (a routine that
//   started another, which ended the first's object, is running too) is marked and freed as soon
//   as it suspends or returns.
// - Cancelled entries leave stale heap records behind that are dropped when they surface, or
//   swept when they outnumber the live ones.

#include <coroutine>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "host/core/Handle.h"
#include "host/core/Routine.h"
#include "host/core/Time.h"

namespace eva {

class Component;
class SceneObject;
class World;

class Scheduler {
 public:
  static constexpr int kMaxCatchUp = 100;

  explicit Scheduler(World& world);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  void SetNow(Ticks clock) { m_now = clock; }
  Ticks Now() const { return m_now; }

  void StartRoutine(Component& owner, Routine routine);
  void CancelRoutines(SceneObject& object);

  // period < 0: call once.
  void Invoke(Component& owner, int operation, double delay, double period);
  // operation < 0: every delayed and repeating call of the component.
  void CancelInvokes(Component& owner, int operation);
  bool IsInvoking(const Component& owner, int operation) const;
  // Routines of `owner` under way (started, not ended), for snapshots.
  std::size_t RoutineCount(const Component& owner) const;

  void DestroyLater(SceneObject& object, double delay);

  // The routines phase: timed waits, delayed calls and delayed destroys that are due, then the
  // routines that wait for the next frame.
  void RunDue();
  void RunEndOfFrame();

  // Drops everything without running it. Only after every owner is gone (scene teardown).
  void Clear();

  std::size_t PendingRoutines() const { return m_liveRoutines; }
  std::size_t PendingInvokes() const { return m_liveInvokes; }
  // Bytes held for pending work: slots, queue records and routine frames.
  std::size_t MemoryBytes() const;

  // Used by the awaitables of Routine.h: the scheduler that is starting or resuming a routine,
  // and that routine's slot.
  static Scheduler& Active();
  std::uint32_t Current() const { return m_current; }
  void WaitTimed(std::uint32_t slot, double seconds);
  void WaitNextFrame(std::uint32_t slot);
  void WaitEndOfFrame(std::uint32_t slot);
  void RoutineFailed(std::uint32_t slot);

 private:
  enum class Type : std::uint8_t { Free, Routine, Invoke, Destroy };
  // 32 bytes: what a pending routine costs besides its frame and one queue record.
  struct Slot {
    Component* owner = nullptr;  // Routine, Invoke
    union {
      void* frame;    // Routine: the coroutine frame's address
      Ticks period;   // Invoke: < 0 once
      Handle object;  // Destroy
    };
    std::uint32_t next = 0, prev = 0;  // owner's list, slot + 1
    std::uint32_t seq = 0;             // bumped on every (re)scheduling and on free
    std::int16_t operation = -1;
    Type type = Type::Free;
    bool cancelled : 1 = false;  // Routine: ended while it ran; freed once it suspends
    bool running : 1 = false;    // Routine: resumed and not yet suspended (nested ones too)
    Slot() : frame(nullptr) {}
  };
  static_assert(sizeof(Slot) == 32);
  struct Entry {
    Ticks due;
    std::uint32_t seq;
    std::uint32_t slot;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };
  struct Pending {
    std::uint32_t slot;
    std::uint32_t seq;
  };
  // Waits of one length, scheduled in due order: a FIFO instead of a heap. Most waits in a game
  // come in a few fixed lengths, so nearly everything goes through lanes; the rest (and anything
  // that would break a lane's order) goes to the heap.
  struct Lane {
    Ticks length = 0;
    std::deque<Entry> entries;
  };
  static constexpr std::size_t kMaxLanes = 16;
  static constexpr std::uint32_t kChunkShift = 12;
  static constexpr std::uint32_t kChunkSize = 1u << kChunkShift;

  Slot& S(std::uint32_t s) { return m_chunks[s >> kChunkShift][s & (kChunkSize - 1)]; }
  const Slot& S(std::uint32_t s) const { return m_chunks[s >> kChunkShift][s & (kChunkSize - 1)]; }
  static std::coroutine_handle<> Coro(const Slot& slot) {
    return std::coroutine_handle<>::from_address(slot.frame);
  }
  void Schedule(const Entry& e, Ticks length);
  bool PopDue(Entry& out);
  bool IsStale(const Entry& e) const {
    const Slot& slot = S(e.slot);
    return slot.seq != e.seq || slot.type == Type::Free;
  }

  std::uint32_t AllocSlot(Type type);
  void FreeSlot(std::uint32_t slot);
  void Link(std::uint32_t& head, std::uint32_t slot);
  void Unlink(std::uint32_t& head, std::uint32_t slot);
  void Push(std::uint32_t slot, Ticks due, Ticks length);
  void Resume(std::uint32_t slot);
  void FinishRoutine(std::uint32_t slot);
  void FireInvoke(std::uint32_t slot, Ticks due);
  void SweepStale();
  std::uint32_t& RoutineHead(Component& owner);

  World& m_world;
  Ticks m_now = 0;
  std::uint32_t m_current = 0;  // slot of the routine being resumed (nested: the innermost)
  std::vector<std::unique_ptr<Slot[]>> m_chunks;
  std::uint32_t m_slotCount = 0;
  std::vector<std::uint32_t> m_free;
  std::vector<Entry> m_heap;
  std::vector<Lane> m_lanes;
  std::vector<std::pair<Entry, Ticks>> m_incoming;  // scheduled while RunDue runs
  std::vector<Pending> m_nextFrame;
  std::vector<Pending> m_endOfFrame;
  // The waits being resumed, swapped with the lists above so that both keep their capacity:
  // a routine that waits for the next frame or the end of the frame allocates nothing.
  std::vector<Pending> m_nextFrameDue;
  std::vector<Pending> m_endOfFrameDue;
  std::uint32_t m_seq = 0;
  bool m_inRunDue = false;
  std::size_t m_liveRoutines = 0;
  std::size_t m_liveInvokes = 0;
  std::size_t m_stale = 0;
};

}  // namespace eva
