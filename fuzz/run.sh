#!/bin/sh
# Replays the seed corpus through every fuzz harness, then fuzzes each for a time budget.
# Fails on any finding (crash, sanitizer report, broken invariant, leak, timeout, oversized
# allocation). New inputs and findings go to a scratch folder, never into the repository.
#
#   fuzz/run.sh <build-dir> <seconds per harness>
#
# The build folder is configured with clang, -DKIV_SANITIZE=address -DKIV_FUZZ=ON and holds the
# targets kiv_fuzz_state, kiv_fuzz_preset, kiv_fuzz_impulseresponse and kiv_fuzz_engine.
set -eu

if [ $# -ne 2 ]; then
    echo "usage: $0 <build-dir> <seconds per harness>" >&2
    exit 2
fi

build=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=${KIV_FUZZ_WORK:-$(mktemp -d "${TMPDIR:-/tmp}/kiv-fuzz.XXXXXX")}
mkdir -p "$scratch"

# Limits that turn a hang or an unbounded allocation into a finding. No input of ours is
# legitimately larger than a few hundred kilobytes in memory.
limits="-timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256"

# A fixed seed makes a run repeatable: the same inputs in the same order, so a finding can be
# replayed, and a budget that passed once passes again on the same code. KIV_FUZZ_SEED=0 lets
# libFuzzer choose a fresh seed to explore further.
seed=${KIV_FUZZ_SEED:-1}
export ASAN_OPTIONS="${ASAN_OPTIONS:-}:abort_on_error=1:detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-}:print_stacktrace=1:halt_on_error=1"

status=0
summary=""

for harness in state preset impulseresponse engine; do
    exe="$build/fuzz/kiv_fuzz_$harness"
    case $harness in
        impulseresponse) corpus="$here/corpus/impulse"; dict="$here/impulse.dict" ;;
        engine) corpus="$here/corpus/engine"; dict="" ;;
        *) corpus="$here/corpus/$harness"; dict="$here/state.dict" ;;
    esac

    if [ ! -x "$exe" ]; then
        echo "missing $exe" >&2
        exit 2
    fi

    work="$scratch/$harness"
    artifacts="$scratch/$harness-findings"
    mkdir -p "$work" "$artifacts"
    log="$scratch/$harness.log"

    echo "== $harness: replaying $(ls "$corpus" | wc -l) seeds"
    if ! "$exe" $limits "$corpus"/* > "$scratch/$harness-replay.log" 2>&1; then
        echo "!! $harness: a seed fails, see $scratch/$harness-replay.log" >&2
        tail -n 40 "$scratch/$harness-replay.log" >&2
        status=1
        continue
    fi

    echo "== $harness: fuzzing for $seconds s"
    if "$exe" $limits -seed="$seed" -max_total_time="$seconds" ${dict:+-dict="$dict"} -print_final_stats=1 \
            -artifact_prefix="$artifacts/" "$work" "$corpus" > "$log" 2>&1; then
        result="no findings"
    else
        result="FINDINGS in $artifacts"
        tail -n 60 "$log" >&2
        status=1
    fi

    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    summary="$summary$harness: ${runs:-?} executions, $result
"
    # The engine harness also counts its inputs per engine family.
    families=$(sed -n 's/^engine family /  /p' "$log")
    if [ -n "$families" ]; then
        summary="$summary$families
"
    fi
done

echo "== summary (work folder $scratch)"
printf '%s' "$summary"
exit $status
