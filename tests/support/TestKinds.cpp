/*
 * Implements the spies, probes and movers that tests place in scenes, and registers them by name
 * beside the game's kinds. Spies write what their hooks receive into logs and counts for a test to
 * read afterwards, while movers push their object or agent from a frame or physics step hook.
 * TestRegistry builds one registry on first use, and scene parsing and engines in the tests share
 * it.
 */
#include "support/TestKinds.h"

#include <gtest/gtest.h>

#include "app/Game.h"
#include "host/core/Engine.h"
#include "host/core/FieldCodecJson.h"
#include "host/core/Registry.h"
#include "host/navigation/NavMeshAgent.h"
#include "host/physics/CharacterController.h"
#include "host/physics/Rigidbody.h"
#include "support/RenderTestKinds.h"

namespace eva::test {

void DisableAgentOnEnter::OnTriggerEnter(Collider&) {
  ++enters;
  // Switches the agent off while the event is still being handled, not in a later frame.
  RequireComponent<NavMeshAgent>().SetEnabled(false);
}

void Chaser::OnFrame() {
  // Sent again every frame to follow a moving target. Once the target no longer resolves, no new
  // destination is set.
  if (SceneObject* t = target.TryGet())
    RequireComponent<NavMeshAgent>().SetDestination(t->Position());
}

std::vector<std::string>& Trace() {
  // Built on first use and shared by the process, so one test's entries would reach the next if
  // HostContext did not clear it.
  static std::vector<std::string> trace;
  return trace;
}

void ActivationSpy::OnEnable() {
  ++enables;
  lastEnableFrame = GetTime().FrameCount();
}

void ActivationSpy::OnDisable() {
  ++disables;
  lastDisableFrame = GetTime().FrameCount();
}

int TriggerSpy::Count(Hook h, std::string_view other) const {
  int n = 0;
  // Each comparison adds 0 or 1. Entries hold object names, so two objects with the same name are
  // counted together.
  for (const Entry& e : log) n += e.hook == h && e.other == other;
  return n;
}

void TriggerSpy::Record(Hook h, Collider& other) {
  // Logged before the contract check, so a stray event also shows up in the log.
  log.push_back({h, other.GetObject().Name(), GetTime().FrameCount()});
  // Keyed by handle because names may repeat. A collider seen for the first time gets a false
  // entry, which is the state of having no enter yet.
  bool& inside = m_inside[{other.GetHandle().index, other.GetHandle().generation}];
  if (h == Hook::TriggerEnter) {
    ++enters;
    inside = true;
    return;
  }
  // A stay or exit needs an earlier enter from the same collider. Exit clears the flag, so a
  // second exit in a row fails too. With checkContract off, such events are just logged and
  // counted.
  if (checkContract && !inside)
    ADD_FAILURE() << GetObject().Name() << ": " << HookName(h) << " from "
                  << other.GetObject().Name() << " without an enter";
  if (h == Hook::TriggerStay) ++stays;
  if (h == Hook::TriggerExit) {
    ++exits;
    inside = false;
  }
}

void CollisionSpy::OnCollisionEnter(const Collision& c) {
  log.push_back({c.other->GetObject().Name(), c.point, c.normal, step});
}

void HitSpy::OnCapsuleHit(const CapsuleHit& h) {
  hits.push_back(h);
  // The name is noted at the time of the hit, so a test need not follow the collider later;
  // names[i] belongs to hits[i].
  names.push_back(h.collider->GetObject().Name());
}

void AxisWalker::OnFrame() {
  const Input& in = GetEngine().GetInput();
  // The two axes are not normalised: with speed 2, axes (1, 0) give (2, 0, 0), while (1, 1) give
  // (2, 0, 2), a length of about 2.83.
  RequireComponent<CharacterController>().SimpleMove(
      Vec3(in.GetAxis("Horizontal"), 0.0f, in.GetAxis("Vertical")) * speed);
}

Routine TestTimer::Run() {
  // The routine is suspended here, and `target` is read after the wait, not when the timer starts.
  co_await WaitSeconds{delay};
  target->SetActive(true);
}

void FrameProbe::OnFrame() {
  // The increment comes after the comparison, so the first frame alone stores the scale and later
  // ones just count.
  if (frames++ == 0) firstFrameScale = GetTime().TimeScale();
}

// gtest finds this by argument-dependent lookup when it prints an Entry, so it must stay in the
// namespace of StepSpy.
void PrintTo(const StepSpy::Entry& e, std::ostream* os) {
  *os << HookName(e.hook) << "@" << e.step;
}

std::vector<StepSpy::Entry> StepSpy::With(const Collider* other) const {
  std::vector<Entry> v;
  // Matches by address, not name, and keeps the log's order; nullptr picks the entries that have
  // no collider.
  for (const Entry& e : log)
    if (e.other == other) v.push_back(e);
  return v;
}

void StepMover::OnPhysicsStep() {
  SceneObject& o = GetObject();
  // Uses one waypoint per physics step and ignores velocity meanwhile. With three waypoints, steps
  // 1 to 3 place the object and step 4 is the first to use velocity, through the controller if
  // there is one, otherwise by setting the position.
  if (next < path.size()) {
    o.SetPosition(path[next++]);
  } else if (auto* cc = o.Find<CharacterController>()) {
    cc->Move(velocity * GetTime().FrameTime());
  } else {
    o.SetPosition(o.Position() + velocity * GetTime().FrameTime());
  }
}

void VelocityKeeper::OnPhysicsStep() {
  // Set again in every physics step, which overwrites whatever the simulation did to the velocity
  // since the last one.
  RequireComponent<Rigidbody>().SetVelocity(velocity);
}

namespace {

// Schema and Decode state the same rules separately, so a new member or a changed range has to go
// into both.
struct TestWeatherCodec {
  static Json Schema() {
    return {{"type", "object"},
            {"additionalProperties", false},
            {"properties",
             {{"rain", {{"type", "number"}, {"minimum", 0}, {"maximum", 1}}},
              {"sky", {{"type", "string"}}}}}};
  }
  static void Decode(const Json& j, TestWeather& out, const SettingsError& error) {
    if (!j.is_object()) return error("/settings/testWeather", "expected an object");
    // Reports a bad member and goes on, so one pass can find several; the field for a bad value is
    // left as it was.
    for (const auto& [key, value] : j.items()) {
      const std::string where = "/settings/testWeather/" + key;
      // The range includes 0 and 1. A value such as 1.5 fails this test and falls to the next
      // branch, which relies on this one coming first.
      if (key == "rain" && value.is_number() && value.get<double>() >= 0.0 &&
          value.get<double>() <= 1.0)
        out.rain = value.get<float>();
      else if (key == "rain")
        error(where, "expected a number from 0 to 1");
      else if (key == "sky" && value.is_string())
        out.sky = value.get<std::string>();
      else if (key == "sky")
        error(where, "expected a string");
      else
        error(where, "unknown member (testWeather: rain, sky)");
    }
  }
};

}  // namespace

void RegisterTestKinds(Registry& r) {
  RegisterRenderTestKinds(r);
  r.Setting<TestWeather, TestWeatherCodec>("testWeather", "The tests' own settings section");
  r.Add<Recorder>("Recorder", "records its hooks")
      .Field("label", &Recorder::label)
      .Field("target", &Recorder::target)
      .Field("peer", &Recorder::peer)
      .Field("count", &Recorder::count)
      .Field("speed", &Recorder::speed)
      .Field("hiddenValue", &Recorder::hiddenValue, FieldAccess::Hidden)
      .Field("internalValue", &Recorder::internalValue, FieldAccess::Internal)
      .Operation("Ping", &Recorder::Ping)
      .Operation("UseTarget", &Recorder::UseTarget);
  r.Add<Quiet>("Quiet").Field("value", &Quiet::value);
  r.Add<Follower>("Follower").Field("target", &Follower::target);
  r.Add<TestCollider>("TestCollider", "test-only collider")
      .Field("isTrigger", static_cast<bool TestCollider::*>(&TestCollider::isTrigger));
  r.Add<ActivationSpy>("ActivationSpy", "test-only spy");
  r.Add<TriggerSpy>("TriggerSpy");
  r.Add<CollisionSpy>("CollisionSpy");
  r.Add<HitSpy>("HitSpy");
  r.Add<AxisWalker>("AxisWalker").Field("speed", &AxisWalker::speed);
  r.Add<DisableOtherOnEnter>("DisableOtherOnEnter");
  r.Add<DeactivateSelfOnEnter>("DeactivateSelfOnEnter");
  r.Add<StepSpy>("StepSpy");
  r.Add<StepMover>("StepMover");
  r.Add<EnterAction>("EnterAction");
  r.Add<StayAction>("StayAction");
  r.Add<VelocityKeeper>("VelocityKeeper").Field("velocity", &VelocityKeeper::velocity);
  r.Add<TestTimer>("TestTimer", "Activates target after delay seconds (test probe)")
      .Field("target", &TestTimer::target)
      .Field("delay", &TestTimer::delay);
  r.Add<FrameProbe>("FrameProbe", "Counts its hooks (test probe)");
  r.Add<DisableAgentOnEnter>("DisableAgentOnEnter", "Disables its agent on a trigger enter");
  r.Add<Chaser>("Chaser", "Sends its agent to its target in every frame (test probe)")
      .Field("target", &Chaser::target);
  r.Add<Receiver>("Receiver", "Notes the arguments its operations get (test probe)")
      .Operation("Fade", &Receiver::Fade)
      .Operation("Count", &Receiver::Count)
      .Operation("Flag", &Receiver::Flag)
      .Operation("Say", &Receiver::Say)
      .Operation("Move", &Receiver::Move)
      .Operation("Axes", &Receiver::Axes)
      .Operation("Aim", &Receiver::Aim)
      .Operation("Pick", &Receiver::Pick)
      .Operation("Poke", &Receiver::Poke);
}

void Receiver::Fade(float seconds) {
  calls.push_back(fmt::format("Fade={}", seconds));
}
void Receiver::Count(int n) {
  calls.push_back(fmt::format("Count={}", n));
}
void Receiver::Flag(bool on) {
  // A bool is formatted as a word, so the entry reads "Flag=true" or "Flag=false".
  calls.push_back(fmt::format("Flag={}", on));
}
void Receiver::Say(const std::string& text) {
  calls.push_back("Say=" + text);
}
void Receiver::Move(Vec3 v) {
  // Commas without spaces: (1.5, 0.5, 2.5) is noted as "Move=1.5,0.5,2.5".
  calls.push_back(fmt::format("Move={},{},{}", v.x, v.y, v.z));
}
void Receiver::Axes(Space s) {
  calls.push_back(fmt::format("Axes={}", EnumName(s)));
}
void Receiver::Aim(ObjectRef o) {
  // An empty reference is noted as "none", so a call without an object still leaves an entry.
  calls.push_back("Aim=" + (o ? o->Path() : std::string("none")));
}
void Receiver::Pick(Ref<Recorder> r) {
  // Notes the recorder's label, not its path; a recorder labelled "none" would read like an empty
  // reference.
  calls.push_back("Pick=" + (r ? r->label : std::string("none")));
}

const Registry& TestRegistry() {
  // The lambda runs once, under the language's guard for local statics, and the result is const,
  // so no test can add kinds for the others.
  static const Registry registry = [] {
    Registry r;
    RegisterAllKinds(r);
    RegisterTestKinds(r);
    return r;
  }();
  return registry;
}

}  // namespace eva::test
