# Sourced by scripts/setup, scripts/windows and scripts/windows-deps: how a
# script gets root for the system's package tool and what it installs.

# Runs a command as root: directly when the script runs as root, else
# through sudo. A machine with neither (a fresh Debian has no sudo unless it
# was chosen at install) is told what to do instead of "sudo: command not
# found".
as_root() {
  if [ "$(id -u)" -eq 0 ]; then
    "$@"
  elif command -v sudo >/dev/null 2>&1; then
    sudo "$@"
  else
    echo "$0: this needs root: $*" >&2
    echo "$0: run it as root, or install sudo and run it as a user that may use sudo" >&2
    return 1
  fi
}

# Installs those of the named Debian packages that are not installed yet.
install_missing() {
  local p missing=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "Installing: ${missing[*]}" >&2
  as_root apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
