#pragma once
// Building blocks for families of kinds that differ only in constants. A family is one class
// template over a traits type; the traits carry the kind's name and its constants as template
// arguments, so each kind is its own C++ type and the registry finds it by type under its name:
//
//   AddActivationSwitch<SwitchKind<"ActiveOnTag", "Player", On, None, Off>>(registry);

#include <cstddef>
#include <string>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Registry.h"
#include "host/core/SceneObject.h"

namespace eva {

// Text usable as a template argument (a kind name, a tag).
struct FixedText {
  static constexpr std::size_t kCapacity = 48;
  char text[kCapacity]{};
  std::size_t size = 0;

  template <std::size_t N>
  consteval FixedText(const char (&s)[N]) : size(N - 1) {  // NOLINT: built from literals
    static_assert(N <= kCapacity, "FixedText holds at most 47 characters");
    for (std::size_t i = 0; i + 1 < N; ++i) text[i] = s[i];
  }
  constexpr std::string_view View() const { return {text, size}; }
};

struct AnyTag {};
inline constexpr AnyTag kAnyTag{};

// Which tags of the other collider's object a kind reacts to: one exact tag (whole string,
// case-sensitive), or any.
struct TagFilter {
  FixedText tag;
  bool any = false;

  template <std::size_t N>
  consteval TagFilter(const char (&s)[N]) : tag(s) {}  // NOLINT: a tag literal is a filter
  consteval TagFilter(AnyTag) : tag(""), any(true) {}  // NOLINT
  bool Matches(const SceneObject& object) const { return any || object.CompareTag(tag.View()); }
  // "tag \"Player\"" or "any tag", for kind descriptions.
  std::string Describe() const {
    return any ? std::string("any tag") : "tag \"" + std::string(tag.View()) + "\"";
  }
};

// A family template overrides every hook its kinds may use; each kind drops the ones it has no
// use for from its kind info, so the dispatcher never calls them and the physics service may
// skip events that no component receives.
inline void DropHooks(KindInfo& kind, HookMask unused) {
  kind.hooks &= ~unused;
}

}  // namespace eva
