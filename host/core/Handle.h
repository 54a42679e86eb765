#pragma once
// Generation-checked handles and the slot table that hands them out. A handle stays valid until
// its slot is freed; after that it reads as missing, even when the slot is reused.

#include <cstdint>
#include <memory>
#include <vector>

namespace eva {

struct Handle {
  std::uint32_t index = 0;
  std::uint32_t generation = 0;  // 0 never names a live slot

  bool IsNull() const { return generation == 0; }
  friend bool operator==(const Handle&, const Handle&) = default;
};

// Owns its entries through unique_ptr so that their addresses are stable while they live.
template <class T>
class SlotTable {
 public:
  Handle Insert(std::unique_ptr<T> value) {
    std::uint32_t index;
    if (!m_free.empty()) {
      index = m_free.back();
      m_free.pop_back();
    } else {
      index = static_cast<std::uint32_t>(m_slots.size());
      m_slots.push_back(Slot{});
    }
    Slot& s = m_slots[index];
    s.value = std::move(value);
    ++s.generation;
    if (s.generation == 0) s.generation = 1;
    ++m_live;
    return Handle{index, s.generation};
  }

  T* Get(Handle h) const {
    if (h.generation == 0 || h.index >= m_slots.size()) return nullptr;
    const Slot& s = m_slots[h.index];
    return s.generation == h.generation ? s.value.get() : nullptr;
  }

  // Frees the slot; the entry is destroyed after the slot reads as missing.
  void Erase(Handle h) {
    if (Get(h) == nullptr) return;
    Slot& s = m_slots[h.index];
    std::unique_ptr<T> doomed = std::move(s.value);
    ++s.generation;
    if (s.generation == 0) s.generation = 1;
    m_free.push_back(h.index);
    --m_live;
    doomed.reset();
  }

  std::size_t Size() const { return m_live; }

  template <class F>
  void ForEach(F&& f) const {
    for (const Slot& s : m_slots)
      if (s.value) f(*s.value);
  }

 private:
  struct Slot {
    std::unique_ptr<T> value;
    std::uint32_t generation = 0;
  };
  std::vector<Slot> m_slots;
  std::vector<std::uint32_t> m_free;
  std::size_t m_live = 0;
};

}  // namespace eva
