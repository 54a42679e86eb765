#pragma once
// The one exception type that engine calls throw when a component asks for something that is not
// there: a missing reference, a component of a kind the object does not carry. The dispatcher
// catches it around every hook, event, routine step, delayed call and binding, writes one error
// line and goes on. Components never catch it themselves.

#include <stdexcept>
#include <string>

namespace eva {

class EngineError : public std::runtime_error {
 public:
  enum class What { MissingReference, MissingComponent, Other };

  EngineError(What what, std::string message, const void* source = nullptr)
      : std::runtime_error(std::move(message)), m_what(what), m_source(source) {}

  What Kind() const { return m_what; }
  // For a missing reference: the address of the reference that was dereferenced, so the
  // dispatcher can name the field it lives in.
  const void* Source() const { return m_source; }

 private:
  What m_what;
  const void* m_source;
};

[[noreturn]] void ThrowEngineError(std::string message);

}  // namespace eva
