#pragma once
// The overlaps between colliders and the events a scan of them raises. Internal to host/physics.
//
// A scan (one per physics step) begins with BeginScan, reports each pair it sees touching with
// Touch (or, for a pair known unchanged since the last scan, Continue), and ends with EndUnseen;
// the events it queued are then dispatched and cleared.
//
// Invariants:
//   - an overlap is live exactly while the index maps its pair (a < b) to its slot; slots of
//     overlaps that ended are on the free list and not live; Live() counts the live ones;
//   - slots are stable while an overlap lives (no compaction), so a manifold or a trigger pair
//     can remember the overlap it touched;
//   - an overlap carries the generations its two records had when it began: a record renewed
//     since (left physics, perhaps came back as a new collider) ends it silently;
//   - an overlap's stamp is the step in which it was last seen; the scan counts the live
//     overlaps it saw, so that when it saw all of them none ends without a walk of the table;
//   - each queued collision-enter has its contact in Contacts(); the departures name the
//     colliders of records renewed since the scan, for the other sides of queued events.

#include <cstdint>
#include <vector>

#include "host/core/Component.h"
#include "host/core/Math.h"
#include "host/physics/Collider.h"
#include "host/physics/PairMap.h"

namespace eva {

// A touching pair of colliders.
struct Overlap {
  std::uint32_t a = 0, b = 0;        // record indices, a < b
  std::uint32_t genA = 0, genB = 0;  // their generations when it began
  std::uint32_t stamp = 0;           // step in which it was last seen touching
  bool trigger = false;
  bool live = false;
  const void* source = nullptr;  // the manifold that points here, if any
};

struct QueuedEvent {
  Hook hook = Hook::TriggerEnter;
  std::uint32_t a = 0, b = 0;
  std::uint32_t genA = 0, genB = 0;
  // Collision-enter: its contact, an index into Contacts(). Trigger-stay: the trigger pair whose
  // handlers the scan read (PhysicsImpl.h, DirectStay), or none: they are looked up.
  std::uint32_t detail = 0xFFFFFFFFu;
  std::uint32_t Direct() const { return hook == Hook::TriggerStay ? detail : 0xFFFFFFFFu; }
};

struct ContactInfo {
  Vec3 point{0.0f};
  Vec3 normalOnB{0.0f};         // points from b towards a
  Vec3 relativeVelocity{0.0f};  // velocity of a minus velocity of b
};

// A record that left physics (or was renewed) since the last scan, so that the other side of an
// event already queued still learns which collider it was.
struct Departed {
  std::uint32_t record = 0, generation = 0;
  Ref<Collider> collider;
};

class OverlapTracker {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  std::uint32_t Step() const { return m_step; }
  std::size_t Live() const { return m_live; }
  const Overlap& At(std::uint32_t slot) const { return m_overlaps[slot]; }
  void SetSource(std::uint32_t slot, const void* source) { m_overlaps[slot].source = source; }

  void BeginScan() {
    ++m_step;
    m_events.clear();
    m_contacts.clear();
    m_departed.clear();
    m_seen = 0;
  }

  struct Touched {
    std::uint32_t slot = kNone;
    bool began = false;  // a new overlap: raise its enter
    bool again = false;  // seen already in this scan (another contact point of the same pair)
  };
  // Records that records a < b, with these generations, touch in this step.
  Touched Touch(std::uint32_t a, std::uint32_t b, std::uint32_t genA, std::uint32_t genB,
                bool trigger) {
    const std::uint64_t key = PairMap::Key(a, b);
    std::uint32_t slot = m_index.Find(key);
    if (slot != PairMap::kNone) {
      Overlap& ov = m_overlaps[slot];
      if (ov.genA == genA && ov.genB == genB && ov.trigger == trigger) {
        if (ov.stamp == m_step) return {slot, false, true};
        ov.stamp = m_step;
        ++m_seen;
        return {slot, false, false};
      }
      // A side that left physics since (its slot now someone else's, or renewed): a new overlap.
    } else {
      if (m_free.empty()) {
        slot = static_cast<std::uint32_t>(m_overlaps.size());
        m_overlaps.emplace_back();
      } else {
        slot = m_free.back();
        m_free.pop_back();
      }
      ++m_live;
      m_index.Set(key, slot);
    }
    m_overlaps[slot] = Overlap{a, b, genA, genB, m_step, trigger, true, nullptr};
    ++m_seen;
    return {slot, true, false};
  }

  // The overlap in `slot`, seen in the last step between a and b (or from `source`), goes on
  // unchanged into this one; false if it is no longer that overlap.
  bool Continue(std::uint32_t slot, std::uint32_t a, std::uint32_t b) {
    Overlap& ov = m_overlaps[slot];
    if (!ov.live || ov.stamp + 1 != m_step || ov.a != a || ov.b != b) return false;
    ov.stamp = m_step;
    ++m_seen;
    return true;
  }
  bool ContinueFrom(std::uint32_t slot, const void* source) {
    Overlap& ov = m_overlaps[slot];
    if (!ov.live || ov.source != source || ov.stamp + 1 != m_step) return false;
    ov.stamp = m_step;
    ++m_seen;
    return true;
  }

  // Ends the overlaps this scan did not see; `exit(ov)` decides whether one ends with an exit
  // (queued here) or silently.
  template <class Exit>
  void EndUnseen(Exit&& exit) {
    if (m_seen == m_live) return;
    for (std::size_t i = 0; i < m_overlaps.size(); ++i) {
      Overlap& ov = m_overlaps[i];
      if (!ov.live || ov.stamp == m_step) continue;
      if (ov.trigger && exit(ov))
        m_events.push_back({Hook::TriggerExit, ov.a, ov.b, ov.genA, ov.genB, kNone});
      m_index.Erase(PairMap::Key(ov.a, ov.b));
      ov.live = false;
      ov.source = nullptr;
      m_free.push_back(static_cast<std::uint32_t>(i));
      --m_live;
    }
  }

  void Queue(const QueuedEvent& e) { m_events.push_back(e); }
  std::uint32_t AddContact(const ContactInfo& c) {
    m_contacts.push_back(c);
    return static_cast<std::uint32_t>(m_contacts.size() - 1);
  }
  const std::vector<QueuedEvent>& Events() const { return m_events; }
  const ContactInfo& Contact(std::uint32_t i) const { return m_contacts[i]; }

  void Depart(std::uint32_t record, std::uint32_t generation, Collider& c) {
    m_departed.push_back({record, generation, Ref<Collider>(c)});
  }
  Collider* DepartedCollider(std::uint32_t record, std::uint32_t generation) const {
    for (const Departed& d : m_departed)
      if (d.record == record && d.generation == generation) return d.collider.TryGet();
    return nullptr;
  }

  // After dispatch, and when a scene goes: nothing queued is raised.
  void ClearQueued() {
    m_events.clear();
    m_departed.clear();
  }

 private:
  std::vector<Overlap> m_overlaps;
  std::vector<std::uint32_t> m_free;
  PairMap m_index;
  std::size_t m_live = 0;
  std::size_t m_seen = 0;  // live overlaps the scan of this step saw touching
  std::vector<QueuedEvent> m_events;
  std::vector<ContactInfo> m_contacts;
  std::vector<Departed> m_departed;
  std::uint32_t m_step = 0;
};

}  // namespace eva
