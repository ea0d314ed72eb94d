#!/usr/bin/env bash
# Checks that the library's includes only point down: a folder of core/src (and the Lisp, lisp/src)
# may include its own floor and the floors below it, never a floor above. Folders that share a floor
# use each other. A folder missing from the table fails too, so a new folder must be given a floor.
set -euo pipefail
cd "$(dirname "$0")/.."

floors=(                     # lowest first
  "base"                     # errors, hashing, fibers, text helpers
  "proto"                    # wire codec
  "hv"                       # hypervectors
  "memory"                   # stores
  "describe"                 # description records of selectors and producers
  "select produce"           # selectors and producers (the producer picker selects producers)
  "rebuild train"            # rebuilding from records; trains (train kinds are rebuilt, inserters rebuild)
  "memory_facade nlp lisp"   # a store seen as a whole; the NLP trainer; the Lisp
)
declare -A floor_of
for i in "${!floors[@]}"; do
  for folder in ${floors[$i]}; do floor_of[$folder]=$i; done
done

bad=0
while IFS= read -r hit; do
  file="${hit%%:*}"
  target="${hit#*#include \"}"
  target="${target%%/*}"
  if [[ "$file" == lisp/* ]]; then from=lisp; else from="${file#core/src/}"; from="${from%%/*}"; fi
  for folder in "$from" "$target"; do
    if [ -z "${floor_of[$folder]+set}" ]; then echo "no floor for folder $folder ($hit)"; bad=1; continue 2; fi
  done
  if [ "${floor_of[$target]}" -gt "${floor_of[$from]}" ]; then echo "include points up: $hit"; bad=1; fi
done < <(grep -rnE '^#include "[a-z_]+/' core/src lisp/src)
[ "$bad" = 0 ] && echo "layers: every include points down"
exit "$bad"
