# Shared by the scripts: install what is missing, then configure one build tree.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Packages named PKG:ARCH need ARCH known to dpkg before apt-get update.
add_foreign_architectures() {
  local pkg arch
  for pkg in "$@"; do
    [[ "$pkg" == *:* ]] || continue
    arch=${pkg##*:}
    [[ "$arch" == "$(dpkg --print-architecture)" ]] && continue
    dpkg --print-foreign-architectures | grep -qx "$arch" || dpkg --add-architecture "$arch"
  done
}

install_deps() {
  local missing=()
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done < "$ROOT/scripts/deps.txt"
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    if [[ $(id -u) -ne 0 ]]; then
      echo "missing packages and not root: ${missing[*]}" >&2
      exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    # slapd without a configuration of its own: no database, no system server started
    echo "slapd slapd/no_configuration boolean true" | debconf-set-selections
    add_foreign_architectures "${missing[@]}"
    # Other apt runs on the machine may hold the lock for a while: wait for it.
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Locales the message and code-set tests switch between.
ZOR_LOCALES=("de_DE.UTF-8 UTF-8" "de_DE ISO-8859-1" "sv_SE.UTF-8 UTF-8" "en_US.UTF-8 UTF-8")
install_locales() {
  local have want missing=0
  have=$(locale -a 2>/dev/null | tr 'A-Z' 'a-z' | tr -d '-')
  for want in "${ZOR_LOCALES[@]}"; do
    local name=${want%% *}
    grep -qx "$(echo "$name" | tr 'A-Z' 'a-z' | tr -d '-')" <<<"$have" || missing=1
  done
  ((missing)) || return 0
  if [[ $(id -u) -ne 0 ]]; then
    echo "warning: test locales missing and not root; some tests will be skipped" >&2
    return 0
  fi
  for want in "${ZOR_LOCALES[@]}"; do
    grep -qxF "$want" /etc/locale.gen 2>/dev/null || echo "$want" >> /etc/locale.gen
  done
  locale-gen >/dev/null
}

# Every build compiles through ccache; the cache lives outside the checkout and paths
# below the checkout are hashed relative to it, so other clones and build folders hit too.
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/zor-ccache}
export CCACHE_BASEDIR=$ROOT
export CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

configure() {  # configure BUILD_DIR [cmake args...]
  local dir=$1; shift
  local launcher=()
  if command -v ccache >/dev/null; then
    # The cache settings travel with the tree, so a later `cmake --build` shares the cache too.
    local cc="env;CCACHE_DIR=$CCACHE_DIR;CCACHE_BASEDIR=$CCACHE_BASEDIR;CCACHE_NOHASHDIR=$CCACHE_NOHASHDIR;ccache"
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER="$cc" -DCMAKE_CXX_COMPILER_LAUNCHER="$cc")
  fi
  cmake -S "$ROOT" -B "$dir" -G Ninja "${launcher[@]}" "$@" >/dev/null
}
