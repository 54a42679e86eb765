/*
 * Types a text by repeatedly writing a longer prefix of t2 to the element. OnEnable prepares the
 * typing routine and schedules Delay, which starts it, and CursorInterruption, which redraws the
 * prefix with or without the underscore. Typing and blinking share t1 and _cursor. Escape and
 * disabling stop a running routine by raising m_generation, which the routine compares with its
 * own number after each wait.
 */
#include "effects/TextTypewriterEffect.h"

#include "host/core/Engine.h"
#include "host/core/Input.h"
#include "host/core/Registry.h"

namespace eva::TextTypewriterEffect {

namespace {

// The length of the UTF-8 sequence starting at s[i], or 1 for a byte that does not start a
// valid one.
std::size_t SequenceLength(std::string_view s, std::size_t i) {
  // Where char is signed, bytes from 0x80 up would be negative and pass the test for plain ASCII.
  const auto b = static_cast<unsigned char>(s[i]);
  // The leading bits give the length: 0xC3 is 11000011, its top three bits are 110, so two bytes
  // belong together. The result is at least 1, which keeps the loops over the text moving.
  const std::size_t len = b < 0x80           ? 1
                          : (b >> 5) == 0x6  ? 2
                          : (b >> 4) == 0xE  ? 3
                          : (b >> 3) == 0x1E ? 4
                                             : 1;
  if (i + len > s.size()) return 1;
  for (std::size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return len;
}

}  // namespace

// For an "a" followed by a two-byte character, count 1 gives offset 1 and count 2 gives offset 3.
// A count of 0 or less gives 0.
std::size_t Utf8Offset(std::string_view s, int count) {
  std::size_t i = 0;
  for (int c = 0; c < count && i < s.size(); ++c) i += SequenceLength(s, i);
  return i;
}

int Utf8Length(std::string_view s) {
  int count = 0;
  for (std::size_t i = 0; i < s.size(); i += SequenceLength(s, i)) ++count;
  return count;
}

void TextTypewriterEffect::OnEnable() {
  SetText();
  // A re-enabled cycle starts from an empty element, as the first one does.
  if (ok) Show({});
  Invoke("Delay", StartDelay);
  if (Cursor) {
    if (CursorInterval > 0.0f)
      InvokeRepeating("CursorInterruption", 0.0, CursorInterval);
    else
      Invoke("CursorInterruption", 0.0);  // shown once, and kept: no blinking
  }
}

void TextTypewriterEffect::OnStart() {
  text = FindComponent<Text>();
  if (!text) {
    Log().Warning("TextTypewriterEffect on \"{}\": This object does not contain text component!",
                  GetObject().Path());
    return;
  }
  // The text must be saved before Show empties the element, and for the same reason OnEnable
  // leaves the element alone until ok is set.
  t2 = text->text;
  if (t2.empty()) {
    Log().Warning("TextTypewriterEffect on \"{}\": Text doesn't contain any characters!",
                  GetObject().Path());
    return;
  }
  Show({});
  // Speed 600 gives 60 / 600 = 0.1 s per character; 0 stands for no waiting at all.
  interval = Speed > 0 ? 60.0f / static_cast<float>(Speed) : 0.0f;
  ok = true;
}

void TextTypewriterEffect::SetText() {
  // The number must rise before the new routine is made, or that routine would carry an outdated
  // one and stop after its first wait.
  StopTyping();
  m_typing = Typing(m_generation);
}

void TextTypewriterEffect::Delay() {
  if (m_typing.Valid()) StartRoutine(std::move(m_typing));
}

void TextTypewriterEffect::Show(const std::string& s) {
  if (Text* t = text.TryGet()) t->text = s;
}

Routine TextTypewriterEffect::Typing(std::uint32_t generation) {
  const int length = Utf8Length(t2);
  // n is the index of the last character shown, so n + 1 characters are cut from t2: for "abc" it
  // runs 0, 1, 2 and shows "a", "ab", "abc".
  while (n < length - 1) {
    // At no speed the whole text comes at once.
    n = interval > 0.0f ? n + 1 : length - 1;
    t1 = t2.substr(0, Utf8Offset(t2, n + 1));
    Show(t1);
    if (_cursor && Cursor) Show(t1 + "_");
    if (interval <= 0.0f) break;
    co_await WaitSeconds{interval};
    if (generation != m_generation) co_return;
  }
  if (Cursor) Show(t1 + "_");
}

void TextTypewriterEffect::CursorInterruption() {
  Show(_cursor ? t1 + "_" : t1);
  // Not blinking: the cursor stays shown.
  if (CursorInterval > 0.0f) _cursor = !_cursor;
}

void TextTypewriterEffect::OnFrame() {
  if (!(ESC && ok && GetEngine().GetInput().GetKeyDown(Key::Escape))) return;
  StopTyping();
  m_typing = Routine{};
  // Only the pending start of typing is cancelled by name; a repeating cursor call stays scheduled
  // and blinks on behind the full text.
  CancelInvoke("Delay");
  t1 = t2;
  n = Utf8Length(t2) - 1;
  Show(t2);
}

void TextTypewriterEffect::OnDisable() {
  StopTyping();
  m_typing = Routine{};
  CancelInvoke();
  t1.clear();
  // Typing continues from n, so without this reset a re-enabled cycle would not begin at the first
  // character.
  n = -1;
  // The element shows its whole text while the effect is off (not a frozen part and a cursor).
  if (ok) Show(t2);
}

void TextTypewriterEffect::Register(Registry& r) {
  using C = TextTypewriterEffect;
  // The two operation names match the strings passed to Invoke, InvokeRepeating and CancelInvoke;
  // rename them together.
  r.Add<C>("TextTypewriterEffect",
           "Types the text element's text one character at a time, with a blinking cursor")
      .Field("StartDelay", &C::StartDelay)
      .Field("Speed", &C::Speed)
      .Field("ESC", &C::ESC)
      .Field("interval", &C::interval, FieldAccess::Hidden)
      .Field("t1", &C::t1, FieldAccess::Hidden)
      .Field("t2", &C::t2, FieldAccess::Hidden)
      .Field("text", &C::text, FieldAccess::Hidden)
      .Field("n", &C::n, FieldAccess::Hidden)
      .Field("Cursor", &C::Cursor)
      .Field("_cursor", &C::_cursor, FieldAccess::Hidden)
      .Field("CursorInterval", &C::CursorInterval)
      .Field("ok", &C::ok, FieldAccess::Hidden)
      .Operation("Delay", &C::Delay)
      .Operation("CursorInterruption", &C::CursorInterruption);
}

}  // namespace eva::TextTypewriterEffect
