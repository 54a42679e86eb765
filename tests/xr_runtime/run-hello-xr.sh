#!/usr/bin/env bash
# run-hello-xr.sh MANIFEST SCRIPT WORKDIR VIDMODE_SHIM [LINE...]: runs Khronos's hello_xr (OpenGL, under Xvfb) against the
# test runtime with the core validation layer, until the script ends the session. Fails when
# hello_xr fails, when the layer writes anything, or when the session did not reach its end with
# frames submitted, or when a LINE is missing from the runtime's record; skips (77) only when the Khronos packages are not installed.
set -u
manifest="$1" script="$2" work="$3" shim="$4"
shift 4
layer_dir=/usr/share/openxr/1/api_layers/explicit.d
missing=()
command -v hello_xr >/dev/null || missing+=(libopenxr-utils)
ls "$layer_dir"/XrApiLayer_core_validation*.json >/dev/null 2>&1 ||
  missing+=(openxr-layer-corevalidation)
command -v xvfb-run >/dev/null || missing+=(xvfb)
if [ "${#missing[@]}" -gt 0 ]; then
  echo "SKIPPED: hello_xr against the test runtime needs the Debian packages ${missing[*]}" \
       "(tools/test installs them when run as root)"
  exit 77
fi

rm -rf "$work"
mkdir -p "$work"
export XR_RUNTIME_JSON="$manifest"
export XR_TEST_RUNTIME_SCRIPT="$script"
export XR_TEST_RUNTIME_RECORD="$work/record.txt"
export XR_ENABLE_API_LAYERS=XR_APILAYER_LUNARG_core_validation
export XR_CORE_VALIDATION_EXPORT_TYPE=text
export XR_CORE_VALIDATION_FILE_NAME="$work/validation.txt"
unset XR_TEST_RUNTIME_EXTENSIONS

# hello_xr stops when its standard input ends: keep it open (a FIFO held by a sleeping writer)
# until the session's end makes it quit.
mkfifo "$work/stdin"
sleep 600 >"$work/stdin" &
keeper=$!
cd "$work"
LD_PRELOAD="$shim" timeout 240 xvfb-run -a -s "-screen 0 640x480x24" hello_xr -g OpenGL -v \
  <"$work/stdin" >"$work/hello_xr.log" 2>&1
rc=$?
kill "$keeper" 2>/dev/null
wait "$keeper" 2>/dev/null

fail() {
  echo "FAILED: $*"
  echo "--- hello_xr output (last 40 lines)"; tail -n 40 "$work/hello_xr.log"
  [ -s "$work/validation.txt" ] && { echo "--- validation layer"; head -n 60 "$work/validation.txt"; }
  exit 1
}
[ "$rc" -eq 0 ] || fail "hello_xr exited with $rc"
grep -q "^Core Validation output type" "$work/hello_xr.log" ||
  fail "the core validation layer was not loaded"
[ -s "$work/validation.txt" ] && fail "the core validation layer reported messages"
grep -q "^negotiated$" "$work/record.txt" || fail "the loader never negotiated with the runtime"
grep -q "^state XR_SESSION_STATE_EXITING$" "$work/record.txt" ||
  fail "the session never reached EXITING"
frames=$(grep -c "^xrEndFrame$" "$work/record.txt")
[ "$frames" -ge 60 ] || fail "only $frames frames were submitted (expected 60)"
for line in "$@"; do
  grep -qxF "$line" "$work/record.txt" || fail "the record has no line \"$line\""
done
echo "hello_xr submitted $frames frames through the loader and the validation layer, no message"
