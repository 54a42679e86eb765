/*
 * Holds the parts of the reference types that need the full SceneObject, Component or World, and
 * the functions that throw their errors.
 */
#include "host/core/Ref.h"

#include "host/core/Component.h"
#include "host/core/SceneObject.h"
#include "host/core/World.h"

namespace eva {

// Defined here because destroying the slot tables deletes their entries, which unique_ptr can do
// only with complete types.
ObjectStore::ObjectStore() = default;
ObjectStore::~ObjectStore() = default;

ObjectRef::ObjectRef(const SceneObject& object)
    : m_store(&object.GetWorld().GetStore()), m_handle(object.GetHandle()) {}

ObjectRef::ObjectRef(const SceneObject* object) {
  if (object != nullptr) *this = ObjectRef(*object);
}

void ThrowMissingReference(const void* reference, bool wasSet) {
  throw EngineError(EngineError::What::MissingReference,
                    wasSet ? "refers to an object that was destroyed" : "is not set", reference);
}

void ThrowEngineError(std::string message) {
  throw EngineError(EngineError::What::Other, std::move(message));
}

}  // namespace eva
