/*
 * Keeps the registered component kinds and scene settings, finds them by name or type, and encodes
 * field values as JSON. The insert methods take ownership and throw std::logic_error on a name
 * already taken. The lookup maps hold plain pointers to kinds handed over to m_kinds. A failed
 * lookup gives nullptr or -1, so callers must test the result.
 */
#include "host/core/Registry.h"

#include <stdexcept>

#include "host/core/Errors.h"
#include "host/core/FieldCodecJson.h"

namespace eva {

std::string_view FieldAccessName(FieldAccess a) {
  switch (a) {
    case FieldAccess::Tunable:
      return "tunable";
    case FieldAccess::Hidden:
      return "hidden";
    case FieldAccess::Internal:
      return "internal";
  }
  return "?";
}

Json FieldInfo::Encode(const Component& c) const {
  return type->Encode(address(c));
}

Json FieldInfo::Schema() const {
  return type->Schema();
}

Json KindInfo::DefaultOf(const FieldInfo& f) const {
  // Reads the default from the prototype instance at each call, so prototype must be set by then.
  return f.Encode(*prototype);
}

void ThrowMissingArgument(std::string_view operation, const FieldType& type) {
  ThrowEngineError(fmt::format("operation \"{}\" takes a {} argument and was called without one",
                               operation, type.Name()));
}

const FieldInfo* KindInfo::FindField(std::string_view fieldName) const {
  for (const FieldInfo& f : fields)
    if (f.name == fieldName) return &f;
  return nullptr;
}

// The result is an index into operations, and the first match wins: for names a, b, a, looking up
// a gives 0.
int KindInfo::FindOperation(std::string_view opName) const {
  for (std::size_t i = 0; i < operations.size(); ++i)
    if (operations[i].name == opName) return static_cast<int>(i);
  return -1;
}

const KindInfo* Registry::Find(std::string_view name) const {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : it->second;
}

const KindInfo* Registry::FindType(std::type_index type) const {
  auto it = m_byType.find(type);
  return it == m_byType.end() ? nullptr : it->second;
}

const SettingInfo* Registry::FindSetting(std::string_view name) const {
  for (const auto& s : m_settings)
    if (s->name == name) return s.get();
  return nullptr;
}

void Registry::InsertSetting(std::unique_ptr<SettingInfo> setting) {
  // Checked before the push, so a duplicate leaves m_settings unchanged.
  if (FindSetting(setting->name) != nullptr)
    throw std::logic_error("scene setting registered twice: " + setting->name);
  m_settings.push_back(std::move(setting));
}

KindInfo& Registry::Insert(std::unique_ptr<KindInfo> kind, std::type_index type) {
  if (m_byName.count(kind->name) != 0)
    throw std::logic_error("component kind registered twice: " + kind->name);
  // Taken before the move empties kind; the object itself stays at the same address.
  KindInfo& k = *kind;
  m_kinds.push_back(std::move(kind));
  m_byName.emplace(k.name, &k);
  // A class registered under several names (a family) is found by type under its first name.
  m_byType.emplace(type, &k);
  return k;
}

}  // namespace eva
