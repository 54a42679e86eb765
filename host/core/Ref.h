#pragma once
// Non-owning references to scene objects and components. A reference reads as missing when it
// was never set or when its target has been destroyed; a deactivated target is still present.
// Dereferencing a missing reference throws EngineError, which ends the current hook.

#include <type_traits>

#include "host/core/Errors.h"
#include "host/core/Handle.h"

namespace eva {

class SceneObject;
class Component;

// The slot tables every reference resolves through. One store lives as long as its engine, so a
// reference held across a scene switch reads as missing rather than dangling.
struct ObjectStore {
  SlotTable<SceneObject> objects;
  SlotTable<Component> components;
  ObjectStore();
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;
};

[[noreturn]] void ThrowMissingReference(const void* reference, bool wasSet);

class ObjectRef {
 public:
  ObjectRef() = default;
  ObjectRef(const ObjectStore* store, Handle h) : m_store(store), m_handle(h) {}
  ObjectRef(const SceneObject& object);  // NOLINT: a reference to an object is that object
  ObjectRef(const SceneObject* object);  // NOLINT: nullptr gives an unset reference

  SceneObject* TryGet() const { return m_store ? m_store->objects.Get(m_handle) : nullptr; }
  SceneObject& Get() const {
    SceneObject* o = TryGet();
    if (o == nullptr) ThrowMissingReference(this, IsSet());
    return *o;
  }
  SceneObject* operator->() const { return &Get(); }
  SceneObject& operator*() const { return Get(); }
  explicit operator bool() const { return TryGet() != nullptr; }
  // True once assigned, even if the target has been destroyed since.
  bool IsSet() const { return !m_handle.IsNull(); }
  Handle GetHandle() const { return m_handle; }
  void Reset() { *this = ObjectRef{}; }

  friend bool operator==(const ObjectRef& a, const ObjectRef& b) {
    return a.m_handle == b.m_handle && (a.m_handle.IsNull() || a.m_store == b.m_store);
  }

 private:
  const ObjectStore* m_store = nullptr;
  Handle m_handle;
};

// A reference to a scene object's transform is a reference to the object.
using TransformRef = ObjectRef;

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(const ObjectStore* store, Handle h) : m_store(store), m_handle(h) {}
  Ref(T& component);  // NOLINT
  Ref(T* component);  // NOLINT
  template <class U, class = std::enable_if_t<std::is_base_of_v<T, U> && !std::is_same_v<T, U>>>
  Ref(const Ref<U>& other) : m_store(other.Store()), m_handle(other.GetHandle()) {}  // NOLINT

  T* TryGet() const {
    return m_store ? static_cast<T*>(m_store->components.Get(m_handle)) : nullptr;
  }
  T& Get() const {
    T* c = TryGet();
    if (c == nullptr) ThrowMissingReference(this, IsSet());
    return *c;
  }
  T* operator->() const { return &Get(); }
  T& operator*() const { return Get(); }
  explicit operator bool() const { return TryGet() != nullptr; }
  bool IsSet() const { return !m_handle.IsNull(); }
  Handle GetHandle() const { return m_handle; }
  const ObjectStore* Store() const { return m_store; }
  void Reset() { *this = Ref{}; }

  friend bool operator==(const Ref& a, const Ref& b) {
    return a.m_handle == b.m_handle && (a.m_handle.IsNull() || a.m_store == b.m_store);
  }

 private:
  const ObjectStore* m_store = nullptr;
  Handle m_handle;
};

}  // namespace eva
