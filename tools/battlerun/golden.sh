#!/bin/sh
# Writes the world hash at step 3600 of each sample mission, flown by the harness's pilot, as
# tests/battle/golden_hashes.txt reads it. Run from the repository after a build:
#   tools/battlerun/golden.sh [BUILD_FOLDER] > tests/battle/golden_hashes.txt
set -e
build=$(cd "${1:-build}" && pwd)
. "$(dirname "$0")/enter_run.sh"
enter_run "$build"
echo "# WorldHash() at step 3600 of each sample mission flown by battlerun's pilot on Normal (mission, hash)."
echo "# Rewrite after changing the sample missions or the world's rules:"
echo "#   tools/battlerun/golden.sh build > tests/battle/golden_hashes.txt"
for m in 0 1 2 3 "'edit\\u01.vke'" "'edit\\u02.vke'" "'edit\\u03.vke'"; do
  line=$(eval "\"$build/bin/battlerun\" --logic-only --pilot on --difficulty 1 --steps 3600 --hash-every 3600 --mission $m" | grep '^step 3600 ')
  echo "$m ${line#step 3600 }"
done
