// The typewriter frame by frame: the delay, one character per interval, the cursor's blink,
// Escape, disabling, multi-byte text and the failures.
#include <set>

#include <fmt/core.h>

#include "effects/TextTypewriterEffect.h"
#include "host/render/Camera.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

using Typewriter = TextTypewriterEffect::TextTypewriterEffect;

struct Title : HostContext {
  explicit Title(std::string_view text, std::string_view fields = "") {
    Load(fmt::format(R"({{"objects": [{{"name": "Title", "id": "title", "components": [
      {{"kind": "Text", "fields": {{"text": "{}"}}}},
      {{"kind": "TextTypewriterEffect", "fields": {{{}}}}}]}}]}})",
                     text, fields));
  }
  std::string Shown() { return Get<Text>("title").text; }
  Typewriter& fx() { return Get<Typewriter>("title"); }
  // What the element shows at each game-clock time, sampled frame by frame until `seconds`.
  std::vector<std::pair<double, std::string>> Changes(double seconds) {
    std::vector<std::pair<double, std::string>> out;
    while (engine.GetTime().Clock() < seconds) {
      StepFrames(1);
      if (out.empty() || out.back().second != Shown())
        out.emplace_back(engine.GetTime().Clock(), Shown());
    }
    return out;
  }
};

// Defaults, 12 characters: the blinking cursor alone for 2 s, then a character every 0.1 s; the
// last at 3.1 s; the cursor blinks every 0.5 s throughout.
TEST(Typewriter, DefaultsTypeTwelveCharactersAfterTwoSeconds) {
  Title t("Hello world!");
  t.StepFrames(1);
  EXPECT_EQ(t.Shown(), "_");  // the first blink, in the first frame's routines phase
  const auto changes = t.Changes(4.2);
  std::vector<double> typed;  // when each character count first shows
  std::size_t last = 0;
  for (const auto& [time, shown] : changes) {
    std::string plain = shown;
    if (!plain.empty() && plain.back() == '_') plain.pop_back();
    if (plain.size() > last) {
      typed.push_back(time);
      last = plain.size();
    }
    if (time < 2.0 - 1e-9) {
      EXPECT_TRUE(shown == "_" || shown.empty()) << time << " " << shown;
    }
  }
  ASSERT_EQ(typed.size(), 12u);
  // Each wait ends in the first frame at or past its end: at 72 fps 0.1 s takes 8 frames, so the
  // characters come 8 frames apart from the one at 2 s.
  for (std::size_t i = 0; i < typed.size(); ++i)
    EXPECT_NEAR(typed[i], 2.0 + 8.0 / 72 * static_cast<double>(i), 1e-6) << i;
  // At 64 fps, where the clock and a 0.125 s interval (480 a minute) are exact, the twelfth
  // character shows at 2 + 11 x 0.125 s.
  Title exact("Hello world!", R"("Speed": 480)");
  exact.StepFrames(1, 64.0);
  while (exact.Shown() != "Hello world!" && exact.Shown() != "Hello world!_")
    exact.StepFrames(1, 64.0);
  EXPECT_EQ(exact.engine.GetTime().Clock(), 3.375);
  EXPECT_EQ(t.fx().t1, "Hello world!");
  // After typing the cursor blinks on: whole text with and without "_".
  std::set<std::string> after;
  for (const auto& [time, shown] : changes) {
    if (time > 3.2) after.insert(shown);
  }
  EXPECT_EQ(after, (std::set<std::string>{"Hello world!", "Hello world!_"}));
}

TEST(Typewriter, SpeedSixtyIsOneCharacterPerSecondAndZeroShowsAllAtOnce) {
  Title slow("abc", R"("Speed": 60, "StartDelay": 0.5, "Cursor": false)");
  slow.RunUntil(1.6);
  EXPECT_EQ(slow.Shown(), "ab");
  Title instant("abc", R"("Speed": 0, "StartDelay": 0.5, "Cursor": false)");
  instant.RunUntil(0.6);
  EXPECT_EQ(instant.Shown(), "abc");
  EXPECT_EQ(instant.fx().n, 2);
}

TEST(Typewriter, NoCursorNeverShowsAnUnderscore) {
  Title t("abc", R"("Cursor": false)");
  for (const auto& [time, shown] : t.Changes(4.0))
    EXPECT_EQ(shown.find('_'), std::string::npos) << time;
  EXPECT_EQ(t.Shown(), "abc");
}

// Escape before the first character and in the middle: the whole text at once, no more typing.
TEST(Typewriter, EscapeShowsTheWholeText) {
  for (double at : {1.0, 2.35}) {
    Title t("Hello world!", R"("Cursor": false)");
    t.RunUntil(at);
    t.Tap(Key::Escape);
    t.StepFrames(1);
    EXPECT_EQ(t.Shown(), "Hello world!") << at;
    t.RunUntil(5.0);
    EXPECT_EQ(t.Shown(), "Hello world!") << at;
    EXPECT_FALSE(t.fx().IsInvoking("Delay"));
  }
  Title off("abc", R"("ESC": false, "Cursor": false)");
  off.RunUntil(1.0);
  off.Tap(Key::Escape);
  off.StepFrames(1);
  EXPECT_EQ(off.Shown(), "");
}

// Disabled during typing the element shows its whole text; re-enabled, it types again from the
// first character after another StartDelay.
TEST(Typewriter, DisableAndEnableDuringTyping) {
  Title t("Hello world!", R"("Cursor": false)");
  t.RunUntil(2.45);
  t.fx().SetEnabled(false);
  EXPECT_EQ(t.Shown(), "Hello world!");
  t.StepFrames(30);
  EXPECT_EQ(t.Shown(), "Hello world!");
  const double enabledAt = t.engine.GetTime().Clock();
  t.fx().SetEnabled(true);
  EXPECT_EQ(t.Shown(), "");
  t.RunUntil(enabledAt + 1.9);
  EXPECT_EQ(t.Shown(), "");
  t.RunUntil(enabledAt + 2.05);
  EXPECT_EQ(t.Shown(), "H");
  t.RunUntil(enabledAt + 3.6);
  EXPECT_EQ(t.Shown(), "Hello world!");
}

// Multi-byte characters type one character, never a byte, at a time.
TEST(Typewriter, MultiByteTextTypesWholeCharacters) {
  Title t("Ñandú — 水の国 🌊", R"("StartDelay": 0, "Cursor": false)");
  std::vector<std::string> seen;
  for (const auto& [time, shown] : t.Changes(2.0)) seen.push_back(shown);
  const std::vector<std::string> expected = {"Ñ",
                                             "Ña",
                                             "Ñan",
                                             "Ñand",
                                             "Ñandú",
                                             "Ñandú ",
                                             "Ñandú —",
                                             "Ñandú — ",
                                             "Ñandú — 水",
                                             "Ñandú — 水の",
                                             "Ñandú — 水の国",
                                             "Ñandú — 水の国 ",
                                             "Ñandú — 水の国 🌊"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(TextTypewriterEffect::Utf8Length("a\xff"
                                             "b"),
            3);                                                // a stray byte is one character
  EXPECT_EQ(TextTypewriterEffect::Utf8Length("\xe6\xb0"), 2);  // a cut-off sequence: its bytes
}

TEST(Typewriter, EmptyTextAndNoTextElement) {
  Title empty("");
  empty.RunUntil(3.0);
  EXPECT_EQ(
      empty.engine.Log().CountContaining(LogLevel::Warning, "Text doesn't contain any characters!"),
      1u);
  EXPECT_TRUE(empty.Shown() == "_" || empty.Shown().empty());
  std::set<std::string> blink;
  for (const auto& [time, shown] : empty.Changes(4.5)) blink.insert(shown);
  EXPECT_EQ(blink, (std::set<std::string>{"", "_"}));
  empty.Tap(Key::Escape);  // not honoured: start-up failed
  empty.StepFrames(1);
  EXPECT_FALSE(empty.fx().ok);

  HostContext bare;
  bare.Load(R"({"objects": [{"name": "Bare", "components": [{"kind": "TextTypewriterEffect"}]}]})");
  bare.RunUntil(4.0);
  EXPECT_EQ(bare.engine.Log().CountContaining(LogLevel::Warning,
                                              "This object does not contain text component!"),
            1u);
  EXPECT_EQ(bare.Errors(), 0u) << bare.LogText();
}

TEST(Typewriter, TimeScaleZeroHoldsTypingAndBlinking) {
  Title t("Hello", R"("StartDelay": 0.1)");
  t.RunUntil(0.3);
  const std::string held = t.Shown();
  t.engine.SetTimeScale(0.0f);
  t.Simulate(3.0);
  EXPECT_EQ(t.Shown(), held);
}

}  // namespace
}  // namespace eva::test
