#pragma once
// A flat hash map from a 64-bit key (a collider pair, an object's address) to an index: open
// addressing with linear probing and backward-shift deletion. The physics step looks up every
// touching pair once per step, so this is on the hot path of trigger-stay; std::unordered_map costs
// several times as much.

#include <cstdint>
#include <utility>
#include <vector>

namespace eva {

class PairMap {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // Key of an unordered pair of record indices; never 0.
  static std::uint64_t Key(std::uint32_t a, std::uint32_t b) {
    if (a > b) std::swap(a, b);
    return (std::uint64_t{a} + 1) << 32 | (std::uint64_t{b} + 1);
  }

  std::uint32_t Find(std::uint64_t key) const {
    if (m_slots.empty()) return kNone;
    for (std::size_t i = Hash(key) & m_mask;; i = (i + 1) & m_mask) {
      if (m_slots[i].key == key) return m_slots[i].value;
      if (m_slots[i].key == 0) return kNone;
    }
  }

  // Inserts or overwrites.
  void Set(std::uint64_t key, std::uint32_t value) {
    if ((m_size + 1) * 4 > m_slots.size() * 3) Grow();
    for (std::size_t i = Hash(key) & m_mask;; i = (i + 1) & m_mask) {
      if (m_slots[i].key == key) {
        m_slots[i].value = value;
        return;
      }
      if (m_slots[i].key == 0) {
        m_slots[i] = {key, value};
        ++m_size;
        return;
      }
    }
  }

  void Erase(std::uint64_t key) {
    if (m_slots.empty()) return;
    std::size_t i = Hash(key) & m_mask;
    while (m_slots[i].key != key) {
      if (m_slots[i].key == 0) return;
      i = (i + 1) & m_mask;
    }
    m_slots[i].key = 0;
    --m_size;
    // Pull later members of the probe run back so that no lookup stops early at the hole.
    for (std::size_t j = (i + 1) & m_mask; m_slots[j].key != 0; j = (j + 1) & m_mask) {
      const std::size_t home = Hash(m_slots[j].key) & m_mask;
      const bool between = i <= j ? (home > i && home <= j) : (home > i || home <= j);
      if (between) continue;
      m_slots[i] = m_slots[j];
      m_slots[j].key = 0;
      i = j;
    }
  }

  std::size_t Size() const { return m_size; }
  void Clear() {
    m_slots.clear();
    m_size = 0;
    m_mask = 0;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t value = 0;
  };
  // The whole of MurmurHash3's finaliser: the table indexes by the low bits, and keys that are
  // object addresses differ little there (aligned, allocated at regular strides). With only its
  // first round they clustered into probe runs that grew with the number of objects.
  static std::size_t Hash(std::uint64_t k) {
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    return static_cast<std::size_t>(k);
  }
  void Grow() {
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    m_mask = m_slots.size() - 1;
    m_size = 0;
    for (const Slot& s : old)
      if (s.key != 0) Set(s.key, s.value);
  }
  std::vector<Slot> m_slots;
  std::size_t m_size = 0;
  std::size_t m_mask = 0;
};

}  // namespace eva
