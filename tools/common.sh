# Shared by tools/play, tools/test and tools/bench: installs the Debian packages the build needs
# (when run as root) and configures and builds a CMake preset.
set -euo pipefail

EVA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Everything the build, the tests and the benchmarks link against, plus the runtime pieces a
# headless machine needs (Mesa's software renderer, OpenAL's wave writer), Khronos's hello_xr and
# OpenXR validation layer that test the OpenXR test runtime, sox for tools/make-sounds and python3
# for tools/make-textures.
EVA_PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libbullet-dev librecast-dev libglm-dev nlohmann-json3-dev libsimdjson-dev libsqlite3-dev
  libsdl2-dev libepoxy-dev libstb-dev libfreetype-dev zlib1g-dev libpng-dev
  libjpeg62-turbo-dev libimgui-dev libtinygltf-dev fonts-dejavu-core
  libgl1-mesa-dri libglx-mesa0 libegl-mesa0 libegl-dev libgbm-dev xvfb xauth
  libopenal-dev libsndfile1-dev libcli11-dev libfmt-dev libopenxr-dev libopenxr-loader1
  libopenxr-utils openxr-layer-corevalidation libxxf86vm-dev libx11-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang-14 libclang-rt-14-dev
  sox libsox-fmt-all bc python3
)

eva_missing_packages() {
  local missing=()
  for p in "${EVA_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

eva_install_packages() {
  local missing
  missing="$(eva_missing_packages)"
  [ -z "$missing" ] && return 0
  local line="apt-get install -y --no-install-recommends $missing"
  if [ "$(id -u)" -eq 0 ]; then
    echo "eva: installing missing packages: $missing" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q >&2
    # shellcheck disable=SC2086
    apt-get install -y -q --no-install-recommends $missing >&2
  else
    echo "eva: these Debian packages are missing: $missing" >&2
    echo "eva: install them as root, then run this again:" >&2
    echo "  sudo apt-get update && sudo $line" >&2
    exit 1
  fi
}

# eva_build PRESET [TARGET...]: configure (once) and build a preset from CMakePresets.json.
eva_build() {
  local preset="$1"
  shift
  cd "$EVA_ROOT"
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    cmake --preset "$preset" >&2
  fi
  if [ "$#" -gt 0 ]; then
    cmake --build --preset "$preset" --target "$@" >&2
  else
    cmake --build --preset "$preset" >&2
  fi
}
