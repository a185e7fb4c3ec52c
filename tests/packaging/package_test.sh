#!/usr/bin/env bash
# Makes the Debian package as a packager would (cpack -G DEB), checks it with
# Debian's own tools, installs it into a throwaway root (dpkg -x: the programs
# find their modules relative to themselves) and unpacks archives there with
# the installed programs as a normal user.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack"; }
debs=("$work"/out/autounpack_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single autounpack_*_amd64.deb: ${debs[*]}"
deb=${debs[0]}

# Dependencies found from the programs' and modules' own links.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6core6 libqt6gui6 libqt6widgets6 libqt6dbus6 liblhasa0 libmspack0 libisal2; do
  grep -qE "(^|, )$library( |,|$)" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# apt would install it here, from the archive's packages alone.
apt-get install --simulate --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt-get cannot install it"; }
grep -q '^Inst autounpack ' "$work/apt.log" || { cat "$work/apt.log"; fail "apt-get would not install it"; }

# lintian: no error (warnings and notes are reported, not failed on).
if command -v lintian >/dev/null; then
  lintian --allow-root --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || true
  cat "$work/lintian.log"
  ! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
fi

# The throwaway root, readable by everyone; a home of the normal user's own.
root="$work/root"
dpkg -x "$deb" "$root"
chmod 755 "$work"
mkdir -p "$work/home" "$work/in"
chown 65534:65534 "$work/home" "$work/in"
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups \
  env -i PATH=/usr/bin:/bin HOME="$work/home" "$@"; }

version=$(dpkg-deb -f "$deb" Version)
[ "$(as_user "$root/usr/bin/autounpack" --version)" = "autounpack $version" ] || fail "autounpack --version"
[ "$(as_user "$root/usr/bin/autounpack-cli" --version)" = "autounpack-cli $version" ] ||
  fail "autounpack-cli --version"
MANWIDTH=100 man -l "$root/usr/share/man/man1/autounpack-cli.1.gz" 2>&1 | grep -q 'autounpack-cli - unpack' ||
  fail "man autounpack-cli"
desktop=$root/usr/share/applications/autounpack.desktop
grep -qx 'Exec=autounpack' "$desktop" && grep -qx 'Icon=autounpack' "$desktop" || fail "menu entry"
[ -f "$root/usr/share/icons/hicolor/scalable/apps/autounpack.svg" ] || fail "icon"

# Unpacking as a normal user: the archive comes apart beside itself and goes,
# the report lands in the user's state folder, nothing beside the programs.
mkdir -p "$work/made/doc"
echo "read me" >"$work/made/doc/readme.txt"
(cd "$work/made" && zip -qr ../in/pack.zip doc)
chown 65534:65534 "$work/in/pack.zip"
touch -d '-1 minute' "$work/in/pack.zip"
lines=$(as_user "$root/usr/bin/autounpack-cli" unpack "$work/in/pack.zip") || fail "unpack: $lines"
[ "$lines" = "done $work/in/pack.zip" ] || fail "unpack said: $lines"
[ "$(cat "$work/in/pack_doc_readme.txt")" = "read me" ] || fail "the file was not placed"
[ ! -e "$work/in/pack.zip" ] || fail "the archive stayed"
[ -s "$work/home/.local/state/autounpack/autounpack-cli.log" ] || fail "no run log in the state folder"
[ "$(ls "$root/usr/bin")" = "$(printf 'autounpack\nautounpack-cli')" ] || fail "files beside the programs"
echo "package ok: $deb"
