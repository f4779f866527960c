#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need; a no-op when all are present.
set -euo pipefail

packages=(
    juce-modules-source juce-modules-source-data cmake ninja-build g++ pkg-config
    libgtest-dev libbenchmark-dev libasound2-dev libjack-jackd2-dev libcurl4-gnutls-dev
    libfreetype-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
    xvfb xauth x11-utils sox lame fonts-dejavu-core fonts-dejavu-extra python3 libcpp-httplib-dev jackd2 xdotool
)

# One query for all of them: the test of the program's start runs this on a loaded machine.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    grep -qx "$p install ok installed" <<< "$installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    sudo_cmd=""
    [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $sudo_cmd apt-get update -q
    $sudo_cmd apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
