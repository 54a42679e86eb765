#include "host/xr/HeadsetRecorder.h"

namespace eva {

namespace {

using B = RuntimeButton;

// The buttons a controller has of its own: the others are derived from its axes.
constexpr std::array<B, 6> kOwnButtons{B::One,
                                       B::Two,
                                       B::PrimaryShoulder,
                                       B::SecondaryShoulder,
                                       B::PrimaryThumbstick,
                                       B::PrimaryTouchpad};

}  // namespace

HeadsetRecorder::HeadsetRecorder(Engine& engine, TimelineRecorder& recorder)
    : m_engine(engine), m_recorder(recorder) {
  m_recorder.SetMember("desktopStandIn", false);
}

void HeadsetRecorder::OnFrameBegin() {
  const HeadsetRuntime* runtime = m_engine.FindService<HeadsetRuntime>();
  if (runtime == nullptr) return;
  const std::int64_t frame = m_engine.GetTime().FrameCount();
  if (m_first) m_recorder.SetMember("headset", std::string(HeadsetTypeOption(runtime->Type())));
  for (TrackedNode node : {TrackedNode::Head, TrackedNode::LeftHand, TrackedNode::RightHand}) {
    const Pose pose = runtime->TrackedPose(node);
    Pose& last = m_poses[static_cast<std::size_t>(node)];
    // Every pose in the first frame: a hand without one would be placed by the head.
    if (!m_first && pose.position == last.position && pose.rotation == last.rotation) continue;
    last = pose;
    const Quat& q = pose.rotation;
    m_recorder.Add({{"frame", frame},
                    {"pose", std::string(TrackedNodeName(node))},
                    {"position", {pose.position.x, pose.position.y, pose.position.z}},
                    {"orientation", {q.x, q.y, q.z, q.w}}});
  }
  for (const auto& [c, cname] : EnumTraits<RuntimeController>::kMembers) {
    if (c == RuntimeController::None) continue;
    const ControllerState& s = runtime->Controller(c);
    ControllerState& last = m_last[static_cast<std::size_t>(c)];
    const std::string controller(cname);
    for (B b : kOwnButtons) {
      const bool down = s.GetDown(b), up = s.GetUp(b);
      if (!down && !up) continue;
      m_recorder.Add({{"frame", frame},
                      {"button", std::string(EnumName(b))},
                      {"controller", controller},
                      {"action", down && up ? "tap"
                                 : down     ? "down"
                                            : "up"}});
    }
    for (const auto& [a, aname] : EnumTraits<RuntimeAxis1D>::kMembers)
      if (s.Get(a) != last.Get(a))
        m_recorder.Add({{"frame", frame},
                        {"axis", std::string(aname)},
                        {"controller", controller},
                        {"value", s.Get(a)}});
    for (const auto& [a, aname] : EnumTraits<RuntimeAxis2D>::kMembers)
      if (s.Get(a) != last.Get(a))
        m_recorder.Add({{"frame", frame},
                        {"stick", std::string(aname)},
                        {"controller", controller},
                        {"value", {s.Get(a).x, s.Get(a).y}}});
    last = s;
  }
  m_first = false;
}

}  // namespace eva
