#pragma once
// Knight: steps its object between three lanes along world Z (lane 3 at the greatest Z) and
// forward along world -X, one `moveDistance` per arrow key that went down this frame (up, then
// left, then right, each tested on its own). A step is an instant jump of the world position; a
// lane change past lane 1 or 3 is refused silently (the unchanged position is written back).
// Lane and column start afresh at each start-up (lane 2, column 1).
//
// Every collision-enter and trigger-enter event writes one info line to the engine log:
// "<own name> collision with <other's name>", "<own name> triggered <other's name>".

#include <array>
#include <string_view>
#include <utility>

#include "host/core/Component.h"
#include "host/core/Enum.h"

namespace eva {

class Registry;

enum class Direction { Up = 0, Left = 1, Right = 2 };

template <>
struct EnumTraits<Direction> {
  static constexpr std::string_view kName = "Direction";
  static constexpr std::array kMembers{std::pair{Direction::Up, std::string_view("Up")},
                                       std::pair{Direction::Left, std::string_view("Left")},
                                       std::pair{Direction::Right, std::string_view("Right")}};
};

class Knight final : public Component {
 public:
  static constexpr std::string_view kTypeName = "Knight";
  static void Register(Registry& registry);

  float moveDistance = 0.0f;
  int currentLane = 0;    // hidden: 1 to 3 once started
  int currentColumn = 0;  // hidden: forward steps, from 1

  void Move(Direction direction);

  void OnStart() override;
  void OnFrame() override;
  void OnCollisionEnter(const Collision& collision) override;
  void OnTriggerEnter(Collider& other) override;
};

}  // namespace eva
