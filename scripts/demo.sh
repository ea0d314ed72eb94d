#!/usr/bin/env bash
# Builds and installs the package, then runs a short demonstration of what it does.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd /tmp && python3 "$OLDPWD/scripts/demo.py"
