# Sourced by the command that runs the Windows tests, with the build folder
# as its argument:  . scripts/windows/wine-env.sh build-windows
# Gives the run a Wine prefix of its own under the build folder (made once),
# starts one persistent wineserver for the whole run, and ends it when the
# sourcing shell exits, however it exits.

autounpack_wine_build="$(cd "${1:?the build folder}" && pwd)"
export WINEPREFIX="$autounpack_wine_build/wine"
export WINEDEBUG=-all
# Nothing offers to install Mono or Gecko: the programs use neither.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export WINEARCH=win64

# Wine's service processes inherit the standard streams of the process that
# starts them and outlive it: a pipe handed to them (ctest's, a `| tee`'s)
# would stay open until the server ends. Every Wine start here gets none.
autounpack_wine_quiet() {
  "$@" </dev/null >>"$autounpack_wine_build/wine.log" 2>&1
}

autounpack_wine_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
}

if [ ! -f "$WINEPREFIX/.autounpack-ready" ]; then
  rm -rf "$WINEPREFIX"
  autounpack_wine_quiet wineboot -i
  # Japanese text is drawn with a font that exists here.
  autounpack_wine_quiet wine reg add 'HKCU\Software\Wine\Fonts\Replacements' \
    /v 'MS UI Gothic' /t REG_SZ /d 'VL Gothic' /f
  autounpack_wine_quiet wineserver -w
  touch "$WINEPREFIX/.autounpack-ready"
fi

# One server for every test process (each then starts in about a third of
# the time), and the prefix's services started here rather than under ctest.
trap autounpack_wine_stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP
autounpack_wine_quiet wineserver -p
autounpack_wine_quiet wine wineboot
