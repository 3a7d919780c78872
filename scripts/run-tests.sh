#!/usr/bin/env bash
# Installs what is missing of the install profile "test", builds everything and runs every test
# (unit and end-to-end). Three more trees: a Clang build of everything, free of warnings, runs the
# unit and report tests, its fill must write the same bytes as GCC's, and it replays the fuzz
# corpus through the results parser; the programs build without the optional libraries; and the
# programs built against MPICH run the end-to-end tests whose outcome depends on the MPI
# implementation (label "mpi").
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh test
# The Slurm tests (label "slurm") fail here rather than skip when Slurm cannot run.
export BENCH_SLURM_REQUIRED=1
# Likewise the results store's tests on a PostgreSQL server of their own.
export BENCH_POSTGRESQL_REQUIRED=1
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

clang_build=${CLANG_BUILD_DIR:-build-clang}
cmake -S . -B "$clang_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_FLAGS=-Werror -DCMAKE_C_FLAGS=-Werror >/dev/null
cmake --build "$clang_build" -j"$(nproc)"
(cd "$clang_build" && ctest --output-on-failure \
  -R '^(NumberFill\.|FillPathChoice\.|results_parser_fuzz)')
"$clang_build/tests/unit_tests" --gtest_brief=1
"$clang_build/tests/benchreport_tests" --gtest_brief=1
gcc_workload=$("$build/shardfall/shardfall-workload")
clang_workload=$("$clang_build/shardfall/shardfall-workload")
if [ "$gcc_workload" != "$clang_workload" ]; then
  printf 'The GCC and Clang builds fill different workloads.\nGCC:\n%s\nClang:\n%s\n' \
    "$gcc_workload" "$clang_workload" >&2
  exit 1
fi
echo "GCC and Clang builds fill the same workload (${gcc_workload//$'\n'/, })"

(cd "$build" && ctest --output-on-failure "$@")

# Without the report's, the tests' and the benchmarks' libraries the programs still build.
minimal=${MINIMAL_BUILD_DIR:-build-minimal}
cmake -S . -B "$minimal" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON |
  grep '^-- Not built: '
cmake --build "$minimal" -j"$(nproc)" --target shardfall lanternis

mpich=${MPICH_BUILD_DIR:-build-mpich}
cmake -S . -B "$mpich" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMPI_EXECUTABLE_SUFFIX=.mpich \
  -DBUILD_BENCHMARKS=OFF
# Only what those tests run.
cmake --build "$mpich" -j"$(nproc)" --target shardfall shardfall-workload lanternis \
  harness_probe mpi_override wm_delete no_draw benchreport
cd "$mpich"
ctest --output-on-failure -L mpi "$@"
