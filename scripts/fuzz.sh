#!/usr/bin/env bash
# Builds the wire codec alone with clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer,
# then runs one fuzz target per top-level message for a few seconds each (MORVENAL_FUZZ_SECONDS,
# default 3; about 90 s in all with the build). Then builds the core without the embedded store the
# same way and runs the NLP training target, parse batches trained into an in-memory store, from the
# seeds in tests/cpp/fuzz/nlp_seeds (MORVENAL_NLP_FUZZ_SECONDS, default 15; about 3 minutes with the
# build). Any crash, leak, out-of-bounds read or undefined behaviour fails.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/fuzz
seconds="${MORVENAL_FUZZ_SECONDS:-3}"
cxx="${MORVENAL_FUZZ_CXX:-clang++}"
mkdir -p "$out/obj"

messages=(
  Pod Domain GlobalEnv Any HyperBinaryProto HyperBinarySetProto Chunk SubstrateOpt MemoryOpt LearnerPoolProto
  ParseResponse SentenceProto TokenProto EntityProto FeatsProto TokenKey EdgeProto
)
flags=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined
       -Icore/src)

# The codec's sources and what they stand on, compiled once.
sources=(core/src/proto/*.cc core/src/base/*.cc)
printf '%s\n' "${sources[@]}" | xargs -P 4 -I{} sh -c \
  '"$0" "$@" -fsanitize=fuzzer-no-link -c {} -o '"$out"'/obj/$(echo {} | tr / _).o' "$cxx" "${flags[@]}"

for msg in "${messages[@]}"; do
  bin="$out/fuzz_$msg"
  "$cxx" "${flags[@]}" -fsanitize=fuzzer -DMORVENAL_FUZZ_MESSAGE="$msg" tests/cpp/fuzz/decode_fuzz.cc \
    "$out"/obj/*.o -lxxhash -licuuc -o "$bin" &
  while [ "$(jobs -r | wc -l)" -ge 4 ]; do sleep 0.2; done
done
wait

for msg in "${messages[@]}"; do
  corpus="$out/corpus/$msg"
  mkdir -p "$corpus"
  echo "fuzz $msg (${seconds}s)"
  "$out/fuzz_$msg" "$corpus" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 -artifact_prefix="$out/" \
    -print_final_stats=0 2>"$out/fuzz_$msg.log" || { tail -50 "$out/fuzz_$msg.log"; exit 1; }
  grep -E "^(#[0-9]+ *DONE|Done)" "$out/fuzz_$msg.log" | tail -1 || true
done
echo "fuzzing: no crash in ${#messages[@]} targets"

# The NLP trainer over arbitrary parse batches, on everything below the Python layer except the
# embedded store.
nlp_seconds="${MORVENAL_NLP_FUZZ_SECONDS:-15}"
launcher=()
command -v ccache >/dev/null && launcher=(ccache)
mkdir -p "$out/nlp_obj"
nlp_sources=(core/src/{base,proto,hv,memory,select,produce,describe,rebuild,train,nlp}/*.cc)
printf '%s\n' "${nlp_sources[@]}" | xargs -P 4 -I{} sh -c \
  '"$0" "$@" -fsanitize=fuzzer-no-link -c {} -o '"$out"'/nlp_obj/$(echo {} | tr / _).o' "${launcher[@]}" "$cxx" "${flags[@]}"
"$cxx" "${flags[@]}" -fsanitize=fuzzer tests/cpp/fuzz/nlp_train_fuzz.cc "$out"/nlp_obj/*.o -lxxhash -licuuc -lboost_context \
  -o "$out/fuzz_nlp_train"
corpus="$out/corpus/nlp_train"
mkdir -p "$corpus"
echo "fuzz nlp_train (${nlp_seconds}s)"
"$out/fuzz_nlp_train" "$corpus" tests/cpp/fuzz/nlp_seeds -max_total_time="$nlp_seconds" -timeout=10 -rss_limit_mb=2048 \
  -max_len=4096 -artifact_prefix="$out/" -print_final_stats=0 2>"$out/fuzz_nlp_train.log" ||
  { tail -50 "$out/fuzz_nlp_train.log"; exit 1; }
grep -E "^(#[0-9]+ *DONE|Done)" "$out/fuzz_nlp_train.log" | tail -1 || true
echo "fuzzing: no crash in the NLP training target"
