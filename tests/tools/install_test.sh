#!/usr/bin/env bash
# The install tree and the Debian package, used from where they put the programs:
#   install_test.sh prefix  BUILD SOURCE   cmake --install into a fresh prefix, then the
#                                          uninstall line of the README
#   install_test.sh package BUILD SOURCE   cpack's .deb, unpacked into a fresh root
# Either way: the four programs, their compressed manual pages (dated, linted), the licence
# (LICENSE in a prefix, Debian's copyright file in the package, whose Debian files a
# prefix never gets) and the examples are there, and nothing else; every viewer image is
# a stripped, static release image without a path of this machine, and the tools carry
# no compiler notes; lumarex-doc makes and checks a document; lumarex-pack packs it into
# a copy of the installed viewer, lists it and extracts it byte for byte; the packed
# viewer and the welcome viewer start. Every viewer image the build made for another
# architecture is installed too, and `lumarex-pack --arch` packs it (run under qemu-user
# where that is installed). The package passes lintian -I -E --pedantic without a word,
# each override with its reason.
set -euo pipefail
mode=$1 build=$2 source=$3
work=$(mktemp -d)
# cmake --install writes the build's install_manifest.txt: a user's own is kept, and the
# docs test, which installs and uninstalls by it too, waits meanwhile.
manifest=$build/install_manifest.txt
exec 9>"$build/.install-manifest.lock"
flock 9
[ -f "$manifest" ] && cp -p "$manifest" "$work/manifest.saved"
cleanup() {
  if [ -f "$work/manifest.saved" ]; then cp -p "$work/manifest.saved" "$manifest"; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

common_files=(
  usr/bin/lumarex usr/bin/lumarex-doc usr/bin/lumarex-pack usr/bin/lumarex-welcome
  usr/share/man/man1/lumarex.1.gz usr/share/man/man1/lumarex-doc.1.gz
  usr/share/man/man1/lumarex-pack.1.gz usr/share/man/man1/lumarex-welcome.1.gz
  usr/share/doc/lumarex/examples/WELCOME.DOC usr/share/doc/lumarex/examples/EDGES.DOC
  usr/share/doc/lumarex/examples/welcome.txt usr/share/doc/lumarex/examples/edge-counts.txt
)
for built in "$build"/viewers/*/lumarex; do
  arch=$(basename "$(dirname "$built")")
  # This machine's image is installed as bin/lumarex.
  [ "$arch" = "$(uname -m)" ] || common_files+=("usr/lib/lumarex/viewers/$arch/lumarex")
done
# The web page, where the build made one.
[ -f "$build/viewers/web/lumarex.html" ] && common_files+=(usr/lib/lumarex/viewers/web/lumarex.html)
debian_files=(usr/share/doc/lumarex/copyright usr/share/doc/lumarex/changelog.Debian.gz
              usr/share/lintian/overrides/lumarex)

# The files and links under the root, one a line, sorted; and what they must be.
installed() { (cd "$work/root" && find . \( -type f -o -type l \) -printf '%P\n' | LC_ALL=C sort); }
expect_files() { printf '%s\n' "$@" | LC_ALL=C sort >"$work/expected"; installed >"$work/found"
  diff "$work/expected" "$work/found" >"$work/files.diff" || { cat "$work/files.diff"; fail "the installed files differ (< missing, > unexpected)"; }; }

case $mode in
  prefix)
    cmake --install "$build" --prefix "$work/root/usr" >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
    expect_files "${common_files[@]}" usr/share/doc/lumarex/LICENSE
    cmp -s "$work/root/usr/share/doc/lumarex/LICENSE" "$source/LICENSE" || fail "the installed LICENSE is not the source's"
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
    expect_files "${common_files[@]}" "${debian_files[@]}"
    doc=$work/root/usr/share/doc/lumarex
    grep -q '^Copyright: 2026 the Lumarex developers$' "$doc/copyright" || fail "the copyright file names no copyright"
    grep -q '^License: Expat$' "$doc/copyright" || fail "the copyright file gives no MIT (Expat) licence"
    grep -q 'Permission is hereby granted, free of charge' "$doc/copyright" || fail "the copyright file lacks the licence's text"
    gzip -dc "$doc/changelog.Debian.gz" | head -1 | grep -q '^lumarex (1.0-1) ' || fail "the changelog's first entry"
    # Each override says why: it stands in a block of lines that a comment opens.
    awk '/^#/ { reason = 1; next } /^$/ { reason = 0; next } !reason { print FILENAME ":" NR ": an override without its reason: " $0; bad = 1 }
         END { exit bad }' "$source/cmake/debian/lintian-overrides" || fail "lintian overrides without a reason"
    # Debian's own checks, every level, say nothing. lintian comes with scripts/install-deps;
    # without it this part is skipped, and says so.
    if command -v lintian >/dev/null; then
      # A package for others is made from an optimised build without sanitizers (the
      # default); the tools of a Debug or sanitizer build go without the C library's
      # checked functions (see CMakeLists.txt), which lintian tells, and only that.
      settings=$build/CMakeCache.txt
      unchecked='^$'
      if grep -q -E '^(CMAKE_BUILD_TYPE:STRING=Debug|LUMAREX_SANITIZE:BOOL=ON)$' "$settings"; then
        unchecked='^I: lumarex: hardening-no-fortify-functions \[usr/bin/lumarex-(doc|pack)\]$'
        echo "a Debug or sanitizer build: its tools are not fortified, as lintian may say"
      fi
      lintian -I -E --pedantic "$deb" 2>&1 | grep -v -E -e '^running with root privileges' -e "$unchecked" >"$work/lintian.log" || true
      [ ! -s "$work/lintian.log" ] || { cat "$work/lintian.log"; fail "lintian has something to say"; }
      [ "$(stat -c %a "$doc")" = 755 ] || fail "the documentation folder's mode"
      [ "$(stat -c %a "$doc/copyright")" = 644 ] || fail "the copyright file's mode"
    else
      echo "lintian is not installed: the package is not checked by it"
    fi
    ;;
  *) fail "unknown mode $mode" ;;
esac

# The manual pages: the source's, dated from the changelog, with FILES and ENVIRONMENT,
# and without a warning from groff or mandoc. lumarex-welcome's is the viewer's, by a link.
released=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$source/cmake/debian/changelog" | head -1)" +%F)
bin=$work/root/usr/bin
man1=$work/root/usr/share/man/man1
[ "$(readlink "$man1/lumarex-welcome.1.gz")" = lumarex.1.gz ] || fail "lumarex-welcome's manual page is no link to the viewer's"
for program in lumarex lumarex-pack lumarex-doc; do
  [ -x "$bin/$program" ] || fail "$program is not installed in $bin"
  page=$work/$program.1
  gzip -dc "$man1/$program.1.gz" >"$page" || fail "$program.1.gz is not gzip"
  cmp -s "$page" "$source/man/$program.1" || fail "$program.1.gz is not man/$program.1"
  grep -q "^\.TH $(echo "$program" | tr a-z A-Z) 1 $released " "$page" || fail "$page is no section 1 page dated $released"
  for section in FILES ENVIRONMENT; do
    grep -q "^\.SH $section\$" "$page" || fail "the manual page of $program has no $section"
  done
  if command -v groff >/dev/null; then
    LC_ALL=C.UTF-8 groff -man -ww -z "$page" 2>"$work/groff.log" && [ ! -s "$work/groff.log" ] ||
      { cat "$work/groff.log"; fail "the manual page of $program has warnings"; }
  fi
  if command -v mandoc >/dev/null; then
    mandoc -Tlint -W warning "$page" >"$work/mandoc.log" 2>&1 || { cat "$work/mandoc.log"; fail "mandoc warns of $program's page"; }
  fi
done
examples=$work/root/usr/share/doc/lumarex/examples
for document in WELCOME.DOC EDGES.DOC; do
  cmp -s "$examples/$document" "$build/samples/$document" || fail "the example $document is not the build's"
done

# A release image: no symbols, debug information or compiler notes, no interpreter or
# library to load (a static position-independent executable where the viewer's own
# build made one), relocations read-only, and no path of this machine inside.
paths=("$(realpath "$source")" "$(realpath "$build")")
release_image() {
  local image=$1 what=$2
  readelf -S -W "$image" >"$work/sections"
  ! grep -q -E ' \.(symtab|comment|debug_[a-z]*) ' "$work/sections" || fail "$what keeps symbols, debug information or notes"
  readelf -l -W "$image" >"$work/segments"
  ! grep -q INTERP "$work/segments" || fail "$what is linked dynamically"
  grep -q GNU_RELRO "$work/segments" || fail "$what has no read-only relocations"
  for path in "${paths[@]}"; do
    ! grep -q -a -F "$path" "$image" || fail "$what holds the path $path"
  done
}
release_image "$bin/lumarex" "the installed viewer"
readelf -h "$bin/lumarex" | grep -q 'Type: *DYN' || fail "this machine's viewer is no static position-independent executable"
readelf -d "$bin/lumarex" | grep -q 'BIND_NOW' || fail "this machine's viewer does not bind at start-up"
for tool in lumarex-doc lumarex-pack; do
  ! readelf -S -W "$bin/$tool" | grep -q ' \.comment ' || fail "$tool keeps its compiler notes"
  readelf -d "$bin/$tool" | grep -q 'BIND_NOW' || fail "$tool does not bind at start-up"
  readelf -l -W "$bin/$tool" | grep -q GNU_RELRO || fail "$tool has no read-only relocations"
done

"$bin/lumarex-doc" make "$source/samples/welcome.txt" -o "$work/WELCOME.DOC"
"$bin/lumarex-doc" check "$work/WELCOME.DOC" | grep -q 'no problems' || fail "lumarex-doc check"
"$bin/lumarex-pack" "$work/welcome-viewer" "$work/WELCOME.DOC"
[ -x "$work/welcome-viewer" ] || fail "the packed viewer is not executable"
"$bin/lumarex-pack" --list "$work/welcome-viewer" >"$work/list"
grep -q '^WELCOME.DOC ' "$work/list" || fail "the listing lacks WELCOME.DOC: $(cat "$work/list")"
grep -q '^FILE_ID.DIZ ' "$work/list" || fail "the listing lacks FILE_ID.DIZ"
"$bin/lumarex-pack" --extract "$work/welcome-viewer" WELCOME.DOC -o "$work/extracted"
cmp -s "$work/extracted" "$work/WELCOME.DOC" || fail "the extracted document differs"
# The copy is the installed viewer's image, the container behind it; the welcome viewer
# is the same image with the welcome document, byte for byte what this packing makes.
size=$(stat -c %s "$bin/lumarex")
cmp -s -n "$size" "$bin/lumarex" "$work/welcome-viewer" || fail "the packed viewer is not the installed viewer"
cmp -s "$bin/lumarex-welcome" "$work/welcome-viewer" || fail "lumarex-welcome is not the installed viewer with WELCOME.DOC"
# Without a terminal a viewer says so and fails: it could not show its document.
withoutTerminal() {
  local what=$1 status=0
  shift
  setsid -w "$@" </dev/null >"$work/out" 2>&1 || status=$?
  [ "$status" -eq 1 ] || fail "$what's exit status: $status, not 1"
  grep -q 'needs a terminal' "$work/out" || fail "$what did not start: $(cat "$work/out")"
}
withoutTerminal "the packed viewer" "$work/welcome-viewer"
withoutTerminal "the welcome viewer" "$bin/lumarex-welcome"

# This machine's architecture is the installed viewer's; each other one the build made
# has its image in lib/lumarex/viewers/ARCH/.
host=$(sed -n 's/^Architecture: //p' "$work/list")
[ -n "$host" ] || fail "the listing names no architecture: $(cat "$work/list")"
images=("$host:$bin/lumarex")
for built in "$build"/viewers/*/lumarex; do
  [ -f "$built" ] || continue
  arch=$(basename "$(dirname "$built")")
  [ "$arch" = "$host" ] && continue
  images+=("$arch:$work/root/usr/lib/lumarex/viewers/$arch/lumarex")
done
for entry in "${images[@]}"; do
  arch=${entry%%:*} image=${entry#*:}
  [ -x "$image" ] || fail "no viewer for $arch installed at $image"
  release_image "$image" "the $arch viewer"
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
# The installed tool finds the installed web page.
if [ -f "$build/viewers/web/lumarex.html" ]; then
  "$bin/lumarex-pack" --arch web "$work/page.html" "$work/WELCOME.DOC" || fail "lumarex-pack --arch web"
  "$bin/lumarex-pack" --list "$work/page.html" | grep -qx "Architecture: web" ||
    fail "the listing of the page: $("$bin/lumarex-pack" --list "$work/page.html")"
fi

# The uninstall line of the README and docs/tools.md leaves no file of the install.
if [ "$mode" = prefix ]; then
  xargs -d '\n' rm -f -- <"$manifest" || fail "the uninstall line"
  [ -z "$(installed)" ] || fail "files left after the uninstall: $(installed)"
fi
echo "the $mode install works for ${images[*]%%:*}"
