#!/usr/bin/env bash
# Installs what Korvane needs to build and test, from Debian's packages only.
# Qt comes with its recommended packages, which its offscreen runtime may need.
# The MQTT bridge needs libmosquitto and nlohmann's JSON, found by pkg-config.
set -euo pipefail
"$(dirname "$0")/install-missing.sh" --with-recommends cmake g++ make qt6-base-dev fonts-dejavu-core
"$(dirname "$0")/install-missing.sh" pkg-config libmosquitto-dev nlohmann-json3-dev
