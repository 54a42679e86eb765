/*
 * Turns the JSON text of an input timeline into a checked, frame-sorted InputTimeline, or into an
 * error message that names the file and the place in it. Load reads the file and hands its text to
 * Parse, which walks the top-level members and passes the entries of "events" one by one to
 * ParseEvent. The helpers throw Failure at the first bad value, and Parse catches it and puts the
 * file name in front. Values are range-checked here, before playback writes them into the input
 * state.
 */
#include "host/input/Timeline.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "host/core/DataFile.h"
#include "host/input/Controllers.h"

namespace eva {

namespace {

using Json = nlohmann::json;

// Poses are in tracking space, which the camera rig places in the world: a pose far beyond any
// room, multiplied by the rig's transform, would put a hand at infinity.
constexpr double kMaxPoseCoordinate = 1e4;

struct Failure {
  std::string message;
};

// Builds the JSON path of an event or of one of its members: index 3 with "value" gives
// "/events/3/value", and an empty member gives "/events/3". The index is the event's place in the
// file, because parsing runs before the sort.
std::string Where(std::size_t index, std::string_view member) {
  return fmt::format("/events/{}{}{}", index, member.empty() ? "" : "/", member);
}

const Json& Member(const Json& e, std::size_t i, const char* name) {
  auto it = e.find(name);
  if (it == e.end()) throw Failure{fmt::format("{}: missing \"{}\"", Where(i, ""), name)};
  return *it;
}

std::string NameMember(const Json& e, std::size_t i, const char* name) {
  const Json& j = Member(e, i, name);
  if (!j.is_string() || j.get_ref<const std::string&>().empty())
    throw Failure{fmt::format("{}: expected a non-empty name", Where(i, name))};
  return j.get<std::string>();
}

// Checks the range as a double before narrowing: 1e39 is finite as a double but exceeds the
// largest float (about 3.4e38), and converting it would be undefined behaviour.
float Number(const Json& j, const std::string& where) {
  if (!j.is_number())
    throw Failure{fmt::format("{}: expected a number, got {}", where, JsonExcerpt(j))};
  const double d = j.get<double>();
  if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
    throw Failure{fmt::format("{}: number out of range: {}", where, JsonExcerpt(j))};
  return static_cast<float>(d);
}

// Requires exactly n elements and passes each through Number with its own path, so a bad second
// entry of event 3 is reported at "/events/3/value/1". Callers can index the result up to n - 1
// unchecked.
std::vector<float> Numbers(const Json& j, std::size_t n, const std::string& where) {
  if (!j.is_array() || j.size() != n)
    throw Failure{fmt::format("{}: expected a list of {} numbers", where, n)};
  std::vector<float> v;
  for (std::size_t k = 0; k < n; ++k) v.push_back(Number(j[k], fmt::format("{}/{}", where, k)));
  return v;
}

// A missing action means a tap, although TimelineEvent itself starts out as Down, so the key and
// button cases must assign this result.
TimelineEvent::Action ActionMember(const Json& e, std::size_t i) {
  auto it = e.find("action");
  if (it == e.end()) return TimelineEvent::Action::Tap;
  if (*it == "down") return TimelineEvent::Action::Down;
  if (*it == "up") return TimelineEvent::Action::Up;
  if (*it == "tap") return TimelineEvent::Action::Tap;
  throw Failure{fmt::format("{}: expected \"down\", \"up\" or \"tap\", got {}", Where(i, "action"),
                            JsonExcerpt(*it))};
}

// Every member of an event is one its type reads: a misspelt "actoin" is an error, not a tap.
void CheckMembers(const Json& e, std::size_t i, std::string_view type,
                  std::initializer_list<std::string_view> extra) {
  for (const auto& [key, value] : e.items()) {
    if (key == "frame" || key == type || std::find(extra.begin(), extra.end(), key) != extra.end())
      continue;
    std::string members = "frame";
    for (std::string_view m : extra) members += fmt::format(", {}", m);
    throw Failure{fmt::format("{}: unknown member (a {} event has {} and {})",
                              Where(i, Excerpt(key)), type, members, type)};
  }
}

template <class E>
std::string Names(bool withNone) {
  std::string s;
  for (const auto& [value, name] : EnumTraits<E>::kMembers) {
    if (!withNone && name == "None") continue;
    s += fmt::format("{}{}", s.empty() ? "" : ", ", name);
  }
  return s;
}

// "None" converts to a valid enum value, yet it stands for no input, so it is refused along with
// unknown names. The axis enums have no such member and are unaffected.
template <class E>
bool IsMember(std::string_view name) {
  const auto v = EnumFromName<E>(name);
  return v && name != "None";
}

// The Input name of a controller's button, axis or stick: "<controller>/<name>". It comes from a
// "controller" member, or is written whole in the name; either way both parts are checked, so a
// misspelt controller or button is an error rather than input nobody reads.
template <class E>
std::string ControllerName(const Json& e, std::size_t i, const char* member, std::string name,
                           const char* what) {
  std::string controller;
  std::string where = Where(i, member);
  // A "controller" member takes precedence, and the name is then not split: with controller
  // "LeftTouch", the button "One" gives "LeftTouch/One", while "RightTouch/One" fails the check
  // below as an unknown button.
  if (auto it = e.find("controller"); it != e.end()) {
    if (!it->is_string())
      throw Failure{fmt::format("{}: expected a controller name", Where(i, "controller"))};
    controller = it->get<std::string>();
    if (!IsMember<RuntimeController>(controller))
      throw Failure{fmt::format("{}: unknown controller \"{}\" (expected one of {})",
                                Where(i, "controller"), Excerpt(controller),
                                Names<RuntimeController>(false))};
  } else if (const auto slash = name.find('/'); slash != std::string::npos) {
    controller = name.substr(0, slash);
    name = name.substr(slash + 1);
    if (!IsMember<RuntimeController>(controller))
      throw Failure{fmt::format("{}: unknown controller \"{}\" (expected one of {})", where,
                                Excerpt(controller), Names<RuntimeController>(false))};
  } else {
    // Without a controller the name passes unchecked, and the missing slash is how ParseEvent
    // later tells it from a controller's input.
    return name;  // a free name: a desktop gamepad's control or a binding's button
  }
  if (!IsMember<E>(name))
    throw Failure{fmt::format("{}: a controller has no {} \"{}\" (expected one of {})", where, what,
                              Excerpt(name), Names<E>(false))};
  return controller + "/" + name;
}

// Works in a fixed order: the frame, then the one type member, then a check for stray members, and
// last the values of that type. Fields the type does not use keep TimelineEvent's defaults.
TimelineEvent ParseEvent(const Json& e, std::size_t i) {
  if (!e.is_object()) throw Failure{fmt::format("{}: expected an object", Where(i, ""))};
  TimelineEvent ev;
  const Json& frame = Member(e, i, "frame");
  // A number stored as floating point, such as 1.0, is refused even though it is whole. An
  // unsigned number too large for int64 turns negative in the conversion and so fails the same
  // test.
  if (!frame.is_number_integer() || frame.get<std::int64_t>() < 1)
    throw Failure{fmt::format("{}: expected a frame number from 1", Where(i, "frame"))};
  ev.frame = frame.get<std::int64_t>();
  // The positions here are the case numbers of the switch below and the rows of kMembers; a new
  // type has to be added at the same place in all three.
  static constexpr std::array<const char*, 7> kTypes{"key",  "axis", "button", "stick",
                                                     "pose", "gui",  "quit"};
  int found = -1;
  for (std::size_t t = 0; t < kTypes.size(); ++t) {
    if (!e.contains(kTypes[t])) continue;
    if (found >= 0)
      throw Failure{
          fmt::format("{}: an event has one of key, axis, button, stick, pose, gui or "
                      "quit, not both \"{}\" and \"{}\"",
                      Where(i, ""), kTypes[static_cast<std::size_t>(found)], kTypes[t])};
    found = static_cast<int>(t);
  }
  static const std::array<std::initializer_list<std::string_view>, 7> kMembers{
      {{"action"},
       {"value", "controller"},
       {"action", "controller"},
       {"value", "controller"},
       {"position", "rotation", "orientation"},
       {},
       {}}};
  if (found >= 0)
    CheckMembers(e, i, kTypes[static_cast<std::size_t>(found)],
                 kMembers[static_cast<std::size_t>(found)]);
  switch (found) {
    case 0: {
      ev.type = TimelineEvent::Type::Key;
      const std::string name = NameMember(e, i, "key");
      const auto key = KeyFromName(name);
      if (!key || *key == Key::None)
        throw Failure{fmt::format("{}: unknown key \"{}\"", Where(i, "key"), Excerpt(name))};
      ev.key = *key;
      ev.action = ActionMember(e, i);
      break;
    }
    case 1: {
      ev.type = TimelineEvent::Type::Axis;
      ev.name = ControllerName<RuntimeAxis1D>(e, i, "axis", NameMember(e, i, "axis"), "axis");
      // A slash means the name passed as a controller axis, so this is a trigger with the range 0
      // to 1. A value of -0.5 is thus fine for "Horizontal" but an error for
      // "LeftTouch/PrimaryIndexTrigger".
      const bool trigger = ev.name.find('/') != std::string::npos;
      const Json& v = Member(e, i, "value");
      // For a free axis, null leaves ev.value empty, which playback passes on to give the axis
      // back. A trigger's null goes on to Number and fails there as not being a number.
      if (!v.is_null() || trigger) {
        ev.value = Number(v, Where(i, "value"));
        if (trigger && (*ev.value < 0.0f || *ev.value > 1.0f))
          throw Failure{fmt::format("{}: a trigger lies in [0, 1]", Where(i, "value"))};
        if (*ev.value < -1.0f || *ev.value > 1.0f)
          throw Failure{fmt::format("{}: an axis lies in [-1, 1]", Where(i, "value"))};
      }
      break;
    }
    case 2:
      ev.type = TimelineEvent::Type::Button;
      ev.name = ControllerName<RuntimeButton>(e, i, "button", NameMember(e, i, "button"), "button");
      ev.action = ActionMember(e, i);
      break;
    case 3: {
      ev.type = TimelineEvent::Type::Stick;
      ev.name = ControllerName<RuntimeAxis2D>(e, i, "stick", NameMember(e, i, "stick"), "stick");
      const auto v = Numbers(Member(e, i, "value"), 2, Where(i, "value"));
      ev.stick = Vec2(v[0], v[1]);
      if (ev.name.find('/') != std::string::npos &&
          (std::fabs(v[0]) > 1.0f || std::fabs(v[1]) > 1.0f))
        throw Failure{fmt::format("{}: a stick lies in [-1, 1] on both axes", Where(i, "value"))};
      break;
    }
    case 4: {
      ev.type = TimelineEvent::Type::Pose;
      ev.name = NameMember(e, i, "pose");
      // A pose without a position or a rotation keeps the defaults, the origin and the identity.
      // Playback writes both parts, so leaving one out does not keep its earlier value.
      if (e.contains("position")) {
        const auto p = Numbers(e["position"], 3, Where(i, "position"));
        for (std::size_t k = 0; k < 3; ++k)
          if (std::fabs(p[k]) > kMaxPoseCoordinate)
            throw Failure{fmt::format(
                "{}/{}: a pose lies within {:g} m of the tracking origin on each axis, got {}",
                Where(i, "position"), k, kMaxPoseCoordinate, JsonExcerpt(e["position"][k]))};
        ev.position = Vec3(p[0], p[1], p[2]);
      }
      if (e.contains("rotation") && e.contains("orientation"))
        throw Failure{fmt::format("{}: a pose has a rotation or an orientation, not both",
                                  Where(i, "orientation"))};
      if (e.contains("rotation")) {
        const auto r = Numbers(e["rotation"], 3, Where(i, "rotation"));
        ev.rotation = QuatFromEuler(Vec3(r[0], r[1], r[2]));
      }
      if (e.contains("orientation")) {
        // A unit quaternion [x, y, z, w], as a recording writes it (exact, where Euler angles
        // would round).
        const auto q = Numbers(e["orientation"], 4, Where(i, "orientation"));
        // Quat takes w first while the file puts it last: [0, 0, 0, 1] becomes Quat(1, 0, 0, 0),
        // the identity.
        const Quat rotation(q[3], q[0], q[1], q[2]);
        // The tolerance leaves room for rounding in the written numbers: a length of 1.0005 passes
        // and 1.01 does not. The value is kept as given, not normalized.
        if (std::fabs(glm::length(rotation) - 1.0f) > 1e-3f)
          throw Failure{fmt::format("{}: an orientation is a unit quaternion [x, y, z, w]",
                                    Where(i, "orientation"))};
        ev.rotation = rotation;
      }
      break;
    }
    case 5:
      ev.type = TimelineEvent::Type::Gui;
      ev.name = NameMember(e, i, "gui");
      break;
    case 6:
      ev.type = TimelineEvent::Type::Quit;
      if (e["quit"] != true)
        throw Failure{
            fmt::format("{}: expected true, got {}", Where(i, "quit"), JsonExcerpt(e["quit"]))};
      break;
    default:
      throw Failure{fmt::format(
          "{}: an event needs one of key, axis, button, stick, pose, gui or quit", Where(i, ""))};
  }
  return ev;
}

}  // namespace

// Leaves error untouched on success. The timeline is built in a local, so a failure halfway
// through the events hands nothing partial to the caller.
std::optional<InputTimeline> InputTimeline::Parse(std::string_view text,
                                                  const std::string& fileName, std::string& error) {
  Json doc;
  if (auto e = ParseJsonLimited(text, &doc)) {
    error = e->path.empty()
                ? fmt::format("{}: not valid JSON: {}", fileName, e->message)
                : fmt::format("{}: {}: not valid JSON: {}", fileName, e->path, e->message);
    return std::nullopt;
  }
  try {
    if (!doc.is_object()) throw Failure{"/: expected an object with \"events\""};
    InputTimeline t;
    for (const auto& [key, value] : doc.items()) {
      if (key == "headset") {
        if (!value.is_string() || (value != "go" && value != "rift" && value != "none"))
          throw Failure{fmt::format("/headset: expected \"go\", \"rift\" or \"none\", got {}",
                                    JsonExcerpt(value))};
        t.headset = value.get<std::string>();
      } else if (key == "desktopStandIn") {
        if (!value.is_boolean())
          throw Failure{
              fmt::format("/desktopStandIn: expected true or false, got {}", JsonExcerpt(value))};
        t.desktopStandIn = value.get<bool>();
      } else if (key == "events") {
        if (!value.is_array()) throw Failure{"/events: expected a list"};
        for (std::size_t i = 0; i < value.size(); ++i) t.events.push_back(ParseEvent(value[i], i));
      } else {
        throw Failure{fmt::format(
            "/{}: unknown member (expected \"headset\", \"desktopStandIn\" or \"events\")",
            Excerpt(key))};
      }
    }
    // Playback walks the list once from front to back and relies on this order. The sort must be
    // stable, since events of one frame apply in file order: frames 5, 2, 5 become 2, then the
    // first 5, then the second.
    std::stable_sort(
        t.events.begin(), t.events.end(),
        [](const TimelineEvent& a, const TimelineEvent& b) { return a.frame < b.frame; });
    return t;
  } catch (const Failure& f) {
    error = fmt::format("{}: {}", fileName, f.message);
  } catch (const Json::exception& e) {
    error = fmt::format("{}: {}", fileName, e.what());
  }
  return std::nullopt;
}

std::optional<InputTimeline> InputTimeline::Load(const std::string& path, std::string& error) {
  std::string why;
  const auto text = ReadDataFile(path, why);
  if (!text) {
    error = fmt::format("{}: cannot read the input timeline: {}", path, why);
    return std::nullopt;
  }
  return Parse(*text, path, error);
}

}  // namespace eva
