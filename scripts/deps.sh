# Installs the Debian packages a step needs, with sudo when not run as root, and
# only when one of them is missing. Sourced by the set-up scripts.
vek_install() {
  local missing=()
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  echo "installing: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

VEK_BUILD_PACKAGES=(build-essential cmake pkg-config zlib1g-dev libminizip-dev libssl-dev)
VEK_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  python3 python3-olefile libgsf-bin libxml2-utils zip unzip locales libgsl-dev)
# llvm-14 brings the symbolizer: sanitizer reports and suppressions need symbol names.
VEK_SANITIZER_PACKAGES=(clang-14 libclang-rt-14-dev llvm-14)
