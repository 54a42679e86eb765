#pragma once
// The registry of component kinds: kind name -> factory, fields in declared order and public
// operations by name. Each kind registers itself next to its class:
//
//   void Savegame::Register(Registry& r) {
//     r.Add<Savegame>("Savegame", "Saves progress when SaveGame is called")
//         .Operation("SaveGame", &Savegame::SaveGame);
//   }
//
// Defaults come from the member initialisers of a default-constructed instance (the kind's
// prototype). Which hooks a kind implements is read off the class: a hook counts when the class
// (or a base between it and Component) overrides it.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

#include "host/core/Component.h"
#include "host/core/FieldCodec.h"

namespace eva {

enum class FieldAccess : std::uint8_t {
  Tunable,   // set by scene data, shown in snapshots
  Hidden,    // not authored in scene data; copied by instantiate
  Internal,  // never part of scene data; starts at its default in every copy
};
std::string_view FieldAccessName(FieldAccess a);

struct FieldInfo {
  std::string name;
  FieldAccess access = FieldAccess::Tunable;
  std::string typeName;
  Json schema;
  // Decodes `value` into `target` (nullptr: only checks it). Returns an error text.
  std::function<std::optional<std::string>(Component* target, const Json& value, RefResolver&)>
      decode;
  std::function<Json(const Component&)> encode;
  std::function<void(const Component& src, Component& dst, const CloneMap&)> copy;
  std::function<const void*(const Component&)> address;
};

struct OperationInfo {
  std::string name;
  std::function<void(Component&)> call;
};

struct KindInfo {
  std::string name;
  std::string doc;
  HookMask hooks = 0;
  std::function<std::unique_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
  std::vector<OperationInfo> operations;
  std::unique_ptr<Component> prototype;

  bool Has(Hook h) const { return (hooks & HookBit(h)) != 0; }
  const FieldInfo* FindField(std::string_view name) const;
  // Index into `operations`, or -1.
  int FindOperation(std::string_view name) const;
  Json DefaultOf(const FieldInfo& f) const { return f.encode(*prototype); }
};

template <class T>
constexpr HookMask DetectHooks() {
  HookMask m = 0;
  using V = void (Component::*)();
  using TE = void (Component::*)(Collider&);
  if constexpr (!std::is_same_v<decltype(&T::OnWake), V>) m |= HookBit(Hook::Wake);
  if constexpr (!std::is_same_v<decltype(&T::OnEnable), V>) m |= HookBit(Hook::Enable);
  if constexpr (!std::is_same_v<decltype(&T::OnDisable), V>) m |= HookBit(Hook::Disable);
  if constexpr (!std::is_same_v<decltype(&T::OnStart), V>) m |= HookBit(Hook::Start);
  if constexpr (!std::is_same_v<decltype(&T::OnFrame), V>) m |= HookBit(Hook::Frame);
  if constexpr (!std::is_same_v<decltype(&T::OnLateFrame), V>) m |= HookBit(Hook::LateFrame);
  if constexpr (!std::is_same_v<decltype(&T::OnPhysicsStep), V>) m |= HookBit(Hook::PhysicsStep);
  if constexpr (!std::is_same_v<decltype(&T::OnPostRender), V>) m |= HookBit(Hook::PostRender);
  if constexpr (!std::is_same_v<decltype(&T::OnGui), V>) m |= HookBit(Hook::Gui);
  if constexpr (!std::is_same_v<decltype(&T::OnDestroy), V>) m |= HookBit(Hook::Destroy);
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerEnter), TE>) m |= HookBit(Hook::TriggerEnter);
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerStay), TE>) m |= HookBit(Hook::TriggerStay);
  if constexpr (!std::is_same_v<decltype(&T::OnTriggerExit), TE>) m |= HookBit(Hook::TriggerExit);
  if constexpr (!std::is_same_v<decltype(&T::OnCollisionEnter),
                                void (Component::*)(const Collision&)>)
    m |= HookBit(Hook::CollisionEnter);
  if constexpr (!std::is_same_v<decltype(&T::OnCapsuleHit), void (Component::*)(const CapsuleHit&)>)
    m |= HookBit(Hook::CapsuleHit);
  return m;
}

template <class T>
class KindBuilder {
 public:
  explicit KindBuilder(KindInfo& kind) : m_kind(kind) {}

  template <class M>
  KindBuilder& Field(std::string_view name, M T::*member,
                     FieldAccess access = FieldAccess::Tunable) {
    using Codec = FieldCodec<M>;
    FieldInfo f;
    f.name = std::string(name);
    f.access = access;
    f.typeName = Codec::TypeName();
    f.schema = Codec::Schema();
    f.decode = [member](Component* target, const Json& value,
                        RefResolver& r) -> std::optional<std::string> {
      M tmp{};
      if (auto e = Codec::Decode(value, tmp, r)) return e;
      if (target != nullptr) static_cast<T*>(target)->*member = std::move(tmp);
      return std::nullopt;
    };
    f.encode = [member](const Component& c) -> Json {
      return Codec::Encode(static_cast<const T&>(c).*member);
    };
    f.copy = [member](const Component& src, Component& dst, const CloneMap& map) {
      const M& s = static_cast<const T&>(src).*member;
      M& d = static_cast<T&>(dst).*member;
      if constexpr (requires { Codec::Copy(s, d, map); }) {
        Codec::Copy(s, d, map);
      } else {
        d = s;
      }
    };
    f.address = [member](const Component& c) -> const void* {
      return &(static_cast<const T&>(c).*member);
    };
    m_kind.fields.push_back(std::move(f));
    return *this;
  }

  KindBuilder& Operation(std::string_view name, void (T::*fn)()) {
    m_kind.operations.push_back(
        OperationInfo{std::string(name), [fn](Component& c) { (static_cast<T&>(c).*fn)(); }});
    return *this;
  }

  KindInfo& Info() { return m_kind; }

 private:
  KindInfo& m_kind;
};

class Registry {
 public:
  // Registers T under `name`; the name must be new.
  template <class T>
  KindBuilder<T> Add(std::string_view name, std::string_view doc = {}) {
    static_assert(std::is_base_of_v<Component, T>);
    static_assert(std::is_default_constructible_v<T>);
    auto kind = std::make_unique<KindInfo>();
    kind->name = std::string(name);
    kind->doc = std::string(doc);
    kind->hooks = DetectHooks<T>();
    kind->create = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
    kind->prototype = kind->create();
    return KindBuilder<T>(Insert(std::move(kind), typeid(T)));
  }

  const KindInfo* Find(std::string_view name) const;
  // The kind a class was first registered under.
  const KindInfo* FindType(std::type_index type) const;
  const std::vector<std::unique_ptr<KindInfo>>& Kinds() const { return m_kinds; }

 private:
  KindInfo& Insert(std::unique_ptr<KindInfo> kind, std::type_index type);
  std::vector<std::unique_ptr<KindInfo>> m_kinds;  // in registration order
  std::map<std::string, const KindInfo*, std::less<>> m_byName;
  std::map<std::type_index, const KindInfo*> m_byType;
};

}  // namespace eva
