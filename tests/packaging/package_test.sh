#!/usr/bin/env bash
# Makes the Debian package with CPack and checks it: the files it installs, that its
# Depends name the Debian package of every library the programs link, that it recommends
# what it runs without linking, that the desktop entry and the metainfo validate, the
# copyright file (Debian's machine-readable format), the compressed manual pages of both
# programs, lintian's verdict (when lintian is installed), and that both programs answer
# --version, and tovanta --help, without a display. With TOVANTA_TEST_REAL_INSTALL=1 (set by .ci/run) it also installs the package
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

recommends=",$(field Recommends | tr -d ' '),"
for pkg in xdg-utils fonts-wqy-microhei qt6-wayland; do
  [[ $recommends == *",$pkg,"* ]] || fail "Recommends lacks $pkg: $(field Recommends)"
done

# The exact file list: the programs, the desktop entry, the theme icons, the metainfo,
# the copyright file, the changelog and the manual pages.
dpkg-deb -x "$deb" "$tmp/root"
expected=(usr/bin/tovanta usr/bin/tovanta-cli
          usr/share/applications/tovanta.desktop
          usr/share/doc/tovanta/copyright usr/share/doc/tovanta/changelog.gz
          usr/share/man/man1/tovanta.1.gz usr/share/man/man1/tovanta-cli.1.gz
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
# The files convert several at once; the text must not say otherwise.
! grep -q 'one after another into\|逐个转换为' "$metainfo" || fail "the metainfo says the files convert one by one"
grep -q 'several at once' "$metainfo" || fail "the metainfo does not say that files convert several at once"

# The copyright file in Debian's machine-readable format: the format line, a Files: *
# paragraph with Copyright and License, and a text for every license named.
copyright=$tmp/root/usr/share/doc/tovanta/copyright
[[ $(head -n1 "$copyright") == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ]] ||
  fail "copyright: first line $(head -n1 "$copyright")"
awk '
  /^$/ { files = 0; next }
  /^Files: \*$/ { files = 1; star = 1 }
  files && /^Copyright: ./ { copyright = 1 }
  /^License: / { name = substr($0, 10); named[name] = 1; current = name; next }
  /^[ \t]/ && current != "" { text[current] = 1; next }
  { current = "" }
  END {
    if (!star || !copyright) exit 1
    for (n in named) if (!(n in text)) exit 1
  }' "$copyright" || fail "copyright: no Files: * paragraph with Copyright and License, or a license without text"

# Both manual pages, compressed with gzip -9n: no name or time stamp in the header.
for prog in tovanta tovanta-cli; do
  gz=$tmp/root/usr/share/man/man1/$prog.1.gz
  gzip -t "$gz" || fail "$prog.1.gz is not gzip data"
  header=$(od -An -tx1 -N10 "$gz" | tr -d ' \n')
  [[ ${header:6:10} == 0000000000 && ${header:16:2} == 02 ]] ||
    fail "$prog.1.gz is not compressed with gzip -9n (header $header)"
  upper=${prog^^}
  zcat "$gz" | grep -q "^\.TH ${upper} \"1\" .*\"$prog $version\"" ||
    fail "$prog.1 header: $(zcat "$gz" | grep '^\.TH')"
done
zcat "$tmp/root/usr/share/man/man1/tovanta-cli.1.gz" | grep -q '\\-\\-list\\-types' ||
  fail "the tovanta-cli manual page lacks the --help options"
zcat "$tmp/root/usr/share/man/man1/tovanta.1.gz" | grep -q 'FILE' ||
  fail "the tovanta manual page lacks the --help text"
zcat "$tmp/root/usr/share/doc/tovanta/changelog.gz" | grep -q "^tovanta ($version)" ||
  fail "the changelog does not start with release $version"

# Lintian, when installed: no error and no warning.
if command -v lintian >/dev/null; then
  lintian --fail-on error,warning "$deb" >"$tmp/lintian.log" 2>&1 ||
    { cat "$tmp/lintian.log" >&2; fail "lintian"; }
else
  echo "lintian is not installed: its checks were left out"
fi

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
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1/tovanta" --help) ||
    fail "$1/tovanta --help exits $?"
  [[ $out == "Usage: tovanta "* ]] || fail "$1/tovanta --help printed '$out'"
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
