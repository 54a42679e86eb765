#pragma once
// GLSL 3.30 core sources of the GL backend's programs.

#include <string>

namespace eva::gl {

// Compiles both stages and links them, in the current context. Returns the program, or 0 with
// `error` set (the compiler's or linker's log); nothing it made is left behind on failure.
unsigned LinkProgram(const char* vertexSource, const char* fragmentSource, std::string& error);

// Meshes: instanced (model matrix per instance), lit or unlit by uniform, fog, wave.
inline constexpr const char* kMeshVertex = R"(#version 330 core
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
layout(location = 3) in mat4 aModel;
uniform mat4 uViewProj;
uniform vec2 uTexOffset;
uniform vec2 uTexScale;
uniform int uWavy;
uniform float uTime;
uniform float uWaveDirection, uStaticSide, uWaveFrequency, uWaveForce, uWaveSpeed;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
void main() {
  vec3 p = aPos;
  if (uWavy == 1) {
    // How far from the static side the vertex is (0 on it, 1 on the opposite side).
    float w = 1.0;
    if (uStaticSide == 1.0) w = 1.0 - aUv.y;
    else if (uStaticSide == 2.0) w = 1.0 - aUv.x;
    else if (uStaticSide == 3.0) w = aUv.y;
    else if (uStaticSide == 4.0) w = aUv.x;
    if (uWaveDirection == 0.0)
      p.x += sin(uTime * uWaveSpeed + aUv.y * uWaveFrequency) * uWaveForce * w;
    else
      p.y += sin(uTime * uWaveSpeed + aUv.x * uWaveFrequency) * uWaveForce * w;
  }
  vec4 world = aModel * vec4(p, 1.0);
  vWorld = world.xyz;
  vNormal = mat3(transpose(inverse(aModel))) * aNormal;
  vUv = aUv * uTexScale + uTexOffset;
  gl_Position = uViewProj * world;
}
)";

// The share of a fragment's colour that fog keeps at distance d (uFogMode 0 linear between
// uFogRange's start and end, 1 exponential, 2 exponential squared).
#define EVA_GL_FOG_KEEP                                                                  \
  "float FogKeep(float d) {\n"                                                           \
  "  float f;\n"                                                                         \
  "  if (uFogMode == 0) f = (uFogRange.y - d) / max(uFogRange.y - uFogRange.x, 1e-4);\n" \
  "  else if (uFogMode == 1) f = exp(-uFogDensity * d);\n"                               \
  "  else { float k = uFogDensity * d; f = exp(-k * k); }\n"                             \
  "  return clamp(f, 0.0, 1.0);\n"                                                       \
  "}\n"

inline constexpr const char* kMeshFragment = R"(#version 330 core
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
uniform vec4 uColor;
uniform int uLit;
uniform int uTextured;
uniform sampler2D uMainTex;
uniform vec3 uCameraPos;
uniform vec3 uAmbient;
uniform int uHasDirectional;
uniform vec3 uDirDirection;
uniform vec3 uDirColor;
uniform int uLightCount;
uniform int uLightType[8];
uniform vec3 uLightPos[8];
uniform vec3 uLightDir[8];
uniform vec3 uLightColor[8];
uniform float uLightRange[8];
uniform float uLightCos[8];
uniform int uFog;
uniform vec4 uFogColor;
uniform float uFogDensity;
uniform int uFogMode;
uniform vec2 uFogRange;
out vec4 fragColor;
)" EVA_GL_FOG_KEEP R"(
void main() {
  vec4 base = uColor;
  if (uTextured == 1) base *= texture(uMainTex, vUv);
  vec3 rgb = base.rgb;
  if (uLit == 1) {
    vec3 n = normalize(vNormal);
    if (!gl_FrontFacing) n = -n;
    vec3 light = uAmbient;
    if (uHasDirectional == 1) light += uDirColor * max(dot(n, -uDirDirection), 0.0);
    for (int i = 0; i < uLightCount; ++i) {
      vec3 toLight = uLightPos[i] - vWorld;
      float d = length(toLight);
      vec3 l = toLight / max(d, 1e-4);
      float r = d / max(uLightRange[i], 1e-4);
      float atten = clamp(1.0 - r * r, 0.0, 1.0);
      atten *= atten;
      if (uLightType[i] == 0) {
        float c = dot(-l, uLightDir[i]);
        atten *= smoothstep(uLightCos[i], mix(uLightCos[i], 1.0, 0.2), c);
      }
      light += uLightColor[i] * max(dot(n, l), 0.0) * atten;
    }
    rgb *= light;
  }
  if (uFog == 1) rgb = mix(uFogColor.rgb, rgb, FogKeep(length(vWorld - uCameraPos)));
  fragColor = vec4(rgb, base.a);
}
)";

// Lines, debug lines and immediate-mode overlays: positions already in clip space or in world
// space (uMatrix maps them), one colour per vertex times the material colour.
inline constexpr const char* kFlatVertex = R"(#version 330 core
layout(location = 0) in vec4 aPos;
layout(location = 1) in vec4 aColor;
uniform mat4 uMatrix;
out vec4 vColor;
out vec3 vWorld;
void main() {
  vColor = aColor;
  vWorld = aPos.xyz;
  gl_Position = uMatrix * aPos;
}
)";

inline constexpr const char* kFlatFragment = R"(#version 330 core
in vec4 vColor;
in vec3 vWorld;
uniform vec4 uColor;
uniform int uFog;
uniform vec4 uFogColor;
uniform float uFogDensity;
uniform int uFogMode;
uniform vec2 uFogRange;
uniform vec3 uCameraPos;
out vec4 fragColor;
)" EVA_GL_FOG_KEEP R"(
void main() {
  vec4 c = vColor * uColor;
  if (uFog == 1) c.rgb = mix(uFogColor.rgb, c.rgb, FogKeep(length(vWorld - uCameraPos)));
  fragColor = c;
}
)";

// Text: pixel positions from the top-left, coverage from a one-channel atlas.
inline constexpr const char* kTextVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aUv;
uniform vec2 uScreen;
out vec2 vUv;
void main() {
  vUv = aUv;
  gl_Position = vec4(aPos.x / uScreen.x * 2.0 - 1.0, 1.0 - aPos.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

// Coverage scales alpha alone: a colour with alpha 0.8 at a glyph edge of coverage 0.5 comes out
// at 0.4 with its rgb unchanged, so smooth edges depend on alpha blending being on.
inline constexpr const char* kTextFragment = R"(#version 330 core
in vec2 vUv;
uniform sampler2D uAtlas;
uniform vec4 uColor;
out vec4 fragColor;
void main() {
  fragColor = vec4(uColor.rgb, uColor.a * texture(uAtlas, vUv).r);
}
)";

}  // namespace eva::gl
