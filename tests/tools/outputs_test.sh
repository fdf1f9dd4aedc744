#!/usr/bin/env bash
# Where the tools write, for every command that writes a file (lumarex-doc make -o and
# show -o, lumarex-pack OUTPUT, lumarex-pack --extract -o) and every kind of output: a
# new file, an existing one (its mode kept), a symlink (written through, the link kept),
# a device and a FIFO (written in place, never replaced), standard output by name, a
# directory (refused). Inputs that are directories are refused with the same message by
# every command. Run as the user who runs it and, when that is root, once more as nobody.
#   outputs_test.sh BUILD SOURCE
set -uo pipefail
build=$1 source=$2 self=$(realpath "$0")
failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# One run of the whole table in a fresh folder, as the current user.
run_table() {
  local work who
  work=$(mktemp -d) who=$(id -un)
  cd "$work" || exit 1
  umask 022
  cp "$source/samples/welcome.txt" notes.txt
  "$build/lumarex-doc" make notes.txt -o NOTES.DOC 2>/dev/null || { fail "$who: make NOTES.DOC"; return; }
  "$build/lumarex-pack" --viewer "$build/lumarex" packed NOTES.DOC || { fail "$who: pack"; return; }
  "$build/lumarex-doc" show NOTES.DOC -o shown.txt

  # writer name, new-file mode, mode an existing 0640 file keeps, expected bytes, command (OUT replaced)
  local writers=(
    "make|644|640|NOTES.DOC|$build/lumarex-doc make notes.txt -o OUT"
    "show|644|640|shown.txt|$build/lumarex-doc show NOTES.DOC -o OUT"
    "pack|755|750|packed|$build/lumarex-pack --viewer $build/lumarex OUT NOTES.DOC"
    "extract|644|640|NOTES.DOC|$build/lumarex-pack --extract packed NOTES.DOC -o OUT"
  )
  local writer name newMode keptMode expected command
  for writer in "${writers[@]}"; do
    IFS='|' read -r name newMode keptMode expected command <<<"$writer"
    local at="$who, $name"
    write() { local out=$1; ${command//OUT/$out} 2>err.txt; }

    rm -f new; write new || fail "$at: a new file: $(cat err.txt)"
    cmp -s new "$expected" || fail "$at: a new file holds the wrong bytes"
    [ "$(stat -c %a new)" = "$newMode" ] || fail "$at: a new file has mode $(stat -c %a new), not $newMode"

    for mode in 640 444; do
      echo old >old; chmod "$mode" old
      local want=$mode
      [ "$mode" = 640 ] && want=$keptMode
      [ "$mode" = 444 ] && [ "$name" = pack ] && want=555
      write old || fail "$at: an existing $mode file: $(cat err.txt)"
      [ "$(stat -c %a old)" = "$want" ] || fail "$at: an existing $mode file came back $(stat -c %a old), not $want"
      cmp -s old "$expected" || fail "$at: an existing $mode file holds the wrong bytes"
      chmod u+w old
    done

    echo "a much longer old text than any output, so that a tail would show" >target; chmod 600 target
    ln -sf target link
    write link || fail "$at: a symlink: $(cat err.txt)"
    [ -L link ] || fail "$at: the symlink was replaced"
    cmp -s target "$expected" || fail "$at: the symlink's target holds the wrong bytes"
    [ "$(stat -c %a target)" = 600 ] || fail "$at: the symlink's target changed its mode"

    if [ "$(id -u)" = 0 ]; then
      rm -f null; mknod null c 1 3
      write null || fail "$at: a device: $(cat err.txt)"
      [ -c null ] || fail "$at: the device node was replaced"
    else
      write /dev/null || fail "$at: /dev/null: $(cat err.txt)"
    fi

    # Standard output by name: what the shell opened, appended to with >>.
    echo first >appended
    write /dev/stdout >>appended || fail "$at: /dev/stdout: $(cat err.txt)"
    { echo first; cat "$expected"; } | cmp -s - appended || fail "$at: /dev/stdout opened with >> was not appended to"

    rm -f fifo got; mkfifo fifo
    cat fifo >got &
    local reader=$!
    write fifo || fail "$at: a FIFO: $(cat err.txt)"
    if [ -p fifo ]; then
      wait "$reader"
      cmp -s got "$expected" || fail "$at: the FIFO's reader got the wrong bytes"
    else
      kill "$reader"; wait "$reader" 2>/dev/null
      fail "$at: the FIFO was replaced"
    fi

    # A writable file in a folder the user cannot write: rewritten in place.
    if [ "$(id -u)" != 0 ]; then
      mkdir -p locked; echo old >locked/file; chmod 644 locked/file; chmod 555 locked
      write locked/file || fail "$at: a writable file in a locked folder: $(cat err.txt)"
      cmp -s locked/file "$expected" || fail "$at: the file in the locked folder holds the wrong bytes"
      chmod 755 locked; rm -rf locked
    fi

    # A writable file of another user in a sticky folder (as /tmp is): the name cannot be
    # renamed over there, so the file is rewritten in place, its owner kept.
    if [ "$(id -u)" = 0 ] && as_nobody test -x "$build/lumarex-doc"; then
      chmod 755 .; mkdir -p sticky; chmod 1777 sticky
      echo old >sticky/file; chmod 666 sticky/file
      as_nobody ${command//OUT/sticky/file} 2>err.txt || fail "$at: another user's writable file in a sticky folder: $(cat err.txt)"
      cmp -s sticky/file "$expected" || fail "$at: the file in the sticky folder holds the wrong bytes"
      [ "$(stat -c %U sticky/file)" = root ] || fail "$at: the file in the sticky folder changed its owner"
      [ -z "$(ls -A sticky | grep '^\.')" ] || fail "$at: a temporary file was left in the sticky folder"
      rm -rf sticky
    fi

    mkdir -p folder
    if write folder; then fail "$at: a directory as output was accepted"; fi
    grep -qx "lumarex-[a-z]*: cannot write folder: Is a directory" err.txt ||
      fail "$at: a directory as output: $(cat err.txt)"
    [ -z "$(ls -A folder)" ] || fail "$at: something was written into the directory"
    [ -z "$(ls -A | grep '^\.')" ] || fail "$at: a temporary file was left: $(ls -A | grep '^\.')"
  done

  # Directories as inputs: the same message, status 1, for every command.
  local readers=(
    "lumarex-doc|$build/lumarex-doc make folder"
    "lumarex-doc|$build/lumarex-doc make -o OUT.DOC folder"
    "lumarex-doc|$build/lumarex-doc check folder"
    "lumarex-doc|$build/lumarex-doc show folder"
    "lumarex-pack|$build/lumarex-pack --viewer $build/lumarex out folder"
    "lumarex-pack|$build/lumarex-pack --viewer folder out NOTES.DOC"
    "lumarex-pack|$build/lumarex-pack --list folder"
    "lumarex-pack|$build/lumarex-pack --extract folder NOTES.DOC"
  )
  local reader tool status
  for reader in "${readers[@]}"; do
    IFS='|' read -r tool command <<<"$reader"
    $command >/dev/null 2>err.txt </dev/null
    status=$?
    [ "$status" = 1 ] || fail "$who, $command: status $status, not 1"
    [ "$(cat err.txt)" = "$tool: cannot read folder: Is a directory" ] || fail "$who, $command: $(cat err.txt)"
  done
  # A FIFO cannot be packed (its size is not known before it is read): refused at once,
  # not waited on.
  mkfifo docfifo
  "$build/lumarex-pack" --viewer "$build/lumarex" out docfifo </dev/null >/dev/null 2>err.txt
  status=$?
  [ "$status" = 1 ] || fail "$who, a FIFO as the document: status $status, not 1"
  grep -qx "lumarex-pack: docfifo is not a regular file" err.txt || fail "$who, a FIFO as the document: $(cat err.txt)"
  cd / && rm -rf "$work"
}

run_table
if [ "$(id -u)" = 0 ] && id nobody >/dev/null 2>&1; then
  # The build folder must be readable by nobody for this second round.
  if setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$build/lumarex-doc"; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME=/tmp bash "$self" "$build" "$source" || failures=$((failures + 1))
  else
    echo "the build is not readable by nobody: the second round is skipped"
  fi
fi
[ "$failures" = 0 ] && echo "every output and input case holds"
exit $((failures > 0))
