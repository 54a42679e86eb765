#pragma once
// Physics tests run with the game's services, real Bullet among them (`physics` points at it).

#include "host/physics/CharacterController.h"
#include "host/physics/Colliders.h"
#include "host/physics/PhysicsService.h"
#include "host/physics/Rigidbody.h"
#include "support/HostTest.h"

namespace eva::test {

class PhysicsTest : public HostTest {
 protected:
  void SetUp() override { UseServices(); }
};

}  // namespace eva::test
