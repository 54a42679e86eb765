#include "host/core/Scheduler.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <new>

#include "host/core/Component.h"
#include "host/core/Registry.h"
#include "host/core/World.h"

namespace eva {

namespace {

thread_local Scheduler* t_active = nullptr;

// Scaled-time comparisons allow for the round-off of summing frame times.
constexpr double kEpsilon = 1e-9;

struct ActiveScope {
  Scheduler* saved;
  explicit ActiveScope(Scheduler* s) : saved(t_active) { t_active = s; }
  ~ActiveScope() { t_active = saved; }
};

// --- frame pool -------------------------------------------------------------------------------

constexpr std::size_t kGranule = 16;
constexpr std::size_t kClasses = 64;  // up to 1024 bytes
constexpr std::size_t kChunk = 64 * 1024;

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

void* FramePool::Allocate(std::size_t bytes) {
  const std::size_t cls = (bytes + kGranule - 1) / kGranule;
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
  p.inUse += cls * kGranule;
  return block;
}

void FramePool::Release(void* block, std::size_t bytes) {
  const std::size_t cls = (bytes + kGranule - 1) / kGranule;
  if (cls == 0 || cls > kClasses) {
    ::operator delete(block);
    return;
  }
  PoolState& p = t_pool;
  *static_cast<void**>(block) = p.freeList[cls - 1];
  p.freeList[cls - 1] = block;
  p.inUse -= cls * kGranule;
}

std::size_t FramePool::BytesInUse() { return t_pool.inUse; }
std::size_t FramePool::BytesReserved() { return t_pool.reserved; }

// --- awaitables -------------------------------------------------------------------------------

void WaitSeconds::await_suspend(Routine::Handle h) const {
  Scheduler::Active().WaitTimed(h.promise().slot, seconds);
}
void EndOfFrame::await_suspend(Routine::Handle h) const {
  Scheduler::Active().WaitEndOfFrame(h.promise().slot);
}
void NextFrame::await_suspend(Routine::Handle h) const {
  Scheduler::Active().WaitNextFrame(h.promise().slot);
}
void Routine::promise_type::unhandled_exception() noexcept {
  Scheduler::Active().RoutineFailed(slot);
}

// --- scheduler --------------------------------------------------------------------------------

Scheduler::Scheduler(World& world) : m_world(world) { m_slots.reserve(64); }

Scheduler::~Scheduler() { Clear(); }

Scheduler& Scheduler::Active() {
  assert(t_active != nullptr && "a routine waited outside the scheduler");
  return *t_active;
}

std::uint32_t Scheduler::AllocSlot(Type type) {
  std::uint32_t s;
  if (!m_free.empty()) {
    s = m_free.back();
    m_free.pop_back();
  } else {
    s = static_cast<std::uint32_t>(m_slots.size());
    m_slots.emplace_back();
  }
  Slot& slot = m_slots[s];
  slot.type = type;
  slot.next = slot.prev = 0;
  slot.owner = nullptr;
  slot.coro = {};
  slot.cancelled = false;
  slot.operation = -1;
  if (type == Type::Routine) ++m_liveRoutines;
  if (type == Type::Invoke) ++m_liveInvokes;
  return s;
}

void Scheduler::FreeSlot(std::uint32_t s) {
  Slot& slot = m_slots[s];
  if (slot.type == Type::Routine) --m_liveRoutines;
  if (slot.type == Type::Invoke) --m_liveInvokes;
  if (slot.coro) slot.coro.destroy();
  slot.coro = {};
  slot.owner = nullptr;
  slot.type = Type::Free;
  ++slot.seq;  // heap records of this slot are stale from now on
  m_free.push_back(s);
}

void Scheduler::Link(std::uint32_t& head, std::uint32_t s) {
  Slot& slot = m_slots[s];
  slot.prev = 0;
  slot.next = head;
  if (head != 0) m_slots[head - 1].prev = s + 1;
  head = s + 1;
}

void Scheduler::Unlink(std::uint32_t& head, std::uint32_t s) {
  Slot& slot = m_slots[s];
  if (slot.prev != 0)
    m_slots[slot.prev - 1].next = slot.next;
  else
    head = slot.next;
  if (slot.next != 0) m_slots[slot.next - 1].prev = slot.prev;
  slot.next = slot.prev = 0;
}

std::uint32_t& Scheduler::RoutineHead(Component& owner) { return owner.m_object->m_routineHead; }

void Scheduler::Push(std::uint32_t s, double due) {
  Slot& slot = m_slots[s];
  const Entry e{due, ++m_seq, s};
  slot.seq = e.seq;
  if (m_inRunDue) {
    m_incoming.push_back(e);
  } else {
    m_heap.push_back(e);
    std::push_heap(m_heap.begin(), m_heap.end(), Later{});
  }
}

void Scheduler::StartRoutine(Component& owner, Routine routine) {
  if (!routine.Valid()) return;
  if (!owner.GetObject().ActiveInScene()) {
    m_world.ReportError(owner, "start routine",
                        "its object is inactive, so the routine was not started");
    return;  // the Routine destructor frees the frame
  }
  const std::uint32_t s = AllocSlot(Type::Routine);
  Routine::Handle h = routine.Release();
  h.promise().slot = s;
  m_slots[s].coro = h;
  m_slots[s].owner = &owner;
  Link(RoutineHead(owner), s);
  Resume(s);
}

void Scheduler::Resume(std::uint32_t s) {
  ActiveScope scope(this);
  const std::uint32_t savedRunning = m_running;
  m_running = s + 1;
  m_slots[s].coro.resume();  // exceptions end up in RoutineFailed
  m_running = savedRunning;
  Slot& slot = m_slots[s];
  if (slot.cancelled || slot.coro.done()) FinishRoutine(s);
}

void Scheduler::FinishRoutine(std::uint32_t s) {
  Slot& slot = m_slots[s];
  if (!slot.cancelled && slot.owner != nullptr) Unlink(RoutineHead(*slot.owner), s);
  FreeSlot(s);
}

void Scheduler::WaitTimed(std::uint32_t s, double seconds) {
  if (m_slots[s].cancelled) return;
  Push(s, m_now + std::max(0.0, seconds));
}

void Scheduler::WaitNextFrame(std::uint32_t s) {
  if (m_slots[s].cancelled) return;
  m_slots[s].seq = ++m_seq;
  m_nextFrame.push_back({s, m_slots[s].seq});
}

void Scheduler::WaitEndOfFrame(std::uint32_t s) {
  if (m_slots[s].cancelled) return;
  m_slots[s].seq = ++m_seq;
  m_endOfFrame.push_back({s, m_slots[s].seq});
}

void Scheduler::RoutineFailed(std::uint32_t s) {
  Slot& slot = m_slots[s];
  if (slot.owner != nullptr) m_world.ReportCurrentException(*slot.owner, "routine");
}

void Scheduler::CancelRoutines(SceneObject& object) {
  std::uint32_t& head = object.m_routineHead;
  while (head != 0) {
    const std::uint32_t s = head - 1;
    Unlink(head, s);
    if (m_running == s + 1) {
      m_slots[s].cancelled = true;  // freed when it suspends
      ++m_slots[s].seq;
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
  Slot& slot = m_slots[s];
  slot.owner = &owner;
  slot.operation = static_cast<std::int16_t>(operation);
  slot.period = period;
  Link(owner.m_invokeHead, s);
  Push(s, m_now + std::max(0.0, delay));
}

void Scheduler::CancelInvokes(Component& owner, int operation) {
  std::uint32_t cur = owner.m_invokeHead;
  while (cur != 0) {
    const std::uint32_t s = cur - 1;
    cur = m_slots[s].next;
    if (operation < 0 || m_slots[s].operation == operation) {
      Unlink(owner.m_invokeHead, s);
      ++m_stale;
      FreeSlot(s);
    }
  }
  SweepStale();
}

bool Scheduler::IsInvoking(const Component& owner, int operation) const {
  for (std::uint32_t cur = owner.m_invokeHead; cur != 0; cur = m_slots[cur - 1].next)
    if (operation < 0 || m_slots[cur - 1].operation == operation) return true;
  return false;
}

void Scheduler::DestroyLater(SceneObject& object, double delay) {
  const std::uint32_t s = AllocSlot(Type::Destroy);
  m_slots[s].object = object.m_handle;
  Push(s, m_now + std::max(0.0, delay));
}

void Scheduler::FireInvoke(std::uint32_t s, double due) {
  Component* owner = m_slots[s].owner;
  const int op = m_slots[s].operation;
  const double period = m_slots[s].period;
  const std::uint32_t seq = m_slots[s].seq;
  const auto stillScheduled = [&] {
    return m_slots[s].type == Type::Invoke && m_slots[s].seq == seq;
  };
  const OperationInfo& info = owner->Kind().operations[static_cast<std::size_t>(op)];
  int calls = 0;
  do {
    m_world.Guard(*owner, "delayed call", [&] { info.call(*owner); });
    ++calls;
    if (!stillScheduled()) return;  // cancelled by the call itself
    if (period < 0.0) {
      Unlink(owner->m_invokeHead, s);
      FreeSlot(s);
      return;
    }
    due += period;
  } while (due <= m_now + kEpsilon && calls < kMaxCatchUp);
  if (due <= m_now + kEpsilon) due = m_now + period;
  Push(s, due);
}

void Scheduler::RunDue() {
  m_inRunDue = true;
  while (!m_heap.empty() && m_heap.front().due <= m_now + kEpsilon) {
    std::pop_heap(m_heap.begin(), m_heap.end(), Later{});
    const Entry e = m_heap.back();
    m_heap.pop_back();
    Slot& slot = m_slots[e.slot];
    if (slot.seq != e.seq || slot.type == Type::Free) {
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
  std::vector<Pending> next;
  next.swap(m_nextFrame);
  for (const Pending& p : next) {
    Slot& slot = m_slots[p.slot];
    if (slot.type == Type::Routine && slot.seq == p.seq) Resume(p.slot);
  }
  m_inRunDue = false;
  for (const Entry& e : m_incoming) {
    m_heap.push_back(e);
    std::push_heap(m_heap.begin(), m_heap.end(), Later{});
  }
  m_incoming.clear();
}

void Scheduler::RunEndOfFrame() {
  std::vector<Pending> due;
  due.swap(m_endOfFrame);
  for (const Pending& p : due) {
    Slot& slot = m_slots[p.slot];
    if (slot.type == Type::Routine && slot.seq == p.seq) Resume(p.slot);
  }
}

void Scheduler::SweepStale() {
  if (m_inRunDue || m_stale < 1024 || m_stale < m_heap.size() / 2) return;
  const auto stale = [this](const Entry& e) {
    const Slot& slot = m_slots[e.slot];
    return slot.seq != e.seq || slot.type == Type::Free;
  };
  m_heap.erase(std::remove_if(m_heap.begin(), m_heap.end(), stale), m_heap.end());
  std::make_heap(m_heap.begin(), m_heap.end(), Later{});
  m_stale = 0;
}

void Scheduler::Clear() {
  for (std::uint32_t s = 0; s < m_slots.size(); ++s) {
    Slot& slot = m_slots[s];
    if (slot.type == Type::Free) continue;
    if (m_running == s + 1) {
      slot.cancelled = true;
      continue;
    }
    FreeSlot(s);
  }
  m_heap.clear();
  m_incoming.clear();
  m_nextFrame.clear();
  m_endOfFrame.clear();
  m_stale = 0;
}

std::size_t Scheduler::MemoryBytes() const {
  return m_slots.capacity() * sizeof(Slot) + m_heap.capacity() * sizeof(Entry) +
         m_free.capacity() * sizeof(std::uint32_t) + FramePool::BytesInUse();
}

}  // namespace eva
