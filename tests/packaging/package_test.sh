#!/usr/bin/env bash
# Makes the Debian package with CPack and checks it: the files it installs, that its
# Depends name the Debian package of every library the programs link, that the desktop
# entry and the metainfo validate, and that both programs answer --version without a
# display. With TOVANTA_TEST_REAL_INSTALL=1 (set by .ci/run) it also installs the package
# with apt, runs the installed programs and removes the package again.
# Usage: package_test.sh BUILD_DIR VERSION CPACK
set -euo pipefail
build=$1 version=$2 cpack=$3

tmp=$(mktemp -d)
chmod 755 "$tmp"  # apt reads the package as its unprivileged user
installed_here=0
cleanup() {
  if ((installed_here)); then
    DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tovanta >/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
debs=("$tmp"/out/tovanta_"$version"_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "no single tovanta_${version}_*.deb in $(ls "$tmp/out")"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == tovanta ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), wanted $version"
[[ $(field Section) == video ]] || fail "Section: $(field Section)"
[[ -n $(field Maintainer) ]] || fail "no Maintainer"

# The exact file list: the programs, the desktop entry, the theme icons, the metainfo and
# the manual page.
dpkg-deb -x "$deb" "$tmp/root"
expected=(usr/bin/tovanta usr/bin/tovanta-cli
          usr/share/applications/tovanta.desktop
          usr/share/man/man1/tovanta-cli.1
          usr/share/metainfo/io.tovanta.Tovanta.metainfo.xml)
for size in 16 32 48 64 128 256; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/tovanta.png")
done
diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$tmp/root" && find . -type f -printf '%P\n' | sort) ||
  fail "the package's files differ from the list above (< wanted, > packaged)"

for size in 16 32 48 64 128 256; do
  png=$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/tovanta.png
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "icon ${size}x${size}: $(file -b "$png")"
done

desktop=$tmp/root/usr/share/applications/tovanta.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate"
grep -qx 'Exec=tovanta %F' "$desktop" || fail "the desktop entry does not hand the files to tovanta"
mimes=";$(sed -n 's/^MimeType=//p' "$desktop")"
for mime in video/mp4 video/x-matroska video/x-msvideo audio/mpeg audio/x-wav; do
  [[ $mimes == *";$mime;"* ]] || fail "MimeType= lacks $mime"
done

metainfo=$tmp/root/usr/share/metainfo/io.tovanta.Tovanta.metainfo.xml
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
grep -q "<release version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
grep -q '<launchable type="desktop-id">tovanta.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch the packaged desktop entry"

man=$tmp/root/usr/share/man/man1/tovanta-cli.1
grep -q "^\.TH TOVANTA-CLI \"1\" .*\"tovanta-cli $version\"" "$man" || fail "manual page header: $(grep '^\.TH' "$man")"
grep -q 'output' "$man" && grep -q '\\-\\-list\\-types' "$man" || fail "the manual page lacks the --help options"

# Every library a program links comes from a Debian package that Depends names.
depends=",$(field Depends | tr -d ' '),"
for exe in "$tmp"/root/usr/bin/*; do
  ldd_out=$(ldd "$exe")
  for soname in $(readelf -d "$exe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v s="$soname" '$1 == s && $2 == "=>" { print $3 }' <<<"$ldd_out")
    [[ -n $path ]] || fail "$exe: $soname is not found"
    real=$(readlink -f "$path")
    owner=""
    for candidate in "$path" "$real" "${real#/usr}" "/usr$real"; do
      owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n1 | cut -d: -f1) && [[ -n $owner ]] && break
    done
    [[ -n $owner ]] || fail "$soname ($real) belongs to no Debian package"
    [[ $depends == *",$owner("* || $depends == *",$owner,"* ]] || fail "Depends lacks $owner (for $soname): $(field Depends)"
  done
done

# --version needs no display, for either program.
check_versions() {  # DIR
  local out
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1/tovanta-cli" --version) ||
    fail "$1/tovanta-cli --version exits $?"
  [[ $out == "tovanta-cli $version" ]] || fail "$1/tovanta-cli --version printed '$out'"
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1/tovanta" --version) ||
    fail "$1/tovanta --version exits $?"
  [[ $out == "tovanta $version" ]] || fail "$1/tovanta --version printed '$out'"
}
check_versions "$tmp/root/usr/bin"

if [[ ${TOVANTA_TEST_REAL_INSTALL:-0} != 1 ]]; then
  echo "package checked; set TOVANTA_TEST_REAL_INSTALL=1 to install it with apt as well"
  exit 0
fi
[[ $(id -u) -eq 0 ]] || fail "TOVANTA_TEST_REAL_INSTALL=1 needs root"
if dpkg-query -W -f='${Status}' tovanta 2>/dev/null | grep -q 'install ok installed'; then
  echo "skipped the real installation: tovanta is already installed and is left alone"
  exit 77
fi

installed_here=1
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; fail "apt-get install $deb"; }
dpkg-query -W -f='${Status} ${Version}' tovanta | grep -qx "install ok installed $version" ||
  fail "tovanta $version is not installed after apt-get install"
check_versions /usr/bin

# The window starts without a display and is still running after two seconds.
mkdir -p "$tmp/home"
rc=0
(cd "$tmp" && HOME=$tmp/home XDG_RUNTIME_DIR=$tmp QT_QPA_PLATFORM=offscreen timeout -k 5 2 /usr/bin/tovanta) \
  >"$tmp/window.log" 2>&1 || rc=$?
[[ $rc -eq 124 ]] || { cat "$tmp/window.log" >&2; fail "/usr/bin/tovanta ended by itself (exit $rc)"; }

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq tovanta >"$tmp/apt.log" 2>&1 ||
  { cat "$tmp/apt.log" >&2; fail "apt-get remove tovanta"; }
installed_here=0
! dpkg-query -W -f='${Status}' tovanta 2>/dev/null | grep -q 'install ok installed' ||
  fail "tovanta is still installed after apt-get remove"
[[ ! -e /usr/bin/tovanta && ! -e /usr/bin/tovanta-cli ]] || fail "the programs are left in /usr/bin"
echo "package built, checked, installed, run and removed"
