#!/usr/bin/env bash
# run-under-xvfb.sh PROGRAM [ARGS...]: runs a test program of the OpenXR headset backend on an
# Xvfb display (the validation layer knows the GLX binding only); skips (77) only when the Khronos
# validation layer or Xvfb is not installed.
set -u
layer_dir=/usr/share/openxr/1/api_layers/explicit.d
missing=()
ls "$layer_dir"/XrApiLayer_core_validation*.json >/dev/null 2>&1 ||
  missing+=(openxr-layer-corevalidation)
command -v xvfb-run >/dev/null || missing+=(xvfb)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "SKIPPED: the OpenXR headset tests need the Debian packages ${missing[*]}" \
       "(tools/test installs them when run as root)"
  exit 77
fi
exec timeout 280 xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
