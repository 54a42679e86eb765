#pragma once
// A scene object: name, optional id, tag, own active flag, transform, parent and children, and
// the components attached to it. Objects are created and destroyed only through the World; code
// outside the world holds ObjectRef, never a pointer across frames.
//
// Active flags: an object is active in the scene when its own flag is set and every parent's
// is. Changing the own flag runs the activation or deactivation pass of World (see World.h).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "host/core/Enum.h"
#include "host/core/Errors.h"
#include "host/core/Math.h"
#include "host/core/Ref.h"

namespace eva {

class Component;
class World;
class Scheduler;

enum class Space { Self, World };

// Scene data names the axes a component moves in: "Self" (the object's own) or "World".
template <>
struct EnumTraits<Space> {
  static constexpr std::string_view kName = "Space";
  static constexpr std::array kMembers{std::pair{Space::Self, std::string_view("Self")},
                                       std::pair{Space::World, std::string_view("World")}};
};

// Readable name of a component type for error lines: T::kTypeName when the class declares one.
template <class T>
constexpr std::string_view ComponentTypeName() {
  if constexpr (requires { T::kTypeName; }) {
    return T::kTypeName;
  } else {
    return "component";
  }
}

// An object's local transform and what a change of it tests, kept apart from the object in a
// packed pool (PosePool), so that a pass that moves many objects (constant motion) reads and
// writes 32 bytes each, close together, instead of a line of each object.
struct LocalPose {
  Quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
  Vec3 position{0.0f};
  std::uint32_t watchedBelow : 31 = 0;  // watched objects in its subtree, itself included
  std::uint32_t worldDirty : 1 = 1;     // the object's world values are stale
};
static_assert(sizeof(LocalPose) == 32);

// Stable slots for the local poses of one world, in chunks, handed out in creation order.
class PosePool {
 public:
  PosePool() = default;
  PosePool(const PosePool&) = delete;
  PosePool& operator=(const PosePool&) = delete;
  LocalPose* Allocate() {
    LocalPose* p;
    if (!m_free.empty()) {
      p = m_free.back();
      m_free.pop_back();
    } else {
      if (m_used == kChunk || m_chunks.empty()) {
        m_chunks.push_back(std::make_unique<LocalPose[]>(kChunk));
        m_used = 0;
      }
      p = &m_chunks.back()[m_used++];
    }
    *p = LocalPose{};
    return p;
  }
  void Release(LocalPose* p) { m_free.push_back(p); }

 private:
  static constexpr std::size_t kChunk = 1024;
  std::vector<std::unique_ptr<LocalPose[]>> m_chunks;
  std::size_t m_used = 0;
  std::vector<LocalPose*> m_free;
};

class alignas(64) SceneObject {
 public:
  SceneObject(const SceneObject&) = delete;
  SceneObject& operator=(const SceneObject&) = delete;

  // --- identity -----------------------------------------------------------------------------
  const std::string& Name() const { return m_name; }
  void SetName(std::string name) { m_name = std::move(name); }
  const std::string& Id() const { return m_id; }
  const std::string& Tag() const { return m_tag; }
  void SetTag(std::string tag) { m_tag = std::move(tag); }
  // Exact, case-sensitive comparison of the whole tag.
  bool CompareTag(std::string_view tag) const { return m_tag == tag; }
  // "/Root/Child/Grandchild" by names.
  std::string Path() const;
  World& GetWorld() const { return *m_world; }
  ObjectRef Self() const;
  Handle GetHandle() const { return m_handle; }
  bool IsTemplate() const { return m_template; }

  // --- activation ---------------------------------------------------------------------------
  bool ActiveSelf() const { return m_activeSelf; }
  bool ActiveInScene() const { return m_activeInScene; }
  // Setting the flag it already has does nothing and runs no hook.
  void SetActive(bool active);

  // --- transform ----------------------------------------------------------------------------
  Vec3 LocalPosition() const { return m_pose->position; }
  Quat LocalRotation() const { return m_pose->rotation; }
  Vec3 LocalScale() const { return m_localScale; }
  Vec3 LocalEulerAngles() const { return EulerFromQuat(m_pose->rotation); }
  void SetLocalPosition(const Vec3& p);
  void SetLocalRotation(const Quat& q);
  void SetLocalScale(const Vec3& s);
  void SetLocalEulerAngles(const Vec3& degrees) { SetLocalRotation(QuatFromEuler(degrees)); }

  // World values are derived from the local ones up the parent chain when first read after a
  // change, and kept until the next change to the object or one of its parents: a read costs
  // O(1) when nothing moved, O(depth) after a move.
  Vec3 Position() const {
    ResolveWorld();
    return m_worldPosition;
  }
  Quat Rotation() const {
    ResolveWorld();
    return m_worldRotation;
  }
  Vec3 EulerAngles() const { return EulerFromQuat(Rotation()); }
  // The parents' scales multiplied component-wise: exact while scales are uniform or rotations
  // line up, an approximation (no shear) otherwise.
  Vec3 LossyScale() const {
    ResolveWorld();
    return m_worldScale;
  }
  void SetPosition(const Vec3& p);
  void SetRotation(const Quat& q);
  void SetEulerAngles(const Vec3& degrees) { SetRotation(QuatFromEuler(degrees)); }
  // Sets the world position and rotation together, with one notification.
  void SetPose(const Vec3& position, const Quat& rotation);

  Vec3 Forward() const { return Rotation() * kForward; }
  Vec3 Right() const { return Rotation() * kRight; }
  Vec3 Up() const { return Rotation() * kUp; }

  Mat4 LocalToWorld() const;
  Vec3 TransformPoint(const Vec3& local) const;
  Vec3 TransformDirection(const Vec3& local) const { return Rotation() * local; }
  Vec3 InverseTransformPoint(const Vec3& world) const;
  Vec3 InverseTransformDirection(const Vec3& world) const {
    return glm::inverse(Rotation()) * world;
  }

  void Translate(const Vec3& delta, Space space = Space::Self);
  void Rotate(const Vec3& eulerDegrees, Space space = Space::Self);
  void Rotate(const Vec3& axis, float degrees, Space space = Space::Self);
  // Turns by a unit quaternion: Self applies it in the object's own axes (after its rotation),
  // World in world axes (before it).
  void Rotate(const Quat& delta, Space space = Space::Self) {
    if (space == Space::Self) {
      m_pose->rotation = MulRenormalizeNearUnit(m_pose->rotation, delta);
      PoseChanged();
    } else {
      RotateInWorld(delta);
    }
  }

  // For a pass that turns many objects in their own axes: the object's pose slot, and the turn
  // Rotate(delta, Space::Self) makes, through the slot. The object itself is read only when the
  // change must be passed on (its world values are fresh, or something under it is watched).
  LocalPose* PoseSlot() const { return m_pose; }
  static void RotateSelf(LocalPose& pose, SceneObject& object, const Quat& delta) {
    pose.rotation = MulRenormalizeNearUnit(pose.rotation, delta);
    if (!pose.worldDirty || pose.watchedBelow != 0) object.MarkPoseChanged();
  }
  // RotateSelf of four different objects, in this order, with the four turns made together.
  static void RotateSelf4(LocalPose* const pose[4], SceneObject* const object[4],
                          const Quat* const delta[4]) {
    Quat* const rotation[4] = {&pose[0]->rotation, &pose[1]->rotation, &pose[2]->rotation,
                               &pose[3]->rotation};
    MulRenormalizeNearUnit4(rotation, delta);
    for (int k = 0; k < 4; ++k)
      if (!pose[k]->worldDirty || pose[k]->watchedBelow != 0) object[k]->MarkPoseChanged();
  }

  // Changes whenever this object's world pose changed (its own transform or a parent's) since
  // it was last read: two reads with no change between them give the same stamp.
  std::uint64_t PoseStamp() const {
    ResolveWorld();
    return m_poseStamp;
  }

  // --- hierarchy ----------------------------------------------------------------------------
  SceneObject* Parent() const { return m_parent; }
  const std::vector<SceneObject*>& Children() const { return m_children; }
  SceneObject* Root();
  bool IsDescendantOf(const SceneObject& other) const;
  // Re-parents (nullptr: to the scene root). keepWorldPose keeps the world pose, otherwise the
  // local values are kept. Re-parenting under an inactive parent deactivates, and so on.
  void SetParent(SceneObject* parent, bool keepWorldPose = true);

  // --- components ---------------------------------------------------------------------------
  const std::vector<Component*>& Components() const { return m_components; }
  // First component of type T (or derived from it), or nullptr.
  template <class T>
  T* Find() const {
    for (Component* c : m_components)
      if (auto* t = dynamic_cast<T*>(c)) return t;
    return nullptr;
  }
  // First component of type T; throws EngineError when the object carries none.
  template <class T>
  T& Require() const {
    if (T* t = Find<T>()) return *t;
    ThrowMissingComponent(ComponentTypeName<T>());
  }
  Component* FindByKind(std::string_view kindName) const;

  std::uint64_t Order() const { return m_order; }

 private:
  friend class World;
  friend class Scheduler;
  SceneObject(World& world, LocalPose* pose, std::string name)
      : m_pose(pose), m_world(&world), m_name(std::move(name)) {}
  [[noreturn]] void ThrowMissingComponent(std::string_view typeName) const;
  void ResolveWorld() const {
    if (m_pose->worldDirty) ComputeWorld();
  }
  void ComputeWorld() const;
  void RotateInWorld(const Quat& delta);
  // After a change of the local transform or the parent: marks the world values of the subtree
  // stale. Already stale subtrees are not walked again, unless they hold watched objects.
  void PoseChanged() {
    if (!m_pose->worldDirty || m_pose->watchedBelow != 0) MarkPoseChanged();
  }
  void MarkPoseChanged();

  // The first cache line holds what a frame hook that moves its object touches: the local pose
  // (its own slot, see LocalPose) and the parent.
  LocalPose* m_pose;
  SceneObject* m_parent = nullptr;
  World* m_world;
  bool m_activeSelf = false;
  bool m_activeInScene = false;
  bool m_template = false;  // part of a template: never live, never found
  bool m_dying = false;     // its destroy pass has begun
  bool m_destroyQueued = false;
  bool m_poseQueued = false;         // in the world's list of moved objects
  std::uint16_t m_poseWatchers = 0;  // see World::WatchPose

  // Derived world pose. A stale object's subtree is stale too (a clean object's parents are
  // clean), which is what lets a change stop at a subtree that is stale already.
  mutable Quat m_worldRotation{1.0f, 0.0f, 0.0f, 0.0f};
  mutable Vec3 m_worldPosition{0.0f};
  Vec3 m_localScale{1.0f};
  mutable Vec3 m_worldScale{1.0f};
  mutable std::uint64_t m_poseStamp = 0;

  Handle m_handle;
  std::string m_name;
  std::string m_id;
  std::string m_tag = "Untagged";
  std::uint64_t m_order = 0;
  std::vector<SceneObject*> m_children;
  std::vector<Component*> m_components;
  std::uint32_t m_routineHead = 0;     // scheduler slot + 1 of the first routine owned, 0: none
  std::uint32_t m_componentHooks = 0;  // union of its components' hooks: events skip the rest
};

}  // namespace eva
