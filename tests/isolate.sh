#!/bin/sh
# Runs one test program with every folder the library may touch pointed into a
# fresh scratch folder: HOME, the XDG folders, the temporary folders and the
# library's own folder variables. Usage: isolate.sh SCRATCH_PARENT PROGRAM [ARGS...]
set -eu
parent=$1
shift
mkdir -p "$parent"
root=$(mktemp -d "$parent/run.XXXXXX")
export HOME="$root/home"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
export XDG_PICTURES_DIR="$HOME/Pictures"
export XDG_CONFIG_DIRS="$root/etc/xdg"
export XDG_DATA_DIRS="$root/usr/share"
export XDG_RUNTIME_DIR="$root/run"
export TMPDIR="$root/tmp"
export TEMP="$TMPDIR"
export TMP="$TMPDIR"
export VANTREL_RUNTIME_DIR="$XDG_RUNTIME_DIR/vantrel"
export VANTREL_REGISTRY_DIR="$XDG_CONFIG_HOME/vantrel/registry"
export VANTREL_MACHINE_REGISTRY_DIR="$root/etc/vantrel/registry"
export VANTREL_COMMON_DIR="$root/var/lib/vantrel"
export VEK_TEST_SCRATCH="$root"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" \
  "$XDG_PICTURES_DIR" "$XDG_CONFIG_DIRS" "$XDG_DATA_DIRS" "$TMPDIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cd "$root"
set +e
"$@"
rc=$?
set -e
if [ "$rc" -eq 0 ] || [ -z "${VEK_KEEP_SCRATCH:-}" ]; then
  rm -rf "$root"
else
  echo "isolate.sh: scratch folder kept at $root" >&2
fi
exit "$rc"
