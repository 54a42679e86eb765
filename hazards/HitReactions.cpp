/*
 * Switches off a component found by kind name, and builds the doc text that tells which components
 * a reaction switches off and under what condition.
 */
#include "hazards/HitReactions.h"

#include "host/core/Errors.h"
#include "host/core/SceneObject.h"

namespace eva {

void DisableFirstOfKind(const SceneObject& object, std::string_view kind) {
  Component* c = object.FindByKind(kind);
  if (c == nullptr)
    throw EngineError(EngineError::What::MissingComponent,
                      fmt::format("\"{}\" has no {}", object.Path(), kind));
  c->SetEnabled(false);
}

std::string DescribeReaction(std::string_view tag, int guarded, const FixedText* steps, int count) {
  std::string text = "When a collider enters: disables ";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ", then ";
    text += steps[i].View();
    // With an empty tag the condition is left out, even for guarded steps.
    if (i < guarded && !tag.empty()) text += fmt::format(" (if it has tag \"{}\")", tag);
  }
  return text;
}

}  // namespace eva
