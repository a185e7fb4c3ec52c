#!/usr/bin/env bash
# Installs the Windows cross toolchain and Wine, then cross-builds the
# libraries the program links (libarchive, liblhasa, libmspack, ISA-L) and
# GoogleTest, static, into one prefix. Debian packages none of them for
# MinGW, so they come from Debian's source packages, at the versions the
# Linux build uses. zlib is Debian's own MinGW package.
#
# The prefix is build-windows/deps, or AUTOUNPACK_WINDOWS_DEPS. Each library
# leaves a stamp holding its source version and recipe: a rerun skips what
# is already built and rebuilds what changed.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
. "$top/scripts/setup.sh"

WINDOWS_PACKAGES=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev nasm
  wine wine64 fonts-vlgothic xvfb
  cmake ninja-build make autoconf automake libtool pkg-config
  dpkg-dev googletest
)
# The Linux packages whose sources are cross-built, and a recipe revision
# for each: raising one rebuilds that library.
declare -A RECIPE=([libarchive-dev]=1 [liblhasa-dev]=1 [libmspack-dev]=1 [libisal-dev]=1
                   [googletest]=1)

prefix="${AUTOUNPACK_WINDOWS_DEPS:-$top/build-windows/deps}"
mkdir -p "$prefix"
prefix="$(cd "$prefix" && pwd)"
work="$prefix/work"
stamps="$prefix/stamps"
host=x86_64-w64-mingw32
toolchain="$top/cmake/windows-x86_64.cmake"
jobs="$(nproc)"
# A configure check that runs a program would start Wine: never in the
# user's own prefix.
export WINEPREFIX="$prefix/wine" WINEDEBUG=-all

# Wall time of each step, printed as it ends and summed up at the end.
timings=()
timed() {
  local name="$1" start tenths
  shift
  start=$(date +%s%N)
  "$@"
  tenths=$((($(date +%s%N) - start) / 100000000))
  timings+=("$(printf '%-12s %5d.%d s' "$name" $((tenths / 10)) $((tenths % 10)))")
  echo "== ${timings[-1]}"
}

# --- sources: a private apt configuration --------------------------------
# deb-src entries for the suites and components the system's own deb entries
# name, in lists of our own: the system's sources and lists stay untouched.
apt_dir="$prefix/apt"
apt_options=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
)
# As root, apt hands downloads to its own user, who may not write here.
[ "$(id -u)" -eq 0 ] && apt_options+=(-o APT::Sandbox::User=root)

write_source_entries() {
  rm -rf "$apt_dir/sources.list.d"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  local f
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # One stanza per paragraph; only those whose types include deb, as deb-src.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
           sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
}

# "source-package version" of a Linux package: the installed one, else the
# one apt would install.
source_of() {
  local package="$1" line
  line="$(dpkg-query -W -f='${db:Status-Status} ${source:Package} ${source:Version}\n' "$package" \
    2>/dev/null || true)"
  if [[ "$line" == installed\ * ]]; then
    echo "${line#installed }"
    return
  fi
  apt-cache show --no-all-versions "$package" | awk '
    /^Package:/ { name = $2 } /^Version:/ { version = $2 }
    /^Source:/ { name = $2; if ($3 ~ /^\(/) { source_version = substr($3, 2, length($3) - 2) } }
    END { print name, (source_version != "" ? source_version : version) }'
}

fetch_sources() {
  local package name version
  write_source_entries
  apt-get "${apt_options[@]}" update >/dev/null
  mkdir -p "$work"
  for package in libarchive-dev liblhasa-dev libmspack-dev libisal-dev; do
    read -r name version <<<"$(source_of "$package")"
    [ -d "$work/$name-$version" ] && continue
    rm -rf "${work:?}/$name-$version.partial"
    mkdir -p "$work/$name-$version.partial"
    (cd "$work/$name-$version.partial" &&
      apt-get "${apt_options[@]}" source -q "$name=$version" >/dev/null)
    mv "$work/$name-$version.partial" "$work/$name-$version"
  done
}

# The unpacked source tree of a fetched package.
source_tree() {
  local dir="$work/$1-$2"
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# --- the libraries ------------------------------------------------------------
build_libarchive() {
  local src="$1" options=() option
  # Every optional part off but zlib: the program reads zip, and writes it.
  for option in $(grep -o '^OPTION(ENABLE_[A-Za-z0-9_]*' "$src/CMakeLists.txt" | cut -d'(' -f2); do
    options+=("-D$option=OFF")
  done
  rm -rf "$work/libarchive-build"
  cmake -S "$src" -B "$work/libarchive-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DAUTOUNPACK_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -C "$top/cmake/windows-libarchive-cache.cmake" \
    "${options[@]}" -DENABLE_ZLIB=ON -DENABLE_INSTALL=ON \
    -DZLIB_LIBRARY="/usr/$host/lib/libz.a" -DZLIB_INCLUDE_DIR="/usr/$host/include" \
    -DPOSIX_REGEX_LIB=NONE
  cmake --build "$work/libarchive-build" -j "$jobs" --target archive_static
  # Only the static library and the two public headers.
  install -d "$prefix/lib" "$prefix/include"
  install -m 644 "$work/libarchive-build/libarchive/libarchive_static.a" "$prefix/lib/libarchive.a"
  install -m 644 "$src/libarchive/archive.h" "$src/libarchive/archive_entry.h" "$prefix/include"
}

build_lhasa() {
  local src="$1"
  (cd "$src" && autoreconf -fi &&
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static &&
    make -C lib -j "$jobs" && make -C lib install)
}

build_libmspack() {
  local src="$1"
  (cd "$src" &&
    ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static &&
    make -j "$jobs" libmspack.la &&
    make install-libLTLIBRARIES install-includeHEADERS)
}

build_isal() {
  local src="$1"
  (cd "$src" && make -f Makefile.unx -j "$jobs" arch=mingw AS=nasm CC=$host-gcc-posix \
    AR=$host-ar lib)
  install -d "$prefix/lib" "$prefix/include/isa-l"
  install -m 644 "$src/bin/isa-l.a" "$prefix/lib/libisal.a"
  install -m 644 "$src/include/"*.h "$prefix/include/isa-l"
}

build_googletest() {
  rm -rf "$work/googletest-build"
  cmake -S /usr/src/googletest -B "$work/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DAUTOUNPACK_WINDOWS_DEPS="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON
  cmake --build "$work/googletest-build" -j "$jobs"
  cmake --install "$work/googletest-build"
}

# Runs a build step with its output in a log, shown only when the step fails.
logged() {
  local log="$1" status=0
  shift
  # Started apart and awaited rather than tested by `if` or `||`, under
  # which set -e would not stop the step at its first failing command.
  "$@" >"$log" 2>&1 &
  wait $! || status=$?
  if [ $status -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "Failed; the whole output is in $log" >&2
    return $status
  fi
}

# Builds one library unless its stamp says this version and recipe are built.
build_one() {
  local package="$1" builder="$2" name version src stamp
  read -r name version <<<"$(source_of "$package")"
  stamp="$version recipe ${RECIPE[$package]}"
  if [ "$(cat "$stamps/$name" 2>/dev/null)" = "$stamp" ]; then
    return 0
  fi
  if [ "$package" = googletest ]; then
    src=/usr/src/googletest
  else
    src="$(source_tree "$name" "$version")"
  fi
  echo "Building $name $version for Windows"
  rm -f "$stamps/$name"
  timed "$name" logged "$work/$name.log" "$builder" "$src"
  mkdir -p "$stamps"
  echo "$stamp" >"$stamps/$name"
}

all_built() {
  local package name version
  for package in "${!RECIPE[@]}"; do
    read -r name version <<<"$(source_of "$package")"
    [ "$(cat "$stamps/$name" 2>/dev/null)" = "$version recipe ${RECIPE[$package]}" ] || return 1
  done
}

timed packages install_missing "${WINDOWS_PACKAGES[@]}"
if ! all_built; then
  timed sources fetch_sources
  build_one libarchive-dev build_libarchive
  build_one liblhasa-dev build_lhasa
  build_one libmspack-dev build_libmspack
  build_one libisal-dev build_isal
  build_one googletest build_googletest
fi
printf '%s\n' "${timings[@]}"
echo "Windows libraries in $prefix"
