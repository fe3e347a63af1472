#!/usr/bin/env bash
# Installs what Korvane needs to build and test, from Debian's packages only.
# Qt comes with its recommended packages, which its offscreen runtime may need.
set -euo pipefail
"$(dirname "$0")/install-missing.sh" --with-recommends cmake g++ make qt6-base-dev fonts-dejavu-core
