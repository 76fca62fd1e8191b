#!/usr/bin/env bash
# Installs what is missing, then checks the tree in stages, each reported by name and time:
#   build       g++, warnings as errors (build/)
#   unit        the unit tests on it, every fuzz corpus replayed among them
#   format      every C++ file as clang-format-14 writes it; no include by a relative path
#   texts       the English source of the window's texts holds every text the code has
#   e2e-slow    the end-to-end and slow tests on the g++ build
#   clang       clang, warnings as errors, AddressSanitizer and UBSan (build-asan/)
#   sanitizers  the unit tests on the clang build
#   fuzz        60 s of libFuzzer per target (build-fuzz/), where clang is present
#   package     the Debian package, built and checked as a user meets it
#   isolation   that no test wrote into the home or left dbus-* sockets or lightwren-test-*
#               folders in the temporary folder (every test stage runs with an empty, read-only
#               home of its own and no XDG folders set)
# Usage: scripts/run-tests.sh [STAGE...]   (every stage by default, in this order)
# A failed stage does not stop the later ones; the status is 1 if any failed.
set -uo pipefail
cd "$(dirname "$0")/.."
all=(build unit format texts e2e-slow clang sanitizers fuzz package isolation)
stages=("${@:-${all[@]}}")
jobs=$(nproc)
fuzz_seconds=${LIGHTWREN_FUZZ_SECONDS:-60}

scripts/install-deps.sh || exit 1

tmp=${TMPDIR:-/tmp}
leftovers() { find "$tmp" -maxdepth 1 \( -name 'dbus-*' -o -name 'lightwren-test-*' \) 2>/dev/null | sort; }
before=$(mktemp)
leftovers >"$before"
home=$(mktemp -d "$tmp/lightwren-home.XXXXXX")
chmod 555 "$home"
trap 'chmod -R u+w "$home"; rm -rf "$home" "$before"' EXIT
# What every test runs under: the tests make their own folders, and reach the user's none.
isolated() {
    env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_RUNTIME_DIR \
        HOME="$home" "$@"
}

configure() { # DIR [CMAKE OPTIONS...]
    local dir=$1
    shift
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIGHTWREN_WERROR=ON "$@" >/dev/null
}

stage_build() {
    configure build && cmake --build build -j"$jobs"
}
stage_unit() {
    isolated ctest --test-dir build -j"$jobs" -L unit --output-on-failure --timeout 600
}
stage_format() {
    local files
    mapfile -t files < <(git ls-files '*.cpp' '*.h')
    clang-format-14 --dry-run --Werror "${files[@]}" || return 1
    # A relative path would reach a layer the target does not link, past its include scope.
    ! git grep -n '#include "\.\./' -- src tools
}
stage_texts() {
    cmake --build build --target update_translations >/dev/null &&
        python3 data/translations/english_plurals.py &&
        git diff --exit-code -- data/translations ||
        { echo "run: cmake --build build --target update_translations && python3 data/translations/english_plurals.py"; return 1; }
}
stage_e2e-slow() {
    isolated ctest --test-dir build -j"$jobs" -L 'e2e|slow' -E '^debian_package$' --output-on-failure --timeout 600
}
stage_clang() {
    CC=clang CXX=clang++ configure build-asan -DLIGHTWREN_SANITIZE=ON && cmake --build build-asan -j"$jobs"
}
stage_sanitizers() {
    # The toolkit's own leaks, and nothing of ours: see the file. Its stacks run through Qt, which
    # keeps no frame pointers: only the slow unwinder sees far enough to match them.
    ASAN_OPTIONS=fast_unwind_on_malloc=0 LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0" \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        isolated ctest --test-dir build-asan -j"$jobs" -L unit --output-on-failure --timeout 900
}
stage_fuzz() {
    if ! command -v clang++ >/dev/null; then
        echo "no clang: fuzzing skipped"
        return 0
    fi
    CC=clang CXX=clang++ configure build-fuzz -DLIGHTWREN_FUZZ=ON -DLIGHTWREN_SANITIZE=ON -DLIGHTWREN_DESKTOP=OFF \
        -DBUILD_TESTING=OFF -DLIGHTWREN_BENCH=OFF || return 1
    cmake --build build-fuzz -j"$jobs" || return 1
    local targets=() target status=0
    for target in fuzz/corpus/*/; do targets+=("$(basename "$target")"); done
    # New inputs go to a scratch corpus; a crash leaves its input in build-fuzz/artifacts/.
    mkdir -p build-fuzz/artifacts
    run_one() {
        local name=$1 found=build-fuzz/found/$1 dict=()
        mkdir -p "$found"
        [[ -f fuzz/$name.dict ]] && dict=(-dict="fuzz/$name.dict")
        build-fuzz/fuzz/fuzz_"$name" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
            -artifact_prefix=build-fuzz/artifacts/"$name"- "${dict[@]}" "$found" fuzz/corpus/"$name" \
            >build-fuzz/"$name".log 2>&1
    }
    # As many at once as there are cores.
    local pids=() names=() i
    for target in "${targets[@]}"; do
        run_one "$target" &
        pids+=($!) names+=("$target")
        if ((${#pids[@]} % jobs == 0)); then
            for i in "${!pids[@]}"; do wait "${pids[$i]}" || { status=1; tail -n 30 build-fuzz/"${names[$i]}".log; }; done
            pids=() names=()
        fi
    done
    for i in "${!pids[@]}"; do wait "${pids[$i]}" || { status=1; tail -n 30 build-fuzz/"${names[$i]}".log; }; done
    for target in "${targets[@]}"; do
        echo "fuzz_$target: $(grep -E '^stat::number_of_executed_units' build-fuzz/"$target".log | awk '{print $2}') runs"
    done
    return $status
}
stage_package() {
    isolated ctest --test-dir build -R '^debian_package$' --output-on-failure --timeout 2400
}
stage_isolation() {
    local written left status=0
    written=$(find "$home" -mindepth 1 | sed "s|^$home|~|")
    if [[ -n "$written" ]]; then
        printf 'Tests wrote into the home folder:\n%s\n' "$written" >&2
        status=1
    fi
    left=$(comm -13 "$before" <(leftovers))
    if [[ -n "$left" ]]; then
        printf 'Tests left behind in %s:\n%s\n' "$tmp" "$left" >&2
        status=1
    fi
    return $status
}

declare -A took=() verdict=()
failed=0
for stage in "${stages[@]}"; do
    if ! declare -F "stage_$stage" >/dev/null; then
        echo "run-tests.sh: no stage $stage (stages: ${all[*]})" >&2
        exit 2
    fi
    echo "=== $stage"
    start=$SECONDS
    if "stage_$stage"; then verdict[$stage]=passed; else verdict[$stage]=FAILED failed=1; fi
    took[$stage]=$((SECONDS - start))
    echo "=== $stage ${verdict[$stage]} in ${took[$stage]} s"
done

echo
printf '%-12s %-7s %8s\n' stage result seconds
total=0
for stage in "${stages[@]}"; do
    printf '%-12s %-7s %8d\n' "$stage" "${verdict[$stage]}" "${took[$stage]}"
    total=$((total + took[$stage]))
done
printf '%-12s %-7s %8d\n' total "" "$total"
exit $failed
