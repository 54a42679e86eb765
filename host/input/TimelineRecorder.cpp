#include "host/input/TimelineRecorder.h"

#include <fstream>

namespace eva {

bool TimelineRecorder::Write(std::int64_t lastFrame) {
  if (!On()) return true;
  std::ofstream out(m_path);
  // One event a line: a long session stays readable and diffs line by line.
  out << "{\n";
  for (const auto& [name, value] : m_members.items())
    out << " " << nlohmann::ordered_json(name).dump() << ": " << value.dump() << ",\n";
  out << " \"events\": [\n";
  for (const auto& e : m_events) out << "  " << e.dump() << ",\n";
  out << "  " << nlohmann::ordered_json{{"frame", lastFrame}, {"quit", true}}.dump() << "\n ]\n}\n";
  out.close();
  return static_cast<bool>(out);
}

}  // namespace eva
