#!/usr/bin/env bash
# The viewer images are release images that do not depend on where they were built:
#   release_images_test.sh BUILD SOURCE
# copies the source tree to another folder and builds every image that BUILD made once
# more there, in another build folder, with the settings BUILD's own nested builds have
# (compilers, cross toolchain); each image must come out byte for byte as BUILD's, and
# one document packed into either must give the same file. Whatever BUILD's type (a
# sanitizer build, say), its images are the same too.
set -euo pipefail
build=$(realpath "$1") source=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

mkdir "$work/elsewhere"
tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$work/elsewhere" -xf -

# A setting of a nested build, from its cache.
setting() { sed -n "s/^$2:[A-Z]*=//p" "$build/viewer-images/$1/CMakeCache.txt"; }

architectures=()
for image in "$build"/viewers/*/lumarex; do
  arch=$(basename "$(dirname "$image")")
  architectures+=("$arch")
  arguments=(-DLUMAREX_VIEWER_ONLY=ON "-DLUMAREX_VIEWER_IMAGE_DIR=$work/viewers/$arch"
             "-DLUMAREX_WERROR=$(setting "$arch" LUMAREX_WERROR)")
  toolchain=$(setting "$arch" CMAKE_TOOLCHAIN_FILE)
  if [ -n "$toolchain" ]; then
    arguments+=("-DCMAKE_TOOLCHAIN_FILE=$work/elsewhere/cmake/$(basename "$toolchain")"
                "-DLUMAREX_CROSS_ARCH=$(setting "$arch" LUMAREX_CROSS_ARCH)")
  else
    arguments+=("-DCMAKE_C_COMPILER=$(setting "$arch" CMAKE_C_COMPILER)"
                "-DCMAKE_CXX_COMPILER=$(setting "$arch" CMAKE_CXX_COMPILER)")
  fi
  ( cmake -S "$work/elsewhere" -B "$work/other-build/$arch" -G Ninja "${arguments[@]}" &&
    cmake --build "$work/other-build/$arch" ) >"$work/$arch.log" 2>&1 &
done
wait_status=0
for job in $(jobs -p); do wait "$job" || wait_status=1; done
[ "$wait_status" = 0 ] || { cat "$work"/*.log; fail "a build of the images elsewhere"; }

for arch in "${architectures[@]}"; do
  mine=$build/viewers/$arch/lumarex other=$work/viewers/$arch/lumarex
  cmp "$mine" "$other" || fail "the $arch image differs when built in another folder"
  "$build/lumarex-pack" --viewer "$mine" "$work/mine-$arch" "$build/samples/WELCOME.DOC"
  "$build/lumarex-pack" --viewer "$other" "$work/other-$arch" "$build/samples/WELCOME.DOC"
  cmp "$work/mine-$arch" "$work/other-$arch" || fail "WELCOME.DOC packed for $arch gives other bytes"
  echo "$arch: $(stat -c %s "$mine") bytes, the same from both folders"
done
