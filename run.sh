#!/usr/bin/env bash
# Installs what is missing, builds, and starts autounpack.
set -euo pipefail
cd "$(dirname "$0")"
. scripts/setup.sh
install_missing
build_project
if [ -x build/bin/autounpack ]; then
  exec build/bin/autounpack "$@"
else
  echo "Built. There is no program to start yet."
fi
