# Sourced by scripts/windows-deps and scripts/wasm-deps: Debian's source
# packages of the machine's own suite, fetched with `apt-get source`. Needs
# as_root from scripts/packages.sh.

# `apt-get source` needs a deb-src entry for the Debian suite the machine
# uses. When there is none, one is added for the archive the machine already
# installs from, and for the same suites of it: a mirror, or a proxy of one,
# may be all the machine can reach. apt knows a configured archive's suites
# once their lists are fetched.
debian_source_entries() {
  local suite uri suites updates
  suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
  [ -n "$(_debian_index_uris Packages "$suite")" ] || as_root apt-get update -qq
  if [ -z "$(_debian_index_uris Sources "$suite")" ]; then
    uri=$(_debian_index_uris Packages "$suite" | head -n 1)
    uri=${uri:-http://deb.debian.org/debian/}
    suites=$suite
    updates=$(_debian_index_uris Packages "$suite-updates")
    if grep -qxF "$uri" <<<"$updates"; then suites+=" $suite-updates"; fi
    echo "Adding a deb-src entry for Debian $suites from $uri" >&2
    as_root tee /etc/apt/sources.list.d/qvx-debian-src.sources >/dev/null <<EOS
Types: deb-src
URIs: $uri
Suites: $suites
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOS
    as_root apt-get update -qq
  elif ! apt-cache showsrc zlib 2>/dev/null | grep -q '^Version:'; then
    as_root apt-get update -qq
  fi
}

# The archives that serve an index (Packages or Sources) of a suite's main.
_debian_index_uris() {
  apt-get indextargets --format '$(REPO_URI)' "Identifier: $1" "Release: $2" 'Component: main' | sort -u
}

debian_source_version() {
  apt-cache showsrc "$1" | awk '/^Version:/ { print $2; exit }'
}

# Unpacks the source package PKG at VERSION into WORK/PKG and prints its
# folder.
debian_source_fetch() {
  local pkg=$1 version=$2 dir="$3/$1"
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$dir" && apt-get source -qq "$pkg=$version" >/dev/null 2>"$dir/fetch.log") || {
    cat "$dir/fetch.log" >&2
    return 1
  }
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}
