#!/usr/bin/env bash
# What a person gets from `cmake --install` and from the Debian package:
#   1. `cmake --install --prefix /usr` into a temporary DESTDIR puts exactly the expected files
#      under bin/ and share/; the desktop entry and the AppStream file pass their validators;
#      the icons have the size their folder says; the manual page and the bash completion cover
#      every option that `framefit-cli --help` lists.
#   2. cpack builds the .deb: its fields, dependencies read from the programs, the same files as
#      the install, and no lintian error.
#   3. The programs unpacked from the .deb run: framefit-cli on a stream and on a fixture, and
#      framefit shows its window on a private X server with the WM_CLASS the desktop entry names.
# Usage: install_test.sh BUILD_DIR VERSION CMAKE CPACK
set -euo pipefail

build=$1 version=$2 cmake=$3 cpack=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fixture=$source_dir/tests/fixtures/xvid_mp3.avi
# The caption the window program gives its window.
window_caption="Calc the best size for XviD 1.1"

failures=0 reported=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# Reports the checks since the previous report as passed, when none of them failed.
pass() {
  if [ $failures -eq $reported ]; then echo "ok: $*"; fi
  reported=$failures
}

for tool in desktop-file-validate appstreamcli lintian dpkg-deb dpkg-shlibdeps Xvfb xprop; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing; run scripts/install-deps" >&2; exit 1; }
done
bash_completion=/usr/share/bash-completion/bash_completion
[ -f "$bash_completion" ] || { echo "FAIL: bash-completion is missing; run scripts/install-deps" >&2; exit 1; }

work=$(mktemp -d)
xvfb_pid="" window_pid=""
cleanup() {
  for pid in $window_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# --- 1. cmake --install ------------------------------------------------------------------------
root=$work/root
DESTDIR=$root "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: cmake --install" >&2; exit 1; }

expected=(
  bin/framefit
  bin/framefit-cli
  share/applications/framefit.desktop
  share/bash-completion/completions/framefit-cli
  share/doc/framefit/changelog.gz
  share/doc/framefit/copyright
  share/doc/framefit/json.md.gz
  share/icons/hicolor/scalable/apps/framefit.svg
  share/man/man1/framefit-cli.1.gz
  share/man/man1/framefit.1.gz
  share/metainfo/framefit.metainfo.xml
)
icon_sizes=(16 22 24 32 48 64 128 256)
for size in "${icon_sizes[@]}"; do expected+=("share/icons/hicolor/${size}x${size}/apps/framefit.png"); done
expected+=(libexec/framefit/framefit-worker libexec/framefit/framefit-measure-worker)
# bin/, libexec/ and share/ hold exactly these.
installed=$(cd "$root/usr" && find bin libexec share -type f -o -type l | LC_ALL=C sort)
wanted=$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)
if [ "$installed" != "$wanted" ]; then
  fail "installed files differ from the expected ones (< installed, > expected):"
  diff <(echo "$installed") <(echo "$wanted") >&2 || true
fi
for program in bin/framefit bin/framefit-cli libexec/framefit/framefit-worker libexec/framefit/framefit-measure-worker; do
  [ -x "$root/usr/$program" ] || fail "usr/$program is not executable"
done
pass "the installed bin/, libexec/ and share/ hold the ${#expected[@]} expected files"

desktop=$root/usr/share/applications/framefit.desktop
desktop_key() { sed -n "s/^$1=//p" "$desktop"; }
if ! desktop-file-validate "$desktop" >"$work/desktop.log" 2>&1 || [ -s "$work/desktop.log" ]; then
  fail "desktop-file-validate: $(cat "$work/desktop.log")"
fi
[ "$(desktop_key Exec)" = "framefit %f" ] || fail "the desktop entry's Exec is '$(desktop_key Exec)'"
[ "$(desktop_key Icon)" = framefit ] || fail "the desktop entry's Icon is '$(desktop_key Icon)'"
pass "desktop-file-validate has nothing to say; Exec and Icon"

# No network here, so the web addresses are not fetched. The id stays the short "framefit", like
# the desktop entry and the programs, so the advice to use a reverse-DNS id is taken as a note.
metainfo=$root/usr/share/metainfo/framefit.metainfo.xml
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info "$metainfo" >"$work/appstream.log" 2>&1 ||
  fail "appstreamcli validate: $(cat "$work/appstream.log")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the AppStream file has no release $version"
pass "appstreamcli validate; release $version listed"

# A PNG's width and height are the big-endian 32-bit numbers at bytes 16 to 23.
for size in "${icon_sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/framefit.png
  read -r -a bytes < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]))
  height=$(((bytes[4] << 24) | (bytes[5] << 16) | (bytes[6] << 8) | bytes[7]))
  [ "$width" = "$size" ] && [ "$height" = "$size" ] || fail "icon ${size}x${size} is ${width}x${height}"
done
pass "icons have the size of their folder"

# The long options of --help, which the manual page and the completion must both know.
mapfile -t options < <("$root/usr/bin/framefit-cli" --help | sed -n 's/^ *\(-h,\)\?\(--[a-z-]*\).*/\2/p')
[ ${#options[@]} -ge 12 ] || fail "only ${#options[@]} options read from framefit-cli --help"
manual=$(gzip -dc "$root/usr/share/man/man1/framefit-cli.1.gz")
completions=$(bash -c 'source "$1"; source "$2"; COMP_WORDS=(framefit-cli --); COMP_CWORD=1
  COMP_LINE="framefit-cli --"; COMP_POINT=${#COMP_LINE}; _framefit_cli; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$bash_completion" "$root/usr/share/bash-completion/completions/framefit-cli")
for option in "${options[@]}"; do
  grep -qF -- "${option//-/\\-}" <<<"$manual" || fail "framefit-cli.1 does not describe $option"
  grep -qx -- "$option" <<<"$completions" || fail "the bash completion does not offer $option"
done
pass "framefit-cli.1 and the completion cover ${options[*]}"
mapfile -t window_options < <("$root/usr/bin/framefit" --help | sed -n 's/^ *\(-h,\)\?\(--[a-z-]*\).*/\2/p')
[ ${#window_options[@]} -ge 3 ] || fail "only ${#window_options[@]} options read from framefit --help"
window_manual=$(gzip -dc "$root/usr/share/man/man1/framefit.1.gz")
for option in "${window_options[@]}"; do
  grep -qF -- "${option//-/\\-}" <<<"$window_manual" || fail "framefit.1 does not describe $option"
done
pass "framefit.1 covers ${window_options[*]}"
for manual_text in "$manual" "$window_manual"; do
  if grep -q "above 0.19" <<<"$manual_text"; then fail "a manual page says \"above 0.19\" where 0.19 is good"; fi
done
file_completions=$(cd "$source_dir/tests/fixtures" && bash -c 'source "$1"; source "$2"
  COMP_WORDS=(framefit-cli --json xvid_); COMP_CWORD=2; COMP_LINE="framefit-cli --json xvid_"
  COMP_POINT=${#COMP_LINE}; _framefit_cli; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$bash_completion" "$root/usr/share/bash-completion/completions/framefit-cli")
[ "$file_completions" = xvid_mp3.avi ] || fail "completing a file name gave '$file_completions'"
pass "the completion completes file names"

# --- 2. the Debian package ---------------------------------------------------------------------
"$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; echo "FAIL: cpack" >&2; exit 1; }
deb=$work/package/framefit_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work/package" >&2; echo "FAIL: no $deb" >&2; exit 1; }
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = framefit ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = video ] || fail "Section: $(field Section)"
[ -n "$(field Maintainer)" ] && [ -n "$(field Homepage)" ] || fail "no Maintainer or Homepage"
# The package names alone, one a line, from "libc6 (>= 2.34), libgcc-s1 (>= 3.0), ...".
depends=$(field Depends | sed 's/ *([^)]*)//g; s/, */\n/g')
for library in libmediainfo0v5 libqt6widgets6 libseccomp2 libstdc++6; do
  grep -qx -- "$library" <<<"$depends" || fail "Depends lacks $library: $(field Depends)"
done
packaged=$(dpkg-deb --contents "$deb" | awk '$1 !~ /^d/ { sub("^\\./usr/", "", $6); print $6 }' |
  grep -E '^(bin|libexec|share)/' | LC_ALL=C sort)
[ "$packaged" = "$installed" ] || fail "the package's files differ from the install's"
pass "package $(basename "$deb"): fields, dependencies and files"

# Its warnings and notes are shown, not judged.
lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1 || fail "lintian finds errors"
grep -E '^[EWI]: ' "$work/lintian.log" || true
pass "lintian finds no error"

# --- 3. the unpacked programs run --------------------------------------------------------------
unpacked=$work/unpacked
dpkg-deb -x "$deb" "$unpacked"
cli=$unpacked/usr/bin/framefit-cli
[ "$("$cli" --version)" = "framefit-cli $version" ] || fail "framefit-cli --version: $("$cli" --version)"
what_if=$("$cli" --width 720 --height 576 --aspect 4:3 --frame-rate 25.000 --seconds 5400)
[ "$(head -n 1 <<<"$what_if")" = "Recommend size: 464:352" ] || fail "what-if gave: $what_if"
analysed=$("$cli" "$fixture") || fail "framefit-cli on the fixture exited with $?"
for line in "Codec: XviD" "Width and Height:720x576" "Recommend size: 464:352"; do
  grep -qx -- "$line" <<<"$analysed" || fail "the fixture's analysis lacks '$line': $analysed"
done
pass "the packaged framefit-cli: --version, a stream, a fixture"

# The window program on its own X server; the class X11 gives its window is what the desktop
# entry's StartupWMClass must name for a dock to group the window under the entry.
Xvfb -displayfd 1 -nolisten tcp -screen 0 1024x768x24 >"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 300); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
display=:$(head -n 1 "$work/display")
env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY DISPLAY="$display" "$unpacked/usr/bin/framefit" >"$work/window.log" 2>&1 &
window_pid=$!
wm_class=""
for _ in $(seq 300); do
  wm_class=$(xprop -display "$display" -name "$window_caption" WM_CLASS 2>/dev/null) && break
  sleep 0.1
done
window_class=$(sed -n 's/^WM_CLASS(STRING) = "[^"]*", "\([^"]*\)"$/\1/p' <<<"$wm_class")
if [ -z "$window_class" ] || [ "$window_class" != "$(desktop_key StartupWMClass)" ]; then
  fail "window class '$window_class', StartupWMClass '$(desktop_key StartupWMClass)' on $display"
  cat "$work/window.log" "$work/xvfb.log" >&2
fi
pass "the packaged framefit shows its window, WM_CLASS class '$window_class'"

version_out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$unpacked/usr/bin/framefit" --version 2>&1) ||
  fail "framefit --version failed: $version_out"
[ "$version_out" = "framefit $version" ] || fail "framefit --version printed: $version_out"
pass "framefit --version: $version_out"

echo "$failures failed"
[ $failures -eq 0 ]
