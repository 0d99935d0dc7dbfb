#!/usr/bin/env bash
# Builds the user guide and the API reference: Doxygen reads the public headers' doc comments,
# Sphinx with Breathe turns them and docs/*.rst into HTML. Installs the Debian packages it
# needs (scripts/install-deps.sh), configures a build tree of its own without tests, examples,
# benchmarks or Python module, and builds its docs target.
#   build/docs/docs/html/index.html           user guide and API reference
#   build/docs/docs/doxygen/html/index.html   Doxygen's own HTML reference (XML next to it)
# Exits non-zero when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

build=${QOR_BUILD_ROOT:-build}/docs
cmake -S . -B "$build" -DQOR_BUILD_TESTS=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_EXAMPLES=OFF \
  -DQOR_BUILD_PYTHON=OFF -DQOR_BUILD_SIM=OFF
cmake --build "$build" --target docs
build=$(cd "$build" && pwd)
test -f "$build/docs/html/index.html"
echo "Documentation: $build/docs/html/index.html"
