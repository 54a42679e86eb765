#pragma once
// The base of the components the render service reads each frame (cameras, lights, renderers,
// text): while live, each is in the service's list of its kind, so a frame walks only those.

#include <cstdint>

#include "host/core/Component.h"

namespace eva {

class RenderService;

class RenderListed : public Component {
 public:
  void OnEnable() override;
  void OnDisable() override;

 protected:
  RenderService* Service() const { return m_service; }

 private:
  friend class RenderService;
  RenderService* m_service = nullptr;
  std::uint32_t m_listIndex = 0;  // index + 1 in the service's list, 0: not listed
};

}  // namespace eva
