#!/usr/bin/env bash
# The install tree and the Debian package, used from where they put the programs:
#   install_test.sh prefix  BUILD SOURCE   cmake --install into a fresh prefix
#   install_test.sh package BUILD SOURCE   cpack's .deb, unpacked into a fresh root
# Either way: the three programs, their compressed manual pages, the copyright and the
# changelog are there (and lintian finds no error in the package); lumarex-doc makes and
# checks a document; lumarex-pack packs it into a copy of the installed viewer (the one
# beside it), lists it and extracts it byte for byte; the packed viewer starts. Every
# viewer image the build made for another architecture is installed too, and
# `lumarex-pack --arch` packs it (run under qemu-user where that is installed).
set -euo pipefail
mode=$1 build=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

case $mode in
  prefix)
    cmake --install "$build" --prefix "$work/root/usr" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
    ;;
  package)
    cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/package" >"$work/cpack.log" 2>&1 ||
      { cat "$work/cpack.log"; fail "cpack"; }
    deb=$(ls "$work"/package/lumarex_*.deb)
    dpkg-deb --info "$deb" >"$work/info"
    grep -q '^ Package: lumarex$' "$work/info" || fail "package name"
    grep -q '^ Version: 1.0-1$' "$work/info" || fail "package version"
    grep -q '^ Depends: .*libc6' "$work/info" || fail "package dependencies: $(grep Depends "$work/info")"
    dpkg-deb -x "$deb" "$work/root"
    # Debian's own checks find no error (warnings are fine). lintian comes with
    # scripts/install-deps; without it this part is skipped, and says so.
    if command -v lintian >/dev/null; then
      lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian finds errors"; }
      [ "$(stat -c %a "$work/root/usr/share/doc/lumarex")" = 755 ] || fail "the documentation folder's mode"
      [ "$(stat -c %a "$work/root/usr/share/doc/lumarex/copyright")" = 644 ] || fail "the copyright file's mode"
    else
      echo "lintian is not installed: the package is not checked by it"
    fi
    ;;
  *) fail "unknown mode $mode" ;;
esac

bin=$work/root/usr/bin
for program in lumarex lumarex-pack lumarex-doc; do
  [ -x "$bin/$program" ] || fail "$program is not installed in $bin"
  compressed=$work/root/usr/share/man/man1/$program.1.gz
  [ -f "$compressed" ] || fail "the compressed manual page of $program is not installed"
  page=$work/$program.1
  gzip -dc "$compressed" >"$page" || fail "$compressed is not gzip"
  cmp -s "$page" "$source/man/$program.1" || fail "$compressed is not man/$program.1"
  grep -q "^\.TH $(echo "$program" | tr a-z A-Z) 1 " "$page" || fail "$page is no section 1 manual page"
  if command -v groff >/dev/null; then
    LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>"$work/groff.log" && [ ! -s "$work/groff.log" ] ||
      { cat "$work/groff.log"; fail "the manual page of $program has warnings"; }
  fi
done
# The copyright and the changelog, compressed as Debian wants them.
doc=$work/root/usr/share/doc/lumarex
grep -q '^Copyright: ' "$doc/copyright" || fail "the copyright file names no copyright"
gzip -dc "$doc/changelog.Debian.gz" | head -1 | grep -q '^lumarex (1.0-1) ' || fail "the changelog's first entry"
# Nothing else: no libraries or headers of the build.
extra=$(cd "$work/root" && find . -type f |
  grep -v -e '^./usr/bin/' -e '^./usr/share/man/man1/' -e '^./usr/lib/lumarex/viewers/[a-z0-9_]*/lumarex$' \
    -e '^./usr/share/doc/lumarex/copyright$' -e '^./usr/share/doc/lumarex/changelog.Debian.gz$' \
    -e '^./usr/share/lintian/overrides/lumarex$' || true)
[ -z "$extra" ] || fail "unexpected files installed: $extra"

"$bin/lumarex-doc" make "$source/samples/welcome.txt" -o "$work/WELCOME.DOC"
"$bin/lumarex-doc" check "$work/WELCOME.DOC" | grep -q 'no problems' || fail "lumarex-doc check"
"$bin/lumarex-pack" "$work/welcome-viewer" "$work/WELCOME.DOC"
[ -x "$work/welcome-viewer" ] || fail "the packed viewer is not executable"
"$bin/lumarex-pack" --list "$work/welcome-viewer" >"$work/list"
grep -q '^WELCOME.DOC ' "$work/list" || fail "the listing lacks WELCOME.DOC: $(cat "$work/list")"
grep -q '^FILE_ID.DIZ ' "$work/list" || fail "the listing lacks FILE_ID.DIZ"
"$bin/lumarex-pack" --extract "$work/welcome-viewer" WELCOME.DOC -o "$work/extracted"
cmp -s "$work/extracted" "$work/WELCOME.DOC" || fail "the extracted document differs"
# The copy is the installed viewer's image, the container behind it.
size=$(stat -c %s "$bin/lumarex")
cmp -s -n "$size" "$bin/lumarex" "$work/welcome-viewer" || fail "the packed viewer is not the installed viewer"
# Without a terminal a viewer says so and fails: it could not show its document.
withoutTerminal() {
  local what=$1 status=0
  shift
  setsid -w "$@" </dev/null >"$work/out" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "$what's exit status: $status, not 1"
  grep -q 'needs a terminal' "$work/out" || fail "$what did not start: $(cat "$work/out")"
}
withoutTerminal "the packed viewer" "$work/welcome-viewer"

# This machine's architecture is the installed viewer's; each other one the build made
# has its image in lib/lumarex/viewers/ARCH/.
host=$(sed -n 's/^Architecture: //p' "$work/list")
[ -n "$host" ] || fail "the listing names no architecture: $(cat "$work/list")"
images=("$host:$bin/lumarex")
for built in "$build"/viewers/*/lumarex; do
  [ -f "$built" ] || continue
  arch=$(basename "$(dirname "$built")")
  images+=("$arch:$work/root/usr/lib/lumarex/viewers/$arch/lumarex")
done
for entry in "${images[@]}"; do
  arch=${entry%%:*} image=${entry#*:}
  [ -x "$image" ] || fail "no viewer for $arch installed at $image"
  "$bin/lumarex-pack" --arch "$arch" "$work/viewer-$arch" "$work/WELCOME.DOC" || fail "lumarex-pack --arch $arch"
  size=$(stat -c %s "$image")
  cmp -s -n "$size" "$image" "$work/viewer-$arch" || fail "the viewer packed for $arch is not $image"
  "$bin/lumarex-pack" --list "$work/viewer-$arch" | grep -qx "Architecture: $arch" ||
    fail "the listing of the $arch viewer: $("$bin/lumarex-pack" --list "$work/viewer-$arch")"
  runner=()
  if [ "$arch" != "$host" ]; then
    command -v "qemu-$arch" >/dev/null || continue
    runner=("qemu-$arch")
  fi
  withoutTerminal "the $arch viewer" "${runner[@]}" "$work/viewer-$arch"
done
echo "the $mode install works for ${images[*]%%:*}"
