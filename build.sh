#!/usr/bin/env bash
# Usage: ./build.sh run | test | build | deps
#   run   - install missing packages, build (Release) and start the program
#   test  - install missing packages, build and run every test
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}

install_deps() {
    local missing=()
    while read -r pkg; do
        [[ -z "$pkg" || "$pkg" == \#* ]] && continue
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done < "$ROOT/scripts/debian-packages.txt"
    if ((${#missing[@]})); then
        echo "Installing: ${missing[*]}"
        local sudo=""
        [[ $(id -u) -ne 0 ]] && sudo="sudo"
        $sudo apt-get update -qq
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

build() {
    local gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    if [[ ! -f "$BUILD_DIR/CMakeCache.txt" ]]; then
        cmake -S "$ROOT" -B "$BUILD_DIR" "${gen[@]}" -DCMAKE_BUILD_TYPE=Release
    fi
    cmake --build "$BUILD_DIR" -j "$(nproc)"
}

case "${1:-}" in
    deps)
        install_deps ;;
    build)
        install_deps; build ;;
    test)
        install_deps; build
        export QT_QPA_PLATFORM=offscreen
        cd "$BUILD_DIR"
        ctest --output-on-failure -j "$(nproc)" ;;
    run)
        install_deps; build
        exec "$BUILD_DIR/app/tessaryx" ;;
    *)
        echo "usage: $0 run|test|build|deps" >&2; exit 2 ;;
esac
