#include "host/input/TimelineRecorder.h"

#include <fstream>

namespace eva {

bool TimelineRecorder::Write(std::int64_t lastFrame) {
  if (!On()) return true;
  nlohmann::ordered_json doc = m_members;
  doc["events"] = m_events;
  doc["events"].push_back({{"frame", lastFrame}, {"quit", true}});
  std::ofstream out(m_path);
  out << doc.dump(1) << '\n';
  out.close();
  return static_cast<bool>(out);
}

}  // namespace eva
