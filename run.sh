#!/usr/bin/env bash
# Installs what building and running need, builds the programs, and starts autounpack.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
install_missing "${RUN_PACKAGES[@]}"
build_programs
if [ -x build/bin/autounpack ]; then
  exec build/bin/autounpack "$@"
else
  echo "Built. There is no program to start yet."
fi
