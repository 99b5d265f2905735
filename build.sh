#!/usr/bin/env bash
# Usage: ./build.sh run | test | asan | fuzz [SECONDS] | package | build | deps
#   run     - install missing packages, build (Release) and start the program (with the
#             arguments that follow: a picture and a point file)
#   test    - install missing packages, build with warnings as errors and run every test
#   asan    - the same in build-asan with AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz    - the libFuzzer targets of tests/fuzz, built with clang in build-fuzz and run
#             SECONDS each (60 unless given); fails on a crash, leak or sanitizer report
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

# configure <dir> <cmake options...>: configures (again, so the options always hold).
configure() {
    local dir=$1
    shift
    local gen=()
    command -v ninja >/dev/null && gen=(-G Ninja)
    # ccache, where present, lets the several build folders share their objects.
    command -v ccache >/dev/null && gen+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    if [[ -f "$dir/CMakeCache.txt" ]]; then
        cmake -S "$ROOT" -B "$dir" "$@" >/dev/null
    else
        cmake -S "$ROOT" -B "$dir" "${gen[@]}" "$@"
    fi
}

# build <dir> <cmake options...>: configures and builds everything.
build() {
    configure "$@"
    cmake --build "$1" -j "$JOBS"
}

# run_fuzzers <dir> <seconds>: each target of tests/fuzz for that long, from its
# seeds (committed point files, generated pictures) and what earlier runs in
# <dir> kept. A crash, leak, timeout or sanitizer report leaves the input in
# <dir>/artifacts and fails the run once every target has had its turn.
run_fuzzers() {
    local dir=$1 seconds=$2 failed=()
    local seeds=$ROOT/tests/fuzz/corpus
    rm -rf "$dir/seeds" "$dir/tmp"
    mkdir -p "$dir/seeds/picture" "$dir/corpus" "$dir/artifacts" "$dir/logs" "$dir/tmp"
    /usr/bin/python3 "$ROOT/tests/fuzz/make_picture_seeds.py" "$dir/seeds/picture"
    export TMPDIR=$dir/tmp
    export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1
    export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
    export LSAN_OPTIONS=suppressions=$ROOT/scripts/lsan-suppressions.txt:print_suppressions=0
    local target seed extra
    for target in fuzz_points_txt fuzz_points_csv fuzz_points_xml fuzz_picture; do
        case $target in
            fuzz_points_*) seed=$seeds/points_${target#fuzz_points_} ;;
            fuzz_picture) seed=$dir/seeds/picture ;;
        esac
        extra=()
        [[ $target == fuzz_points_xml ]] && extra=(-dict="$ROOT/tests/fuzz/points_xml.dict")
        mkdir -p "$dir/corpus/$target"
        echo "Fuzzing $target for $seconds s"
        if "$dir/tests/fuzz/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
            -print_final_stats=1 -artifact_prefix="$dir/artifacts/$target-" "${extra[@]}" \
            "$dir/corpus/$target" "$seed" >"$dir/logs/$target.log" 2>&1; then
            grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|peak_rss_mb)' "$dir/logs/$target.log" || true
        else
            tail -n 60 "$dir/logs/$target.log"
            echo "$target FAILED: the input is in $dir/artifacts, the whole log in $dir/logs/$target.log" >&2
            failed+=("$target")
        fi
    done
    if ((${#failed[@]})); then
        echo "Fuzzing found faults in: ${failed[*]}" >&2
        return 1
    fi
    echo "Fuzzing found nothing in $seconds s per target."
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
    fuzz)
        install_deps
        FUZZ_DIR=${FUZZ_DIR:-$ROOT/build-fuzz}
        seconds=${2:-60}
        [[ $seconds =~ ^[1-9][0-9]*$ ]] || { echo "fuzz: SECONDS must be a whole number above 0" >&2; exit 2; }
        # Only the engine and the targets: the fuzzers reach nothing else.
        configure "$FUZZ_DIR" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DTESSARYX_FUZZ=ON -DBUILD_TESTING=OFF
        cmake --build "$FUZZ_DIR" --target tessaryx_fuzzers -j "$JOBS"
        run_fuzzers "$FUZZ_DIR" "$seconds" ;;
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
        echo "usage: $0 run|test|asan|fuzz [SECONDS]|package|build|deps" >&2; exit 2 ;;
esac
