#pragma once
// Timed routines: C++20 coroutines that a component starts and that wait in scaled time.
//
//   Routine ActivatorObject::ActivationRoutine() {
//     co_await WaitSeconds{2.0};
//     objectToActivate->SetActive(true);
//   }
//   ... StartRoutine(ActivationRoutine());
//
// A routine is created suspended; StartRoutine runs it at once up to its first wait. A routine
// belongs to the object of the component that started it and ends for good when that object is
// deactivated or destroyed; if it is running then (it ended its own object, or a routine it
// started did), it runs on to its next wait and is dropped there. Frames come from a pool, so
// starting a routine allocates nothing in steady state (under the address sanitizer each frame
// is its own allocation). A routine that throws ends there; the failure is logged like a failed
// hook.

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace eva {

class Scheduler;

// Size-classed free-list pool for coroutine frames (main thread only).
class FramePool {
 public:
  static void* Allocate(std::size_t bytes);
  static void Release(void* p, std::size_t bytes);
  static std::size_t BytesInUse();
  static std::size_t BytesReserved();
};

class Routine {
 public:
  struct promise_type {
    std::uint32_t slot = 0;  // scheduler slot, set when started

    Routine get_return_object() {
      return Routine{std::coroutine_handle<promise_type>::from_promise(*this)};
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept;

    static void* operator new(std::size_t bytes) { return FramePool::Allocate(bytes); }
    static void operator delete(void* p, std::size_t bytes) { FramePool::Release(p, bytes); }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Routine() = default;
  explicit Routine(Handle h) : m_handle(h) {}
  Routine(Routine&& o) noexcept : m_handle(std::exchange(o.m_handle, {})) {}
  Routine& operator=(Routine&& o) noexcept {
    if (this != &o) {
      Reset();
      m_handle = std::exchange(o.m_handle, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() { Reset(); }

  bool Valid() const { return static_cast<bool>(m_handle); }
  // Gives up ownership of the frame (the scheduler takes it).
  Handle Release() { return std::exchange(m_handle, {}); }

 private:
  void Reset() {
    if (m_handle) m_handle.destroy();
    m_handle = {};
  }
  Handle m_handle;
};

// Resumes in the first frame in which at least `seconds` of scaled time have passed. Written
// only as `co_await WaitSeconds{seconds}` in a routine: the wait is scheduled when the awaitable
// is made, so that it holds nothing while the routine waits (a routine's frame is the size of
// its own state, which is what thousands of pending timers cost).
struct WaitSeconds {
  explicit WaitSeconds(double seconds);
  WaitSeconds(const WaitSeconds&) = delete;
  WaitSeconds& operator=(const WaitSeconds&) = delete;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle /*h*/) const noexcept {}
  void await_resume() const noexcept {}
};

// Resumes at the end of the current frame, after rendering (during it: at the end of the next).
struct EndOfFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

// Resumes in the next frame, with the other routines, after the frame hooks.
struct NextFrame {
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const;
  void await_resume() const noexcept {}
};

}  // namespace eva
