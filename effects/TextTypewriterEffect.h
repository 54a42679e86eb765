#pragma once
// TextTypewriterEffect: types out the text of the Text element on its object one character at a
// time after a start delay, with an optional blinking underscore cursor; Escape shows the whole
// text at once. The text is whatever the element holds at start-up; the component empties the
// element and rebuilds it character by character.
//
// A character is a UTF-8 code point: text of multi-byte characters types one character, never a
// part of one, per step (a byte that is not valid UTF-8 counts as one character of its own).
// `n` and the length compared with it count characters.
//
// Each enabling starts a cycle: the cursor blinks at once (every CursorInterval s; steadily shown
// when that is 0 or less), typing begins StartDelay s later at Speed characters per minute (0 or
// less: the whole text at once). Disabling ends the cycle and leaves the element showing the
// whole text, without cursor; re-enabling types it again from the first character. All waits are
// in scaled time.
//
// Failures: no Text element: "This object does not contain text component!" and nothing is typed
// or shown. Empty text: "Text doesn't contain any characters!"; with Cursor only the blinking
// underscore shows. Escape is honoured only after a successful start-up (`ok`).

#include <cstdint>
#include <string>
#include <string_view>

#include "host/core/Component.h"
#include "host/core/Ref.h"
#include "host/render/Camera.h"

namespace eva {

class Registry;

namespace TextTypewriterEffect {

// Byte offset in `s` where its character `count` begins (s.size() past the last).
std::size_t Utf8Offset(std::string_view s, int count);
// The number of characters of `s`.
int Utf8Length(std::string_view s);

class TextTypewriterEffect : public Component {
 public:
  static constexpr std::string_view kTypeName = "TextTypewriterEffect";

  float StartDelay = 2.0f;
  int Speed = 600;
  bool ESC = true;
  float interval = 0.1f;  // hidden: seconds per character
  std::string t1;         // hidden: the part typed so far
  std::string t2;         // hidden: the whole text
  Ref<Text> text;         // hidden: the element on the own object
  int n = -1;             // hidden: the last character typed (in characters)
  bool Cursor = true;
  bool _cursor = true;  // hidden: the next blink shows the cursor
  float CursorInterval = 0.5f;
  bool ok = false;  // hidden: start-up found a non-empty text

  void OnEnable() override;
  void OnStart() override;
  void OnFrame() override;
  void OnDisable() override;

  // Starts the typing routine made at enabling (a delayed call, after StartDelay).
  void Delay();
  // One blink of the cursor (a repeating call).
  void CursorInterruption();

  static void Register(Registry& r);

 private:
  void SetText();
  void StopTyping() { ++m_generation; }
  void Show(const std::string& s);
  Routine Typing(std::uint32_t generation);
  Routine m_typing;
  std::uint32_t m_generation = 0;  // a routine made for an older one stops at its next step
};

}  // namespace TextTypewriterEffect
}  // namespace eva
