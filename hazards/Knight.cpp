/*
 * Turns arrow key presses into jumps of the object and logs its contacts. OnFrame hands each press
 * to Move, which changes the lane or column count together with the position. The lane is counted,
 * not derived from the position, so wherever the object stands at OnStart becomes lane 2.
 */
#include "hazards/Knight.h"

#include "host/core/Engine.h"
#include "host/core/Input.h"
#include "host/core/Registry.h"
#include "host/core/SceneObject.h"
#include "host/physics/Collider.h"

namespace eva {

void Knight::Register(Registry& registry) {
  registry.Add<Knight>("Knight", "Steps between three lanes and forward on the arrow keys")
      .Field("moveDistance", &Knight::moveDistance)
      .Field("currentLane", &Knight::currentLane, FieldAccess::Hidden)
      .Field("currentColumn", &Knight::currentColumn, FieldAccess::Hidden)
      .Operation("Move", &Knight::Move);
}

void Knight::OnStart() {
  currentLane = 2;
  currentColumn = 1;
}

void Knight::OnFrame() {
  const Input& input = GetEngine().GetInput();
  if (input.GetKeyDown(Key::UpArrow)) Move(Direction::Up);
  if (input.GetKeyDown(Key::LeftArrow)) Move(Direction::Left);
  if (input.GetKeyDown(Key::RightArrow)) Move(Direction::Right);
}

void Knight::Move(Direction direction) {
  SceneObject& self = GetObject();
  Vec3 p = self.Position();
  switch (direction) {
    case Direction::Right:
      // With moveDistance 2 and a start at z 0, the first step right gives lane 3 at z 2; a second
      // would need lane 4, so count and position both stay.
      if (currentLane + 1 <= 3) {
        currentLane += 1;
        p.z += moveDistance;
      }
      break;
    case Direction::Left:
      if (currentLane - 1 >= 1) {
        currentLane -= 1;
        p.z -= moveDistance;
      }
      break;
    case Direction::Up:
      currentColumn += 1;
      p.x -= moveDistance;
      break;
  }
  self.SetPosition(p);
}

void Knight::OnCollisionEnter(const Collision& collision) {
  Log().Info("{} collision with {}", GetObject().Name(), collision.other->GetObject().Name());
}

void Knight::OnTriggerEnter(Collider& other) {
  Log().Info("{} triggered {}", GetObject().Name(), other.GetObject().Name());
}

}  // namespace eva
