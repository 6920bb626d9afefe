#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with a gnome-keyring of its own, in a folder that
# is thrown away afterwards: HOME and the XDG folders point into it, so no keyring of the user's
# is ever read or written.
#   tools/keyring-session.sh [--locked | --no-keyring] [--prompt] -- command args...
# By default the session's login keyring is made and unlocked with a password fed to
# gnome-keyring-daemon on standard input. With --locked a first session makes that keyring and a
# second one, in which the command runs, starts the daemon without unlocking it: the keyring stays
# locked. With --no-keyring no daemon is started and no keyring made: the bus starts the daemon
# when it is first asked, as on a desktop whose user never made a keyring. --prompt runs the command on a virtual display of its own (tools/run-in-xvfb.sh), where
# the daemon's password prompt opens and waits for a user who never comes; the command sees
# PLIX_KEYRING_PROMPT=1. The command sees PLIX_KEYRING_SESSION=1.
# Exits with 77 (a skip for CTest) when a program the session needs is missing.
set -euo pipefail
locked=0
bare=0
prompt=0
while [ $# -gt 0 ]; do
  case "$1" in
    --locked) locked=1; shift ;;
    --no-keyring) bare=1; shift ;;
    --prompt) prompt=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--locked | --no-keyring] [--prompt] -- command..." >&2; exit 2; }

missing=()
for program in dbus-run-session gnome-keyring-daemon secret-tool; do
  command -v "$program" >/dev/null 2>&1 || missing+=("$program")
done
if [ "$prompt" = 1 ]; then
  command -v Xvfb >/dev/null 2>&1 || missing+=(Xvfb)
  [ -x /usr/libexec/gcr-prompter ] || missing+=("/usr/libexec/gcr-prompter (package gcr)")
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "[  SKIPPED ] no private keyring session: ${missing[*]} missing (tools/install-deps.sh installs them)"
  exit 77
fi

tools=$(cd "$(dirname "$0")" && pwd)
folder=$(mktemp -d "${TMPDIR:-/tmp}/plix-keyring-XXXXXX")
# A daemon that had not yet joined the bus when the session ended outlives it: the daemons of this
# session are known by the marker they inherited, and only they are ended.
end_session_daemons() {
  local environ pid
  for environ in /proc/[0-9]*/environ; do
    pid=${environ#/proc/}
    pid=${pid%/environ}
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = gnome-keyring-d ] || continue
    tr '\0' '\n' <"$environ" 2>/dev/null | grep -qxF "PLIX_KEYRING_FOLDER=$folder" && kill "$pid" 2>/dev/null
  done
  return 0
}
trap 'end_session_daemons; rm -rf "$folder"' EXIT
mkdir -p "$folder/data" "$folder/config" "$folder/cache"
cd "$folder"
export HOME="$folder" XDG_RUNTIME_DIR="$folder" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" \
       XDG_CACHE_HOME="$folder/cache" PLIX_KEYRING_SESSION=1 PLIX_KEYRING_FOLDER="$folder"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

# The daemon reads the login keyring's password from standard input; an item stored and cleared
# has it written to its file before the session ends.
unlock='printf plix | gnome-keyring-daemon --unlock --components=secrets >/dev/null'
make_keyring="$unlock && printf x | secret-tool store --label=plix-keyring-session plix-keyring-session made &&
              secret-tool clear plix-keyring-session made"
if [ "$locked" = 1 ]; then
  timeout -k 5 60 dbus-run-session -- sh -c "$make_keyring" >"$folder/first-session.log" 2>&1 ||
    { echo "the first session could not make the login keyring:" >&2; cat "$folder/first-session.log" >&2; exit 1; }
  [ -f "$folder/data/keyrings/login.keyring" ] || { echo "no login keyring was made" >&2; exit 1; }
  start='gnome-keyring-daemon --start --components=secrets </dev/null >/dev/null'
elif [ "$bare" = 1 ]; then
  start=:
else
  start="$unlock"
fi

on_display=()
if [ "$prompt" = 1 ]; then
  export PLIX_KEYRING_PROMPT=1
  on_display=("$tools/run-in-xvfb.sh" --no-wm --)
fi
# Not exec'd: the trap removes the folder when the session is over.
set +e
"${on_display[@]}" timeout -k 5 240 dbus-run-session -- sh -c "$start; exec \"\$@\"" sh "$@"
status=$?
set -e
exit "$status"
