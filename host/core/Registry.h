#pragma once
// The registry of component kinds: kind name -> factory, fields in declared order and public
// operations by name. Each kind registers itself next to its class:
//
//   void Savegame::Register(Registry& r) {
//     r.Add<Savegame>("Savegame", "Saves progress when SaveGame is called")
//         .Operation("SaveGame", &Savegame::SaveGame);
//   }
//
// An operation may take one argument of a field type: `.Operation("StartFadeIn",
// &VRFadeScript::StartFadeIn)` with `void StartFadeIn(float time)`; a binding gives its value.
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
#include "host/core/Settings.h"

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
  const FieldType* type = nullptr;
  std::string typeName;  // type->Name()
  // The field in a component of the kind.
  std::function<const void*(const Component&)> address;
  // Decodes `value` into `target`'s field (nullptr: only checks it). Returns an error text.
  std::function<std::optional<std::string>(Component* target, const Json& value, RefResolver&)>
      decode;
  std::function<void(const Component& src, Component& dst, const CloneMap&)> copy;

  Json Encode(const Component& c) const;
  Json Schema() const;
};

// A public operation, called by bindings, delayed and repeating calls. It takes no argument or
// one of a field type (`argument`), which only a binding can give.
struct OperationInfo {
  std::string name;
  const FieldType* argument = nullptr;
  // Calls it without an argument; for an operation that takes one this fails with an
  // EngineError naming what is missing.
  std::function<void(Component&)> call;
  // Calls it with a value of `argument`.
  std::function<void(Component&, const void* argument)> callWith;
};

struct KindInfo {
  std::string name;
  std::string doc;
  HookMask hooks = 0;
  std::function<std::unique_ptr<Component>()> create;
  std::vector<FieldInfo> fields;
  std::vector<OperationInfo> operations;
  std::unique_ptr<Component> prototype;
  // Adds what a component of the kind keeps beyond its fields to its snapshot entry (which
  // already holds "kind", "enabled" and "fields"); unset for most kinds.
  std::function<void(const Component&, OrderedJson& entry)> snapshot;

  bool Has(Hook h) const { return (hooks & HookBit(h)) != 0; }
  const FieldInfo* FindField(std::string_view name) const;
  // Index into `operations`, or -1.
  int FindOperation(std::string_view name) const;
  Json DefaultOf(const FieldInfo& f) const;
};

[[noreturn]] void ThrowMissingArgument(std::string_view operation, const FieldType& type);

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

  // The field's type is FieldTypeOf(FieldTag<M>{}) (host/core/FieldCodec.h).
  template <class M>
  KindBuilder& Field(std::string_view name, M T::*member,
                     FieldAccess access = FieldAccess::Tunable) {
    return Field(name, member, FieldTypeOf(FieldTag<M>{}), access);
  }

  // A field with a type of its own for values of M, one that checks them further
  // (host/physics/Rigidbody.cpp refuses a mass not above 0 when the scene loads). `type` lives as
  // long as the registry.
  template <class M>
  KindBuilder& Field(std::string_view name, M T::*member, const FieldType& fieldType,
                     FieldAccess access = FieldAccess::Tunable) {
    const FieldType* type = &fieldType;
    FieldInfo f;
    f.name = std::string(name);
    f.access = access;
    f.type = type;
    f.typeName = type->Name();
    f.address = [member](const Component& c) -> const void* {
      return &(static_cast<const T&>(c).*member);
    };
    f.decode = [member, type](Component* target, const Json& value,
                              RefResolver& r) -> std::optional<std::string> {
      return type->Decode(value, target ? &(static_cast<T*>(target)->*member) : nullptr, r);
    };
    f.copy = [member, type](const Component& src, Component& dst, const CloneMap& map) {
      type->Copy(&(static_cast<const T&>(src).*member), &(static_cast<T&>(dst).*member), map);
    };
    m_kind.fields.push_back(std::move(f));
    return *this;
  }

  KindBuilder& Operation(std::string_view name, void (T::*fn)()) {
    OperationInfo op;
    op.name = std::string(name);
    op.call = [fn](Component& c) { (static_cast<T&>(c).*fn)(); };
    op.callWith = [fn](Component& c, const void*) { (static_cast<T&>(c).*fn)(); };
    m_kind.operations.push_back(std::move(op));
    return *this;
  }

  // An operation with one argument of a field type (float, int, bool, string, vec3, an object
  // reference, ...), given by the binding that calls it. `fn` may belong to a base class of T.
  template <class C, class A>
  requires std::is_base_of_v<C, T> KindBuilder& Operation(std::string_view name, void (C::*fn)(A)) {
    using V = std::remove_cvref_t<A>;
    OperationInfo op;
    op.name = std::string(name);
    op.argument = &FieldTypeOf(FieldTag<V>{});
    op.call = [name = op.name, type = op.argument](Component&) {
      ThrowMissingArgument(name, *type);
    };
    op.callWith = [fn](Component& c, const void* argument) {
      (static_cast<T&>(c).*fn)(*static_cast<const V*>(argument));
    };
    m_kind.operations.push_back(std::move(op));
    return *this;
  }

  // What `--dump` shows of a component beyond its tunable fields: `write(component, entry)` adds
  // keys to the component's entry (host/navigation/NavMeshAgent.cpp adds its "agent" state).
  template <class F>
  requires std::is_invocable_v<const F&, const T&, OrderedJson&> KindBuilder& Snapshot(F write) {
    m_kind.snapshot = [write = std::move(write)](const Component& c, OrderedJson& entry) {
      write(static_cast<const T&>(c), entry);
    };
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

  // Registers a section of a scene's settings (host/core/Settings.h); the name must be new.
  template <class T, class Codec>
  void Setting(std::string_view name, std::string_view doc = {}) {
    static_assert(std::is_default_constructible_v<T>);
    auto info = std::make_unique<SettingInfo>(
        SettingInfo{std::string(name), std::string(doc), typeid(T), [] { return Codec::Schema(); },
                    [](const Json& j, const SettingsError& error) -> std::shared_ptr<const void> {
                      auto value = std::make_shared<T>();
                      Codec::Decode(j, *value, error);
                      return value;
                    }});
    InsertSetting(std::move(info));
  }
  const std::vector<std::unique_ptr<SettingInfo>>& Settings() const { return m_settings; }
  const SettingInfo* FindSetting(std::string_view name) const;

  const KindInfo* Find(std::string_view name) const;
  // The kind a class was first registered under.
  const KindInfo* FindType(std::type_index type) const;
  const std::vector<std::unique_ptr<KindInfo>>& Kinds() const { return m_kinds; }

 private:
  KindInfo& Insert(std::unique_ptr<KindInfo> kind, std::type_index type);
  void InsertSetting(std::unique_ptr<SettingInfo> setting);
  std::vector<std::unique_ptr<SettingInfo>> m_settings;  // in registration order
  std::vector<std::unique_ptr<KindInfo>> m_kinds;        // in registration order
  std::map<std::string, const KindInfo*, std::less<>> m_byName;
  std::map<std::type_index, const KindInfo*> m_byType;
};

}  // namespace eva
