// Building the GL backend's programs in a real (offscreen) context: a stage that does not compile
// leaves no shader object behind.
#include <epoxy/gl.h>

#include "host/render/GlShaders.h"
#include "host/render/RenderService.h"
#include "support/HostTest.h"

namespace eva::test {
namespace {

// Shader objects alive in the current context, by name (names are small integers).
int LiveShaders() {
  int n = 0;
  for (GLuint name = 1; name < 4096; ++name) n += glIsShader(name) == GL_TRUE ? 1 : 0;
  return n;
}

TEST(GlProgram, AStageThatFailsToCompileLeavesNoShaderBehind) {
  HostContext game;
  GameOptions o;
  o.render = "offscreen";
  o.width = 16;
  o.height = 16;
  game.UseServices(o);
  if (game.engine.FindService<RenderService>()->Backend().Name() != "gl")
    GTEST_SKIP() << "no offscreen OpenGL here";
  constexpr const char* kBroken = "#version 330 core\nthis is not GLSL\n";
  const int before = LiveShaders();
  for (const auto& [vs, fs] : {std::pair{gl::kFlatVertex, kBroken}, std::pair{kBroken, kBroken},
                               std::pair{kBroken, gl::kFlatFragment}}) {
    std::string error;
    EXPECT_EQ(gl::LinkProgram(vs, fs, error), 0u);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(LiveShaders(), before);
  }
  std::string error;
  const unsigned program = gl::LinkProgram(gl::kFlatVertex, gl::kFlatFragment, error);
  EXPECT_NE(program, 0u) << error;
  glDeleteProgram(program);
  EXPECT_EQ(LiveShaders(), before);  // they lived on attached to the program only
}

}  // namespace
}  // namespace eva::test
