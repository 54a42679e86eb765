#pragma once
// Writing a session's input as an input timeline (docs/input-timeline.md) that `eva run --input`
// replays: the window's keys, mouse and pad (host/render/Desktop.cpp) and a real headset's head,
// hands and controllers (host/xr/HeadsetRecorder.h) add their events frame by frame; Write()
// ends the file with the quit of the last frame.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace eva {

class TimelineRecorder {
 public:
  explicit TimelineRecorder(std::string path) : m_path(std::move(path)) {}
  // False without a file to write: Add() then keeps nothing.
  bool On() const { return !m_path.empty(); }
  const std::string& Path() const { return m_path; }
  void Add(nlohmann::ordered_json event) {
    if (On()) m_events.push_back(std::move(event));
  }
  // A member of the timeline itself ("headset", "desktopStandIn"), written before the events.
  void SetMember(const std::string& name, nlohmann::ordered_json value) {
    if (On()) m_members[name] = std::move(value);
  }
  const std::vector<nlohmann::ordered_json>& Events() const { return m_events; }
  // Writes the timeline, ending with a quit at `lastFrame`; false when the file cannot be
  // written.
  bool Write(std::int64_t lastFrame);

 private:
  std::string m_path;
  nlohmann::ordered_json m_members = nlohmann::ordered_json::object();
  std::vector<nlohmann::ordered_json> m_events;
};

}  // namespace eva
