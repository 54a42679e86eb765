/*
 * Resumes waiting coroutines, fires delayed calls and carries out delayed destroys once the game
 * clock has reached their tick. Pending work sits in a slot, and a queue record names that slot
 * with a sequence number; when the two numbers differ, the record is stale and is skipped. Timed
 * work goes through Push into a lane or the heap, and RunDue takes the earliest record back out
 * with PopDue, while next-frame and end-of-frame waits sit in plain lists. Resume publishes the
 * running scheduler and slot, which is how an awaitable finds where to queue itself. SetNow has to
 * come before RunDue, which compares against that clock.
 */
#include "host/core/Scheduler.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <exception>
#include <new>
#include <utility>

#include "host/core/Component.h"
#include "host/core/Engine.h"
#include "host/core/Registry.h"
#include "host/core/World.h"

namespace eva {

namespace {

thread_local Scheduler* t_active = nullptr;

constexpr std::size_t kPrefetchSlot = 16;
constexpr std::size_t kPrefetchFrame = 8;

// Puts back the previous scheduler rather than null, because a routine may start another one and
// still has to be able to wait after the inner one has returned.
struct ActiveScope {
  Scheduler* saved;
  explicit ActiveScope(Scheduler* s) : saved(t_active) { t_active = s; }
  ~ActiveScope() { t_active = saved; }
};

// --- frame pool -------------------------------------------------------------------------------

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 64;  // up to 1024 bytes
// One chunk serves one size class. For 48-byte blocks it yields 1365 of them and leaves the last
// 16 bytes unused.
constexpr std::size_t kChunk = 64 * 1024;

// freeList[i] chains the free blocks of (i + 1) * 16 bytes through their own first bytes, so a
// free block needs no extra record. Chunks are given back only when the thread ends, so a frame
// has to be released on the thread that allocated it.
struct PoolState {
  void* freeList[kClasses] = {};
  std::vector<void*> chunks;
  std::size_t inUse = 0;
  std::size_t reserved = 0;
  ~PoolState() {
    for (void* c : chunks) std::free(c);
  }
};
thread_local PoolState t_pool;

}  // namespace

// Under the address sanitizer every frame is its own allocation, so that a frame used after it
// was freed is reported instead of hidden in a pooled block.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolFrames = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kPoolFrames = false;
#else
constexpr bool kPoolFrames = true;
#endif
#else
constexpr bool kPoolFrames = true;
#endif

// Rounds up to a size class: 100 bytes give (100 + 15) / 16 = 7, so the block has 112 bytes and
// comes from freeList[6].
void* FramePool::Allocate(std::size_t bytes) {
  const std::size_t cls = (bytes + kGranule - 1) / kGranule;
  if (!kPoolFrames) {
    t_pool.inUse += cls * kGranule;
    return ::operator new(bytes);
  }
  // These sizes bypass the pool and its counters. Release repeats the same test, so both must
  // agree on it.
  if (cls == 0 || cls > kClasses) return ::operator new(bytes);
  PoolState& p = t_pool;
  void*& head = p.freeList[cls - 1];
  if (head == nullptr) {
    const std::size_t size = cls * kGranule;
    char* chunk = static_cast<char*>(std::malloc(kChunk));
    if (chunk == nullptr) throw std::bad_alloc();
    p.chunks.push_back(chunk);
    p.reserved += kChunk;
    for (std::size_t off = 0; off + size <= kChunk; off += size) {
      void* block = chunk + off;
      *static_cast<void**>(block) = head;
      head = block;
    }
  }
  void* block = head;
  head = *static_cast<void**>(block);
  // The next block's link is read by the next allocation: a routine started per frame by each
  // of many components takes them one after another.
  if (head != nullptr) __builtin_prefetch(head);
  p.inUse += cls * kGranule;
  return block;
}

// The block does not store its size: `bytes` must be the number given to Allocate, or the block
// joins the chain of another class.
void FramePool::Release(void* block, std::size_t bytes) {
  const std::size_t cls = (bytes + kGranule - 1) / kGranule;
  if (!kPoolFrames) {
    t_pool.inUse -= cls * kGranule;
    ::operator delete(block);
    return;
  }
  if (cls == 0 || cls > kClasses) {
    ::operator delete(block);
    return;
  }
  PoolState& p = t_pool;
  *static_cast<void**>(block) = p.freeList[cls - 1];
  p.freeList[cls - 1] = block;
  p.inUse -= cls * kGranule;
}

std::size_t FramePool::BytesInUse() {
  return t_pool.inUse;
}
std::size_t FramePool::BytesReserved() {
  return t_pool.reserved;
}

// --- awaitables -------------------------------------------------------------------------------

WaitSeconds::WaitSeconds(double seconds) {
  // The wait is queued as soon as the object is constructed, before any handle is passed in, so
  // the slot comes from Current().
  Scheduler& s = Scheduler::Active();
  s.WaitTimed(s.Current(), seconds);
}
void EndOfFrame::await_suspend(Routine::Handle h) const {
  Scheduler::Active().WaitEndOfFrame(h.promise().slot);
}
void NextFrame::await_suspend(Routine::Handle h) const {
  Scheduler::Active().WaitNextFrame(h.promise().slot);
}
// Runs inside the coroutine's own exception handler, so RoutineFailed can still rethrow the
// exception to examine it.
void Routine::promise_type::unhandled_exception() noexcept {
  Scheduler::Active().RoutineFailed(slot);
}

// --- scheduler --------------------------------------------------------------------------------

Scheduler::Scheduler(World& world) : m_world(world) {}

Scheduler::~Scheduler() {
  Clear();
}

Scheduler& Scheduler::Active() {
  assert(t_active != nullptr && "a routine waited outside the scheduler");
  return *t_active;
}

// The sequence number is deliberately not reset: records left over from the slot's earlier use
// must go on failing the comparison.
std::uint32_t Scheduler::AllocSlot(Type type) {
  std::uint32_t s;
  if (!m_free.empty()) {
    s = m_free.back();
    m_free.pop_back();
  } else {
    s = m_slotCount++;
    // Slot 4096 is the first that needs a second chunk: 4096 >> 12 is 1, which equals the number
    // of chunks so far. Existing chunks stay put, so references to slots survive the growth.
    if ((s >> kChunkShift) == m_chunks.size())
      m_chunks.push_back(std::make_unique<Slot[]>(kChunkSize));
  }
  Slot& slot = S(s);
  slot.type = type;
  slot.next = slot.prev = 0;
  slot.owner = nullptr;
  slot.frame = nullptr;
  slot.cancelled = false;
  slot.running = false;
  slot.operation = -1;
  if (type == Type::Routine) ++m_liveRoutines;
  if (type == Type::Invoke) ++m_liveInvokes;
  return s;
}

// Does not touch the owner's list, so a linked slot has to be unlinked first. A routine must be
// suspended here, since its frame is destroyed.
void Scheduler::FreeSlot(std::uint32_t s) {
  Slot& slot = S(s);
  if (slot.type == Type::Routine) --m_liveRoutines;
  if (slot.type == Type::Invoke) --m_liveInvokes;
  // `frame` shares its storage with `period` and `object`, so it means something only after the
  // type test.
  if (slot.type == Type::Routine && slot.frame != nullptr) Coro(slot).destroy();
  slot.frame = nullptr;
  slot.owner = nullptr;
  slot.type = Type::Free;
  ++slot.seq;  // heap records of this slot are stale from now on
  m_free.push_back(s);
}

// Heads and links hold slot + 1, with 0 as the end. Linking slot 5 in front of slot 2 turns head
// from 3 into 6, and slot 2 gets prev = 6.
void Scheduler::Link(std::uint32_t& head, std::uint32_t s) {
  Slot& slot = S(s);
  slot.prev = 0;
  slot.next = head;
  if (head != 0) S(head - 1).prev = s + 1;
  head = s + 1;
}

void Scheduler::Unlink(std::uint32_t& head, std::uint32_t s) {
  Slot& slot = S(s);
  if (slot.prev != 0)
    S(slot.prev - 1).next = slot.next;
  else
    head = slot.next;
  if (slot.next != 0) S(slot.next - 1).prev = slot.prev;
  slot.next = slot.prev = 0;
}

// Routines are chained per object rather than per component, so one walk ends them all.
std::uint32_t& Scheduler::RoutineHead(Component& owner) {
  return owner.m_object->m_routineHead;
}

// The new sequence number turns every earlier record of the slot stale. During RunDue the record
// is parked with its length, so that PopDue cannot see it and a lane can still be chosen
// afterwards.
void Scheduler::Push(std::uint32_t s, Ticks due, Ticks length) {
  Slot& slot = S(s);
  const Entry e{due, ++m_seq, s};
  slot.seq = e.seq;
  if (m_inRunDue)
    m_incoming.emplace_back(e, length);
  else
    Schedule(e, length);
}

void Scheduler::Schedule(const Entry& e, Ticks length) {
  Lane* lane = nullptr;
  Lane* reusable = nullptr;
  for (Lane& l : m_lanes) {
    if (l.length == length) {
      lane = &l;
      break;
    }
    // An empty lane can take over another length, because no record in it depends on the old one.
    if (reusable == nullptr && l.entries.empty()) reusable = &l;
  }
  if (lane == nullptr) {
    if (reusable != nullptr) {
      reusable->length = length;
      lane = reusable;
    } else if (m_lanes.size() < kMaxLanes) {
      lane = &m_lanes.emplace_back();
      lane->length = length;
    }
  }
  // A lane stays sorted by (due, seq): seq always grows, so only an earlier due breaks it.
  if (lane != nullptr && (lane->entries.empty() || lane->entries.back().due <= e.due)) {
    lane->entries.push_back(e);
    return;
  }
  // A repeating call can land here: with a period of 0.5 s, due at 10.0 but fired at 10.01, it is
  // next due at 10.5, while a routine's 0.5 s wait begun at 10.01 may already close the lane with
  // 10.51.
  m_heap.push_back(e);
  std::push_heap(m_heap.begin(), m_heap.end(), Later{});
}

// The front of each lane and of the heap is the earliest of its queue, so comparing at most 17
// records finds the earliest overall. Stale records are returned too; the caller sorts them out.
bool Scheduler::PopDue(Entry& out) {
  const Ticks limit = m_now;
  const Entry* best = nullptr;
  Lane* bestLane = nullptr;
  if (!m_heap.empty() && m_heap.front().due <= limit) best = &m_heap.front();
  for (Lane& l : m_lanes) {
    if (l.entries.empty()) continue;
    const Entry& front = l.entries.front();
    if (front.due > limit) continue;
    if (best == nullptr || Later{}(*best, front)) {
      best = &front;
      bestLane = &l;
    }
  }
  if (best == nullptr) return false;
  // Copied before the pop, because `best` points into the container.
  out = *best;
  if (bestLane != nullptr) {
    bestLane->entries.pop_front();
    // Pending routines are spread over megabytes: fetch the slots and frames of the next few
    // ahead of time, or each resume waits for memory twice.
    const auto& q = bestLane->entries;
    if (q.size() > kPrefetchSlot) __builtin_prefetch(&S(q[kPrefetchSlot].slot));
    if (q.size() > kPrefetchFrame) {
      const Slot& next = S(q[kPrefetchFrame].slot);
      if (next.type == Type::Routine && next.frame != nullptr) __builtin_prefetch(next.frame);
    }
  } else {
    std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
    m_heap.pop_back();
  }
  return true;
}

// Runs the routine up to its first wait before returning to the caller.
void Scheduler::StartRoutine(Component& owner, Routine routine) {
  if (!routine.Valid()) return;
  if (!owner.GetObject().ActiveInScene()) {
    m_world.ReportError(owner, "start routine",
                        "its object is inactive, so the routine was not started");
    return;  // the Routine destructor frees the frame
  }
  const std::uint32_t s = AllocSlot(Type::Routine);
  Routine::Handle h = routine.Release();
  // Slot, owner and list entry must be in place before Resume: the awaitables read the slot from
  // the promise, and a routine that ends its own object must be found by CancelRoutines.
  h.promise().slot = s;
  S(s).frame = h.address();
  S(s).owner = &owner;
  Link(RoutineHead(owner), s);
  Resume(s);
}

// Can nest, when a routine starts another one; m_current then returns to the outer slot, so that
// the outer routine's next timed wait is booked on itself.
void Scheduler::Resume(std::uint32_t s) {
  ActiveScope scope(this);
  const World::HookScope hook(m_world, *S(s).owner, "routine");
  const std::uint32_t outer = std::exchange(m_current, s);
  S(s).running = true;
  Coro(S(s)).resume();  // exceptions end up in RoutineFailed
  m_current = outer;
  Slot& slot = S(s);  // the slot chunks never move, but re-read after game code ran
  slot.running = false;
  if (slot.cancelled || Coro(slot).done()) FinishRoutine(s);
}

// A cancelled routine was already taken off its list or lost its owner, so only a routine that
// returned normally is unlinked.
void Scheduler::FinishRoutine(std::uint32_t s) {
  Slot& slot = S(s);
  if (!slot.cancelled && slot.owner != nullptr) Unlink(RoutineHead(*slot.owner), s);
  FreeSlot(s);
}

// Negative and NaN lengths become 0 and are due at the next RunDue. Half a second is 352,800,000
// ticks.
void Scheduler::WaitTimed(std::uint32_t s, double seconds) {
  if (S(s).cancelled) return;
  const Ticks length = std::max<Ticks>(0, ToTicks(seconds));
  Push(s, m_now + length, length);
}

void Scheduler::WaitNextFrame(std::uint32_t s) {
  if (S(s).cancelled) return;
  S(s).seq = ++m_seq;
  m_nextFrame.push_back({s, S(s).seq});
}

void Scheduler::WaitEndOfFrame(std::uint32_t s) {
  if (S(s).cancelled) return;
  S(s).seq = ++m_seq;
  m_endOfFrame.push_back({s, S(s).seq});
}

// Must be called while the exception is being handled. Without an owner the object may be gone, so
// the message goes to the log without naming it.
void Scheduler::RoutineFailed(std::uint32_t s) {
  Slot& slot = S(s);
  if (slot.owner != nullptr) {
    m_world.ReportCurrentException(*slot.owner, "routine");
    return;
  }
  try {
    throw;
  } catch (const std::exception& e) {
    m_world.GetEngine().Log().Error("a routine failed after its object ended it: {}", e.what());
  } catch (...) {
    m_world.GetEngine().Log().Error("a routine failed after its object ended it");
  }
}

void Scheduler::CancelRoutines(SceneObject& object) {
  std::uint32_t& head = object.m_routineHead;
  while (head != 0) {
    const std::uint32_t s = head - 1;
    Unlink(head, s);
    if (S(s).running) {
      // Its frame is in use further up the stack: freed when it suspends (Resume).
      S(s).cancelled = true;
      S(s).owner = nullptr;  // the owner may be destroyed before the routine suspends
      // Outdates a wait the routine may have queued during this same run.
      ++S(s).seq;
      ++m_stale;
    } else {
      ++m_stale;
      FreeSlot(s);
    }
  }
  SweepStale();
}

void Scheduler::Invoke(Component& owner, int operation, double delay, double period) {
  const std::uint32_t s = AllocSlot(Type::Invoke);
  Slot& slot = S(s);
  slot.owner = &owner;
  slot.operation = static_cast<std::int16_t>(operation);
  // A tiny negative period such as -1e-12 would round to 0 ticks and make a single call repeat, so
  // the sign is tested before the conversion.
  slot.period = period < 0.0 ? Ticks{-1} : ToTicks(period);
  Link(owner.m_invokeHead, s);
  const Ticks length = std::max<Ticks>(0, ToTicks(delay));
  Push(s, m_now + length, length);
}

void Scheduler::CancelInvokes(Component& owner, int operation) {
  std::uint32_t cur = owner.m_invokeHead;
  while (cur != 0) {
    const std::uint32_t s = cur - 1;
    // Read before Unlink and FreeSlot, since Unlink clears the link.
    cur = S(s).next;
    if (operation < 0 || S(s).operation == operation) {
      Unlink(owner.m_invokeHead, s);
      ++m_stale;
      FreeSlot(s);
    }
  }
  SweepStale();
}

bool Scheduler::IsInvoking(const Component& owner, int operation) const {
  for (std::uint32_t cur = owner.m_invokeHead; cur != 0; cur = S(cur - 1).next)
    if (operation < 0 || S(cur - 1).operation == operation) return true;
  return false;
}

// The list holds the routines of all the object's components, hence the owner test. A routine
// cancelled while running has already left the list.
std::size_t Scheduler::RoutineCount(const Component& owner) const {
  std::size_t n = 0;
  for (std::uint32_t cur = owner.m_object->m_routineHead; cur != 0; cur = S(cur - 1).next)
    if (S(cur - 1).owner == &owner) ++n;
  return n;
}

// Keeps a handle instead of a pointer, so the object may be destroyed by other means before the
// delay is over.
void Scheduler::DestroyLater(SceneObject& object, double delay) {
  const std::uint32_t s = AllocSlot(Type::Destroy);
  S(s).object = object.m_handle;
  const Ticks length = std::max<Ticks>(0, ToTicks(delay));
  Push(s, m_now + length, length);
}

// With a period of 0.1 s, due at 1.0 and the clock at 1.35, it calls for 1.0, 1.1, 1.2 and 1.3 and
// queues 1.4. The slot's values are copied first, because the call may free the slot.
void Scheduler::FireInvoke(std::uint32_t s, Ticks due) {
  Component* owner = S(s).owner;
  const int op = S(s).operation;
  const Ticks period = S(s).period;
  const std::uint32_t seq = S(s).seq;
  // The type alone is not enough: the freed slot may already hold a new delayed call, which has a
  // different number.
  const auto stillScheduled = [&] { return S(s).type == Type::Invoke && S(s).seq == seq; };
  const OperationInfo& info = owner->Kind().operations[static_cast<std::size_t>(op)];
  int calls = 0;
  do {
    m_world.Guard(*owner, "delayed call", [&] { info.call(*owner); });
    ++calls;
    if (!stillScheduled()) return;  // cancelled by the call itself
    if (period < 0) {
      Unlink(owner->m_invokeHead, s);
      FreeSlot(s);
      return;
    }
    due += period;
  } while (due <= m_now && calls < kMaxCatchUp);
  // Reached when the catch-up limit stopped the loop: the calls still owed are dropped.
  if (due <= m_now) due = m_now + period;
  Push(s, due, period);
}

void Scheduler::RunDue() {
  m_inRunDue = true;
  Entry e;
  while (PopDue(e)) {
    Slot& slot = S(e.slot);
    if (IsStale(e)) {
      if (m_stale > 0) --m_stale;
      continue;
    }
    switch (slot.type) {
      case Type::Routine:
        Resume(e.slot);
        break;
      case Type::Invoke:
        FireInvoke(e.slot, e.due);
        break;
      case Type::Destroy: {
        // Copied first, because FreeSlot clears `frame`, which overlays the handle.
        const Handle h = slot.object;
        FreeSlot(e.slot);
        if (SceneObject* o = m_world.GetStore().objects.Get(h)) m_world.Destroy(*o);
        break;
      }
      case Type::Free:
        break;
    }
  }
  // Routines waiting for the next frame: those queued before this phase began.
  m_nextFrameDue.swap(m_nextFrame);
  // New next-frame waits go to m_nextFrame, so this list does not change while it is walked.
  for (const Pending& p : m_nextFrameDue) {
    Slot& slot = S(p.slot);
    if (slot.type == Type::Routine && slot.seq == p.seq) Resume(p.slot);
  }
  m_nextFrameDue.clear();
  m_inRunDue = false;
  for (const auto& [entry, length] : m_incoming) Schedule(entry, length);
  m_incoming.clear();
}

void Scheduler::RunEndOfFrame() {
  m_endOfFrameDue.swap(m_endOfFrame);
  for (const Pending& p : m_endOfFrameDue) {
    Slot& slot = S(p.slot);
    // The number differs if an earlier routine in this pass cancelled this one, even when its slot
    // is in use again.
    if (slot.type == Type::Routine && slot.seq == p.seq) Resume(p.slot);
  }
  m_endOfFrameDue.clear();
}

// Waits until at least 1024 records and half of the queue are stale, so that cancelling does not
// scan everything each time: with 3000 queued it takes 1500. m_stale can run high, since cancelled
// next-frame waits are counted although they have no record here.
void Scheduler::SweepStale() {
  std::size_t queued = m_heap.size();
  for (const Lane& l : m_lanes) queued += l.entries.size();
  if (m_inRunDue || m_stale < 1024 || m_stale < queued / 2) return;
  const auto stale = [this](const Entry& e) { return IsStale(e); };
  m_heap.erase(std::remove_if(m_heap.begin(), m_heap.end(), stale), m_heap.end());
  // Removal breaks the heap order, so it is rebuilt; the lanes stay sorted, because remove_if
  // keeps the order of what remains.
  std::make_heap(m_heap.begin(), m_heap.end(), Later{});
  for (Lane& l : m_lanes)
    l.entries.erase(std::remove_if(l.entries.begin(), l.entries.end(), stale), l.entries.end());
  m_stale = 0;
}

void Scheduler::Clear() {
  for (std::uint32_t s = 0; s < m_slotCount; ++s) {
    Slot& slot = S(s);
    if (slot.type == Type::Free) continue;
    // Called from within a routine: its frame is still executing, so Resume frees it later.
    if (slot.running) {
      slot.cancelled = true;
      slot.owner = nullptr;
      continue;
    }
    FreeSlot(s);
  }
  m_heap.clear();
  for (Lane& l : m_lanes) l.entries.clear();
  m_incoming.clear();
  m_nextFrame.clear();
  m_endOfFrame.clear();
  m_stale = 0;
}

// An estimate: the next-frame lists are left out, and the pool figure covers every frame of this
// thread, not just this scheduler's.
std::size_t Scheduler::MemoryBytes() const {
  std::size_t queued = 0;
  for (const Lane& l : m_lanes) queued += l.entries.size();
  return m_chunks.size() * kChunkSize * sizeof(Slot) + m_heap.capacity() * sizeof(Entry) +
         queued * sizeof(Entry) + m_free.capacity() * sizeof(std::uint32_t) +
         FramePool::BytesInUse();
}

}  // namespace eva
