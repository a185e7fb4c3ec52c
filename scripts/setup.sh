# Sourced by run.sh and test.sh: installs what is missing, then configures and
# builds into build/. Works as root, or as a user with sudo.

# What building and running the programs needs (./run.sh).
RUN_PACKAGES=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libarchive-dev liblhasa-dev libmspack-dev libisal-dev
  help2man
)
# Everything: the programs, the tests, the benchmarks and the package (./test.sh).
PACKAGES=(
  "${RUN_PACKAGES[@]}"
  libgtest-dev
  zip unzip jlha-utils gcab python3
  libarchive-tools lhasa cabextract 7zip libdeflate-dev zlib1g-dev
  strace btrfs-progs osslsigncode openssl
  fonts-vlgothic fonts-liberation2
  dbus-daemon libglib2.0-bin
  xvfb openbox x11-utils
  dpkg-dev file fakeroot lintian appstream desktop-file-utils
)

# What scripts/fuzz.sh needs besides: clang and its libFuzzer and sanitizer runtimes.
FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Installs those of the packages named (all of PACKAGES when none is) that are missing.
install_missing() {
  local wanted=("$@") missing=()
  [ ${#wanted[@]} -eq 0 ] && wanted=("${PACKAGES[@]}")
  for p in "${wanted[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
      echo "These packages are missing and installing them needs root or sudo:" >&2
      echo "  ${missing[*]}" >&2
      return 1
    fi
    sudo="sudo"
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" ||
    { $sudo apt-get update && $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"; }
}

# Configures build/ and builds everything: the programs, the tests and the benchmarks.
build_project() {
  local top
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DAUTOUNPACK_TESTS=ON >/dev/null
  cmake --build "$top/build" -j "$(nproc)"
}

# Builds the two programs, their modules and the unpack helper alone. A fresh
# build/ is configured without the tests; one that has them keeps them.
build_programs() {
  local top options=()
  top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
  [ -f "$top/build/CMakeCache.txt" ] || options+=(-DAUTOUNPACK_TESTS=OFF)
  cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
  cmake --build "$top/build" -j "$(nproc)" --target autounpack autounpack-cli archivers
}
