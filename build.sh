#!/usr/bin/env bash
# Usage: ./build.sh run | test | asan | package | build | deps
#   run     - install missing packages, build (Release) and start the program (with the
#             arguments that follow: a picture and a point file)
#   test    - install missing packages, build with warnings as errors and run every test
#   asan    - the same in build-asan with AddressSanitizer and UndefinedBehaviorSanitizer
#   package - the Debian package, built in build-package; its path is the last line printed
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)
BUILD_DIR=${BUILD_DIR:-$ROOT/build}
JOBS=${JOBS:-$(nproc)}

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

# build <dir> <cmake options...>: configures (again, so the options always hold) and builds.
build() {
    local dir=$1
    shift
    local gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    if [[ -f "$dir/CMakeCache.txt" ]]; then
        cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
    else
        cmake -S "$ROOT" -B "$dir" "${gen[@]}" "$@"
    fi
    cmake --build "$dir" -j "$JOBS"
}

run_tests() {
    export QT_QPA_PLATFORM=offscreen
    ctest --test-dir "$1" --output-on-failure -j "$JOBS"
}

case "${1:-}" in
    deps)
        install_deps ;;
    build)
        install_deps; build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release ;;
    test)
        install_deps
        build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DTESSARYX_WERROR=ON -DBUILD_TESTING=ON
        run_tests "$BUILD_DIR" ;;
    asan)
        install_deps
        ASAN_DIR=${ASAN_DIR:-$ROOT/build-asan}
        build "$ASAN_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARYX_SANITIZE=ON -DBUILD_TESTING=ON
        # Leaks are checked; those inside Qt, fontconfig, GDAL and PROJ are
        # listed, with the reason, in scripts/lsan-suppressions.txt. A failed
        # huge allocation throws std::bad_alloc as without the sanitizer.
        export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
        export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
        export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan-suppressions.txt:print_suppressions=0
        run_tests "$ASAN_DIR" ;;
    package)
        install_deps
        PACKAGE_DIR=${PACKAGE_DIR:-$ROOT/build-package}
        # Installed under /usr; the programs find their data relative to themselves.
        build "$PACKAGE_DIR" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DCMAKE_INSTALL_PREFIX=/usr
        rm -f "$PACKAGE_DIR"/*.deb
        (cd "$PACKAGE_DIR" && cpack -G DEB)
        debs=("$PACKAGE_DIR"/*.deb)
        [[ -f "${debs[0]}" ]] || { echo "no package was made in $PACKAGE_DIR" >&2; exit 1; }
        echo "${debs[0]}" ;;
    run)
        shift   # the rest goes to the program: ./build.sh run PICTURE POINTS
        install_deps; build "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release
        exec "$BUILD_DIR/app/tessaryx" "$@" ;;
    *)
        echo "usage: $0 run|test|asan|package|build|deps" >&2; exit 2 ;;
esac
