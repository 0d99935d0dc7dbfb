#!/usr/bin/env bash
# Builds the library, the Python module, the examples and qor-sim, starts qor-sim on loopback
# with all three services (commands, servo streaming on 7000, files on 5000), runs the Python
# and C++ quickstarts and then the tour of every family (examples/python/tour.py) against it.
# The simulator is stopped on every exit. Exits non-zero when the build fails, the simulator
# does not start or a demo fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${QOR_BUILD_ROOT:-build}/main
cmake -S . -B "$build" -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_SIM=ON -DQOR_BUILD_EXAMPLES=ON
cmake --build "$build" -j"$(nproc)"
build=$(cd "$build" && pwd)

work=$(mktemp -d)
log=$work/qor-sim.log
sim_pid=
stop_sim() {
  if [ -n "$sim_pid" ]; then
    kill -TERM "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=
  fi
}
trap 'stop_sim; rm -rf "$work"' EXIT

# Starts qor-sim on address $1 with the command service on port $2 (0: any free one), servo
# streaming on 7000 and files on 5000 (the library finds those two services by these fixed
# ports), and sets $port from its startup line. Job and file directories are fresh ones.
start_sim() {
  "$build/sim/qor-sim" --listen "$1:$2" --servo-port 7000 --file-port 5000 \
    --job-dir "$work/jobs" --file-dir "$work/files" >"$log" 2>&1 &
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

# The usual 127.0.0.1:9000 when it is free; another command port, or another loopback address
# where 7000 and 5000 are free, otherwise.
address=
for candidate in 127.0.0.1 $(seq -f '127.0.0.%g' 2 99); do
  if start_sim "$candidate" 9000 || start_sim "$candidate" 0; then
    address=$candidate
    break
  fi
done
if [ -z "$address" ]; then
  cat "$log" >&2
  echo "qor-sim did not start" >&2
  exit 1
fi
echo "=== qor-sim on $address: commands on $port, servo streaming on 7000, files on 5000"

failed=()
if [ -f examples/python/quickstart.py ]; then
  echo "=== Python quickstart"
  PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
    /usr/bin/python3 examples/python/quickstart.py "$address" "$port" || failed+=("Python quickstart")
else
  echo "=== Python quickstart: examples/python/quickstart.py not present, skipped"
fi
echo "=== C++ quickstart"
"$build/examples/qor_quickstart" "$address" "$port" || failed+=("C++ quickstart")
echo "=== Tour of the whole library"
PYTHONPATH="$build/python${PYTHONPATH:+:$PYTHONPATH}" \
  /usr/bin/python3 examples/python/tour.py "$address" "$port" || failed+=("tour")

if [ ${#failed[@]} -ne 0 ]; then
  echo "Failed: ${failed[*]}" >&2
  exit 1
fi
echo "All demos passed."
