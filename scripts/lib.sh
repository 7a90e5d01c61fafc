# Shared by scripts/test and scripts/run.

# Installs the Debian packages of scripts/deps.txt that are missing. A package that brings a system
# service (nginx) must not start it, now or at boot: the tests start their own servers from their own
# configs. Services are held back during the install and the ones it brought are disabled afterwards.
qv_install_deps() {
  local root="$1" missing=() pkg status
  while read -r pkg; do
    pkg="${pkg%%#*}"; pkg="${pkg// /}"
    [ -n "$pkg" ] || continue
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$pkg")
  done < "$root/scripts/deps.txt"
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" = 0 ] || sudo="sudo"
  # invoke-rc.d asks policy-rc.d before starting anything; 101 means "not allowed". One already there
  # (a container's own) is left as it is.
  local policy=/usr/sbin/policy-rc.d ours=""
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\n# Written by scripts/lib.sh for the length of a package install.\nexit 101\n' |
      $sudo tee "$policy" >/dev/null
    $sudo chmod 755 "$policy"
    ours=1
    # Removed however the install ends.
    trap "$sudo rm -f $policy" EXIT
  fi
  local before rc=0
  before="$(qv_enabled_services)"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" ||
    rc=$?
  if [ -n "$ours" ]; then
    $sudo rm -f "$policy"
    trap - EXIT
  fi
  if [ $rc != 0 ]; then
    echo "package install failed ($rc)" >&2
    return $rc
  fi
  # A package's own scripts enable its service for boot even when the start was refused: disable every
  # service the install enabled.
  local name
  for name in $(comm -13 <(echo "$before") <(qv_enabled_services)); do
    if command -v systemctl >/dev/null; then
      $sudo systemctl disable --quiet "$name.service" 2>/dev/null || true
      # Under a running systemd a start may have slipped past policy-rc.d (a socket, a timer): stop it.
      if [ -d /run/systemd/system ]; then $sudo systemctl stop "$name.service" 2>/dev/null || true; fi
    fi
    if [ -e "/etc/init.d/$name" ] && command -v update-rc.d >/dev/null; then
      $sudo update-rc.d "$name" disable >/dev/null 2>&1 || true
    fi
    echo "service $name installed but left disabled"
  done
}

# The services enabled for boot, one name a line, sorted: systemd's wanted units and SysV start links.
qv_enabled_services() {
  local link
  for link in /etc/systemd/system/*.wants/*.service /etc/rc[2-5].d/S*; do
    [ -L "$link" ] || continue
    case "$link" in
      *.service) basename "$link" .service ;;
      *) basename "$link" | sed 's/^S[0-9]*//' ;;
    esac
  done | sort -u
}

# No debug information: nothing reads it (crash reports name functions from dynamic symbols, sanitizer
# reports from symbols too), and it costs compile and link time. Pass -DCMAKE_CXX_FLAGS_RELWITHDEBINFO
# (and the C one) to debug.
qv_configure() {
  local root="$1" build="$2"; shift 2
  qv_ccache_env "$root"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g0" \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g0" \
    -DPython3_EXECUTABLE=/usr/bin/python3.11 \
    "$@"
}

# ccache keys objects by paths relative to the checkout, so a clone in another folder (CI's, a second
# work tree) reuses what an earlier build compiled. Exported for the builds that follow the configure step.
# Built with QV_PRECOMPILE_HEADERS, test programs include a precompiled header: ccache can only cache those
# compiles (and the header's own) when it may leave out the checks that a precompiled header defeats: the
# time macros, definitions made before the header, and the age of an included file (the header is written
# moments before its users compile).
qv_ccache_env() {
  export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$1}"
  export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
  local sloppiness="${CCACHE_SLOPPINESS:-}" item
  for item in pch_defines time_macros include_file_mtime include_file_ctime; do
    case ",$sloppiness," in
      *",$item,"*) ;;
      *) sloppiness="${sloppiness:+$sloppiness,}$item" ;;
    esac
  done
  export CCACHE_SLOPPINESS="$sloppiness"
}
