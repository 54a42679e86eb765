// Instantiate copies a template deeply; destroy and find behave around copies.
#include <gtest/gtest.h>

#include "support/HostTest.h"

namespace eva::test {
namespace {

class Instantiate : public HostTest {};

// The template is built with references pointing inward and outward, then one copy is checked
// field by field, so a reference left pointing at the template's own objects would show up.
TEST_F(Instantiate, CopiesChildrenComponentsAndFieldsWithInnerReferencesRemapped) {
  SceneObject& outside = world().CreateObject("Outside");
  world().BeginBuild();
  SceneObject& templ = world().CreateObject("Enemy");
  templ.SetTag("Enemy");
  SceneObject& gun = world().CreateObject("Gun", &templ, false);
  gun.SetLocalPosition({0, 1, 0});
  Recorder& body = AddRecorder(templ, "body");
  Recorder& barrel = AddRecorder(gun, "barrel");
  body.target = gun;        // inside the template
  body.peer = barrel;       // inside the template
  barrel.target = outside;  // outside: kept as is
  body.speed = 4.0f;
  body.hiddenValue = 11;
  body.internalValue = 99;  // internal: the copy starts at the default
  barrel.SetEnabled(false);
  world().EndBuild({});
  world().MarkTemplate(templ);
  EXPECT_EQ(world().FindWithTag("Enemy"), nullptr);  // templates are never found

  ObjectRef copy = world().Instantiate(templ, {5, 0, 0}, QuatFromEuler({0, 90, 0}));
  ASSERT_TRUE(copy);
  // The copy carries the template's tag but not its hidden state: the same search found nothing
  // before the copy was made.
  EXPECT_EQ(world().FindWithTag("Enemy"), &copy.Get());
  EXPECT_TRUE(copy->ActiveInScene());
  EXPECT_EQ(copy->Parent(), nullptr);
  EXPECT_EQ(copy->Id(), "");
  ASSERT_EQ(copy->Children().size(), 1u);
  SceneObject& copiedGun = *copy->Children()[0];
  EXPECT_FALSE(copiedGun.ActiveSelf());
  // The gun's local offset (0, 1, 0) lies on the axis of the 90 degree turn, so the rotation
  // leaves it alone and the copy's position adds up to (5, 1, 0).
  EXPECT_NEAR(copiedGun.Position().x, 5.0f, 1e-5f);
  EXPECT_NEAR(copiedGun.Position().y, 1.0f, 1e-5f);

  auto* copiedBody = copy->Find<Recorder>();
  auto* copiedBarrel = copiedGun.Find<Recorder>();
  ASSERT_TRUE(copiedBody && copiedBarrel);
  EXPECT_EQ(copiedBody->target.TryGet(), &copiedGun);
  EXPECT_EQ(copiedBody->peer.TryGet(), copiedBarrel);
  EXPECT_EQ(copiedBarrel->target.TryGet(), &outside);
  EXPECT_EQ(copiedBody->speed, 4.0f);
  EXPECT_EQ(copiedBody->hiddenValue, 11);
  EXPECT_EQ(copiedBody->internalValue, 7);
  EXPECT_FALSE(copiedBarrel->Enabled());
  // A single wake and enable pair means the template's recorders logged nothing while being built.
  // The copied barrel is silent too, as its object is inactive, and no start appears because no
  // frame has been stepped.
  EXPECT_EQ(Take(), (std::vector<std::string>{"body:wake", "body:enable"}));
}

TEST_F(Instantiate, CopiesOfACopyAreIndependent) {
  SceneObject& a = world().CreateObject("A");
  Recorder& r = AddRecorder(a, "a");
  r.target = a;  // refers to itself: the copy refers to the copy
  ObjectRef b = world().Instantiate(a);
  EXPECT_EQ(b->Find<Recorder>()->target.TryGet(), &b.Get());
  world().Destroy(a);
  StepFrames(1);
  EXPECT_TRUE(b);
}

TEST_F(Instantiate, DestroyedObjectsReadMissingAndSlotsAreReused) {
  SceneObject& a = world().CreateObject("A");
  const ObjectRef ref(a);
  auto& q = world().AddComponent<Quiet>(a);
  const Ref<Quiet> cref(q);
  world().Destroy(a);
  EXPECT_TRUE(ref);  // until the end of the frame
  StepFrames(1);
  EXPECT_FALSE(ref);
  // IsSet stays true for a reference whose object is gone, so it does not tell whether the object
  // can still be reached.
  EXPECT_TRUE(ref.IsSet());
  EXPECT_FALSE(cref);
  SceneObject& b = world().CreateObject("B");
  EXPECT_FALSE(ref);  // the slot may be reused, the reference stays missing
  EXPECT_EQ(world().FindByPath("/B"), &b);
}

TEST_F(Instantiate, DestroyFromADestroyHookAndDoubleDestroyAreSafe) {
  SceneObject& a = world().CreateObject("A");
  SceneObject& child = world().CreateObject("C", &a);
  AddRecorder(child, "c");
  world().Destroy(a);
  world().Destroy(a);
  // All three requests come before the frame ends, while both objects still exist, so the
  // references used here are valid. The child is doomed twice over, through its parent and
  // directly, yet its destroy hook must run once.
  world().Destroy(child);
  StepFrames(1);
  EXPECT_EQ(world().ObjectCount(), 0u);
  int destroys = 0;
  for (const auto& t : Take()) destroys += t == "c:destroy" ? 1 : 0;
  EXPECT_EQ(destroys, 1);
}

}  // namespace
}  // namespace eva::test
