#!/usr/bin/env bash
# Installs the Debian packages of a profile, only those missing, and nothing when all are present:
#
#   scripts/install-deps.sh [run|test]     install a profile (default: run)
#   scripts/install-deps.sh --list PROFILE print what a profile installs, one package a line
#
# run:  building the programs and benchreport, running a job through benchjob, and its report.
# test: everything run holds and what the tests use (scripts/run-tests.sh).
#
# Works as root or through sudo; safe to run any number of times. No service is started or
# enabled: while apt works a policy-rc.d refuses every start (invoke-rc.d and deb-systemd-invoke
# ask it), and the services that the packages enabled at boot are disabled again afterwards. The
# tests start their own daemons.
set -euo pipefail

run_packages=(
  build-essential cmake pkg-config
  openmpi-bin libopenmpi-dev
  freeglut3-dev libx11-dev libglu1-mesa-dev libgl1-mesa-dev libgl1-mesa-dri mesa-utils
  libsleef-dev libxxhash-dev libssl-dev
  xvfb
  python3 python3-xlib
  nlohmann-json3-dev libboost-dev libpng-dev
  # benchreport's results store: SOCI with its SQLite and PostgreSQL backends.
  libsoci-dev libsoci-sqlite3-4.0 libsoci-postgresql4.0 libpq-dev zlib1g-dev
)
test_packages=(
  libgtest-dev libbenchmark-dev
  mpich libmpich-dev
  clang libclang-rt-14-dev
  x11-utils xdotool apitrace imagemagick
  # The report pages' tests (a real browser) and the live view's (a real terminal).
  chromium fonts-dejavu-core tmux
  # A single-node Slurm the tests start themselves.
  slurmctld slurmd slurm-client munge
  # The results store's tests start a PostgreSQL server of their own (its client library and
  # SOCI's backends are in run).
  postgresql
)

usage() {
  echo "usage: $0 [run|test] | --list run|test" >&2
  exit 2
}

# The packages of profile $1 into the array packages.
select_profile() {
  case $1 in
    run) packages=("${run_packages[@]}") ;;
    test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    -*) usage ;;
    *) echo "$0: no profile named '$1' (profiles: run, test)" >&2; exit 2 ;;
  esac
}

if [ "${1-}" = --list ]; then
  [ $# -eq 2 ] || usage
  select_profile "$2"
  printf '%s\n' "${packages[@]}"
  exit 0
fi
[ $# -le 1 ] || usage
select_profile "${1-run}"

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "error: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive

# One line per step; apt's own output goes to the log, which is shown when a step fails.
log=$(mktemp "${TMPDIR:-/tmp}/install-deps.XXXXXX.log")
step() {
  local what=$1 status=0
  shift
  printf '%s ... ' "$what"
  "$@" >>"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    { echo "failed (exit status $status); the log, $log:"; cat "$log"; } >&2
    exit "$status"
  fi
  echo done
}

# What is enabled at boot, one a line: "systemd UNIT" for each link of systemd's, "sysv NAME" for
# each start link of System V's.
enabled_at_boot() {
  local link
  for link in /etc/systemd/system/*.wants/* /etc/rc[2-5].d/S*; do
    [ -L "$link" ] || continue
    case $link in
      /etc/rc*) echo "sysv ${link##*/S[0-9][0-9]}" ;;
      *) echo "systemd ${link##*/}" ;;
    esac
  done | sort -u
}

# Disables at boot what the lines "systemd UNIT" and "sysv NAME" on stdin name, without stopping
# anything: through systemctl where systemd runs and the helpers the packages' own scripts use
# (deb-systemd-helper keeps the choice, so that upgrades leave the unit disabled), and update-rc.d
# for System V's links.
disable_at_boot() {
  local kind name
  while read -r kind name; do
    case $kind in
      systemd)
        if [ -d /run/systemd/system ]; then
          "${sudo[@]}" systemctl disable "$name"
        fi
        "${sudo[@]}" deb-systemd-helper disable "$name"
        ;;
      sysv) "${sudo[@]}" update-rc.d "$name" disable ;;
    esac
  done
}

# The policy that refuses every start, in place while apt works; a policy already there is kept
# aside and put back.
policy=/usr/sbin/policy-rc.d
kept_policy=
refuse_starts() {
  if [ -e "$policy" ]; then
    kept_policy=$("${sudo[@]}" mktemp "$policy.kept.XXXXXX")
    "${sudo[@]}" mv "$policy" "$kept_policy"
  fi
  printf '#!/bin/sh\n# Left by install-deps.sh while it installs: no service starts.\nexit 101\n' |
    "${sudo[@]}" tee "$policy" >/dev/null
  "${sudo[@]}" chmod 755 "$policy"
}
allow_starts() {
  "${sudo[@]}" rm -f "$policy"
  if [ -n "$kept_policy" ]; then
    "${sudo[@]}" mv "$kept_policy" "$policy"
  fi
}

before=$(enabled_at_boot)
step "Updating the package lists" "${sudo[@]}" apt-get update
trap allow_starts EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
refuse_starts
step "Installing ${missing[*]} (log: $log)" \
  "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
enabled=$(comm -13 <(echo "$before") <(enabled_at_boot))
if [ -n "$enabled" ]; then
  names=$(echo "$enabled" | cut -d' ' -f2 | sed 's/\.service$//' | sort -u | paste -sd' ')
  step "Disabling at boot what the packages enabled: $names" disable_at_boot <<<"$enabled"
fi
