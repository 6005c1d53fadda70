#!/bin/sh
# The README's two commands as a newcomer runs them, on a fresh copy of the
# tree with GoogleTest hidden from CMake: the sample command builds and runs
# the sample all the same; the test command stops and says that it needs
# GoogleTest. Then, with GoogleTest, the test command cannot pass over a
# build folder that was once configured without the tests.
set -eu
src=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

commands=$(sed -n '/^## Try it/,/^## [^T]/p' "$src/README.md" | grep '^    cmake ' | sed 's/^    //')
[ "$(printf '%s\n' "$commands" | wc -l)" -eq 2 ] || { echo "README: not two commands"; exit 1; }
sample=$(printf '%s\n' "$commands" | sed -n 1p)
tests=$(printf '%s\n' "$commands" | sed -n 2p)
case $sample in *run-sample*) ;; *) echo "README: the first command runs no sample"; exit 1 ;; esac
grep -qxF "$tests" "$src/.ci/run" || { echo ".ci/run does not run the README's test command"; exit 1; }

# A fresh copy: the files git tracks or would track, else all but build folders.
clone=$scratch/clone
mkdir "$clone"
if git -C "$src" rev-parse --git-dir >/dev/null 2>&1; then
  (cd "$src" && git ls-files -z -co --exclude-standard |
    tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$clone"
else
  (cd "$src" && tar --exclude='./build*' -cf - .) | tar -xf - -C "$clone"
fi
cd "$clone"

# CMake reads a toolchain file named in the environment when it configures
# a new build folder; this one makes every search for GoogleTest fail.
printf 'set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)\n' >"$scratch/no-gtest.cmake"

if ! CMAKE_TOOLCHAIN_FILE=$scratch/no-gtest.cmake sh -c "$sample" >"$scratch/sample.out" 2>&1; then
  echo "the sample command failed without GoogleTest:"
  tail -20 "$scratch/sample.out"
  exit 1
fi
grep -q ' Made 8248 changes to the database file\.$' "$scratch/sample.out" ||
  { echo "the sample run did not report the README's 8248 changes"; tail -5 "$scratch/sample.out"; exit 1; }
[ ! -e build-sample/tests ] || { echo "the sample command configured the tests"; exit 1; }

status=0
CMAKE_TOOLCHAIN_FILE=$scratch/no-gtest.cmake sh -c "$tests" >"$scratch/tests.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || { echo "the test command passed without GoogleTest"; exit 1; }
grep -q 'The tests need GoogleTest' "$scratch/tests.out" ||
  { echo "the test command did not say that it needs GoogleTest:"; tail -20 "$scratch/tests.out"; exit 1; }

# A build folder configured without the tests, as an old one may be.
rm -rf build
cmake -S . -B build -DQUELLAR_TESTS=OFF >/dev/null
configure=${tests%% && *}
run=${tests##* && }
status=0
sh -c "$run" >"$scratch/run.out" 2>&1 || status=$?
[ "$status" -ne 0 ] || { echo "the test command's ctest passes when there are no tests"; exit 1; }
sh -c "$configure" >/dev/null
grep -qx 'QUELLAR_TESTS:BOOL=ON' build/CMakeCache.txt ||
  { echo "the test command leaves the tests off"; exit 1; }
echo "readme commands: ok"
