#!/usr/bin/env bash
# Builds the library, the Python module, the examples and qor-sim, starts qor-sim on loopback
# and runs the Python and C++ quickstarts against it. The simulator is stopped on every exit.
# Exits non-zero when the build fails, the simulator does not start or a demo fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${QOR_BUILD_ROOT:-build}/main
cmake -S . -B "$build" -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_SIM=ON -DQOR_BUILD_EXAMPLES=ON
cmake --build "$build" -j"$(nproc)"
build=$(cd "$build" && pwd)

log=$(mktemp)
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap 'stop_sim; rm -f "$log"' EXIT

# Starts qor-sim with the command service on the given port (0: any free one) and sets
# $port from its startup line. The quickstarts need only the command service.
start_sim() {
  "$build/sim/qor-sim" --listen "127.0.0.1:$1" --servo-port 0 --file-port 0 >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's/^qor-sim listening on .* command=\([0-9]*\).*/\1/p' "$log")
    [ -n "$port" ] && return 0
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      wait "$sim_pid" 2>/dev/null || true
      sim_pid=
      return 1
    fi
    sleep 0.1
  done
  stop_sim
  return 1
}

# The usual 127.0.0.1:9000 when it is free, another free port otherwise.
if ! start_sim 9000 && ! start_sim 0; then
  cat "$log" >&2
  echo "qor-sim did not start" >&2
  exit 1
fi
echo "=== qor-sim on 127.0.0.1:$port"

failed=()
if [ -f examples/python/quickstart.py ]; then
  echo "=== Python quickstart"
  PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
    /usr/bin/python3 examples/python/quickstart.py 127.0.0.1 "$port" || failed+=("Python quickstart")
else
  echo "=== Python quickstart: examples/python/quickstart.py not present, skipped"
fi
echo "=== C++ quickstart"
"$build/examples/qor_quickstart" 127.0.0.1 "$port" || failed+=("C++ quickstart")

if [ ${#failed[@]} -ne 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
echo "All demos passed."
