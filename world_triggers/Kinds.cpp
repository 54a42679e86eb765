/*
 * Fills the registry with component kinds, mostly from tables: each row passes a kind name and its
 * constants as template arguments and so yields its own C++ type. RegisterWorldTriggersKinds runs
 * one helper per family, and the registry is all they share; rotation and the destroyers bring
 * their own registration functions. The constants decide what a kind does, not its name, so read
 * the columns before changing a row.
 */
#include "world_triggers/Kinds.h"

#include "host/core/Registry.h"
#include "host/motion/Animator.h"
#include "host/motion/ConstantMotion.h"
#include "world_triggers/ActivationSwitch.h"
#include "world_triggers/ComponentSwitch.h"
#include "world_triggers/Destroyers.h"
#include "world_triggers/Rotation.h"
#include "world_triggers/SoundTrigger.h"
#include "world_triggers/TimedActivator.h"

namespace eva {

namespace {

// Tags match as whole strings and by case, so "bullet" does not match "Bullet". Kinds for the same
// tag differ only in their actions: ActiveOnTagPlayer has On at enter alone, ActiveOnTag adds Off
// at exit, and ActiveOnTagPlayerStay adds On during stay as well.
void RegisterActivationSwitches(Registry& r) {
  using enum SwitchAction;
  // clang-format off
  //                             kind                           tag           enter stay  exit
  AddActivationSwitch<SwitchKind<"ActiveOnTag",                 "Player",     On,   None, Off>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagbullet",           "bullet",     On,   None, None>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagCristalOn",        "Cristal",    On,   On,   Off>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagLaser",            "Laser",      On,   None, None>>(r);
  // Mirror image of ActiveOnTagLaserOn in the next row: each of the three actions is reversed.
  AddActivationSwitch<SwitchKind<"ActiveOnTagLaserOff",         "Laser",      Off,  Off,  On>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagLaserOn",          "Laser",      On,   On,   Off>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagMuerte",           "Muerte",     On,   None, None>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagPared",            "Pared",      On,   None, None>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagPlayer",           "Player",     On,   None, None>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagPlayerStay",       "Player",     On,   On,   Off>>(r);
  AddActivationSwitch<SwitchKind<"ActiveOnTagTree",             "Tree",       On,   None, None>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagbullet",         "bullet",     Off,  None, None>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagLaser",          "Laser",      Off,  None, None>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagMuerte",         "Muerte",     Off,  None, None>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagPared",          "Pared",      Off,  None, None>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagPlayer",         "Player",     Off,  None, None>>(r);
  // The only row without an enter action; its stay and exit actions equal those of
  // ActiveOnTagPlayerStay.
  AddActivationSwitch<SwitchKind<"DeactiveOnTagPlayerExit",     "Player",     None, On,   Off>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagPlayerheadStay", "Playerhead", Off,  Off,  On>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagPlayerStay",     "Player",     Off,  Off,  On>>(r);
  AddActivationSwitch<SwitchKind<"DeactiveOnTagTree",           "Tree",       Off,  None, None>>(r);
  // kAnyTag picks the TagFilter constructor that sets `any`, so matching succeeds without
  // comparing tags.
  AddActivationSwitch<SwitchKind<"GazeActive",                  kAnyTag,      On,   None, Off>>(r);
  // clang-format on
}

// Each row also names the component type it switches, as a C++ type, so that type's header has to
// be included above.
void RegisterComponentSwitches(Registry& r) {
  using enum SwitchAction;
  // clang-format off
  //                                      kind        tag        switched        enter stay exit
  AddComponentSwitch<ComponentSwitchKind<"WaterLV6", "Water",   Animator,       On,   None, None>>(r);
  // Acts on all three events, while GirarOn and GirarOff act on enter only and have no exit action
  // to undo it.
  AddComponentSwitch<ComponentSwitchKind<"GirarObj", "Girar",   ConstantMotion, On,   On,   Off>>(r);
  AddComponentSwitch<ComponentSwitchKind<"GirarOn",  "GirarOn", ConstantMotion, On,   None, None>>(r);
  AddComponentSwitch<ComponentSwitchKind<"GirarOff", "GirarOff", ConstantMotion, Off, None, None>>(r);
  // clang-format on
}

// The start mode cannot be told from the name: DeactivatorObject1sec counts down once,
// DeactivatorObject5sec starts a countdown in every frame.
void RegisterTimedActivators(Registry& r) {
  using enum Countdown;
  // clang-format off
  //                            kind                         started     seconds activates
  AddTimedActivator<TimedKind<"ActivatorObject",           Once,       2,     true>>(r);
  AddTimedActivator<TimedKind<"ActivatorObject1SEC",       EveryFrame, 1,     true>>(r);
  AddTimedActivator<TimedKind<"ActivatorObject5sec",       EveryFrame, 5,     true>>(r);
  // Long delays pile up waiting routines: at 60 frames a second, about 7 * 60 = 420 are pending
  // per live component.
  AddTimedActivator<TimedKind<"ActivatorObject7sec",       EveryFrame, 7,     true>>(r);
  AddTimedActivator<TimedKind<"DcObject1secLOOP",          EveryFrame, 1,     false>>(r);
  AddTimedActivator<TimedKind<"DeactivatorObject",         Once,       2,     false>>(r);
  AddTimedActivator<TimedKind<"DeactivatorObject1sec",     Once,       1,     false>>(r);
  AddTimedActivator<TimedKind<"DeactivatorObject2secLoop", EveryFrame, 2,     false>>(r);
  AddTimedActivator<TimedKind<"DeactivatorObject5sec",     EveryFrame, 5,     false>>(r);
  AddTimedActivator<TimedKind<"DeactivatorObject7sec",     Once,       7,     false>>(r);
  AddTimedActivator<TimedKind<"DeactivatorObject8sec",     Once,       8,     false>>(r);
  // clang-format on
}

void RegisterSoundTriggers(Registry& r) {
  using enum SoundAction;
  // clang-format off
  //                        kind                    tag       action
  AddSoundTrigger<SoundKind<"TriggerSound",         kAnyTag,  PlayOnce>>(r);
  // This kind plays the clip already on the AudioSource; its `Sound` field is registered too but
  // not read.
  AddSoundTrigger<SoundKind<"TriggerSoundLoop",     kAnyTag,  LoopOwnClip>>(r);
  // Destroy, registered below, reacts to the same tag, so one entering object can both set off the
  // sound and be removed.
  AddSoundTrigger<SoundKind<"TriggerSoundtag",      "ruido",  PlayOnce>>(r);
  AddSoundTrigger<SoundKind<"TriggerSoundtagPlayer", "Player", PlayOnce>>(r);
  AddSoundTrigger<SoundKind<"TriggerSoundtagSuena", "suena",  PlayOnce>>(r);
  // clang-format on
  r.Add<Destroy>("Destroy", "Destroys a collider's object tagged \"ruido\" when it enters");
}

}  // namespace

// A new row in a table above needs no change here; a new family needs its own call.
void RegisterWorldTriggersKinds(Registry& registry) {
  RegisterActivationSwitches(registry);
  RegisterComponentSwitches(registry);
  rotation::Register(registry);
  RegisterTimedActivators(registry);
  RegisterDestroyers(registry);
  RegisterSoundTriggers(registry);
}

}  // namespace eva
