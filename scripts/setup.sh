#!/usr/bin/env bash
# Installs every Debian 12 package needed to build, run and test the project.
# Idempotent: packages already present are left alone. Works as root or via sudo.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcli11-dev libicu-dev
  libzint-dev libstb-dev libdeflate-dev libxxhash-dev zlib1g-dev
  libspng-dev libjpeg62-turbo-dev libgif-dev
  libharfbuzz-dev libfontconfig-dev
  clang libclang-rt-14-dev clang-format
  qt6-base-dev qt6-base-dev-tools libgl-dev
  fonts-urw-base35 fonts-dejavu-core fonts-wqy-microhei
  poppler-utils qpdf mupdf-tools zbar-tools python3-zxing-cpp python3-numpy
  cups libcups2-dev
  xvfb xauth
  time python3
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
