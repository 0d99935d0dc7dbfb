#!/usr/bin/env bash
# Builds qor_host for 64-bit Windows on Debian 12 with MinGW-w64, runs its tests under Wine and
# leaves a zip for a Windows PC:
#   1. installs what is missing (MinGW-w64 g++ with POSIX threads, zlib for MinGW-w64, wine64,
#      the header-only libraries, the GoogleTest sources, dpkg-dev for apt-get source);
#   2. builds jsoncpp from Debian's own source package and GoogleTest from Debian's sources for
#      Windows, into the build tree (nothing of theirs enters the repository);
#   3. cross-builds the library DLL and its import library, qor-sim.exe, the C++ tests and the
#      C test program (cmake/mingw-w64-x86_64.cmake);
#   4. runs the tests under Wine, the tests' fakes and qor-sim being Windows programs too,
#      except those listed in tests/windows-excluded.txt;
#   5. packs build/windows/qor_host-<version>-windows-x86_64.zip.
# Everything goes to ${QOR_BUILD_ROOT:-build}/windows; a second run reuses what is built.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)
build_root=${QOR_BUILD_ROOT:-build}
mkdir -p "${build_root}/windows"
out=$(cd "${build_root}/windows" && pwd)
jobs=$(nproc)
# Tests mostly wait on sockets and timeouts; under Wine each process also starts slowly.
test_jobs=$((jobs * 2))
triple=x86_64-w64-mingw32
started=$(date +%s)

step() { echo "=== $* ($(($(date +%s) - started)) s)"; }

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)

step "packages"
packages=(
  cmake make g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  libasio-dev nlohmann-json3-dev googletest libjsoncpp-dev dpkg-dev
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The libraries and headers for Windows, in one prefix that the toolchain file searches.
prefix=${out}/deps
mkdir -p "${prefix}/include" "${prefix}/share/cmake"
cross=(-DCMAKE_TOOLCHAIN_FILE="${source_dir}/cmake/mingw-w64-x86_64.cmake" -DQOR_WINDOWS_PREFIX="${prefix}")
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

# Header-only: standalone asio and nlohmann json as Debian installs them, linked into the
# prefix one by one (the whole of /usr/include would bring the Linux C library's headers).
ln -sfn /usr/include/asio.hpp "${prefix}/include/asio.hpp"
ln -sfn /usr/include/asio "${prefix}/include/asio"
ln -sfn /usr/include/nlohmann "${prefix}/include/nlohmann"
# nlohmann json's package files find the headers relative to where they lie.
mkdir -p "${prefix}/share/cmake/nlohmann_json"
cp /usr/share/cmake/nlohmann_json/*.cmake "${prefix}/share/cmake/nlohmann_json/"

# jsoncpp: Debian's source package of the version whose headers the Linux build uses, fetched
# with apt-get source through a source list of this build's own (the system's lists are left
# alone; they may have no deb-src entry).
jsoncpp_version=$(dpkg-query -W -f='${source:Version}' libjsoncpp-dev)
if [ ! -f "${prefix}/lib/cmake/jsoncpp/jsoncppConfig.cmake" ] || [ "$(cat "${prefix}/jsoncpp.version" 2>/dev/null)" != "${jsoncpp_version}" ]; then
  step "jsoncpp ${jsoncpp_version} from Debian's sources"
  apt_dir=${out}/apt
  rm -rf "${apt_dir}" "${out}/jsoncpp-src" "${out}/jsoncpp-build"
  mkdir -p "${apt_dir}/sources" "${apt_dir}/lists/partial" "${out}/jsoncpp-src"
  # The mirror of the system's own Debian entry.
  mirror=$(sed -n 's/^URIs:[[:space:]]*//p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n1)
  [ -n "${mirror}" ] || mirror=$(awk '$1 == "deb" && $2 ~ /debian\/?$/ {print $2; exit}' /etc/apt/sources.list 2>/dev/null)
  [ -n "${mirror}" ] || mirror=http://deb.debian.org/debian
  codename=$(. /etc/os-release && echo "${VERSION_CODENAME}")
  cat > "${apt_dir}/sources/debian-src.sources" <<EOF
Types: deb-src
URIs: ${mirror}
Suites: ${codename}
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_opts=(-o Dir::Etc::SourceList=/dev/null -o Dir::Etc::SourceParts="${apt_dir}/sources"
            -o Dir::State::Lists="${apt_dir}/lists" -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache=
            -o APT::Sandbox::User=root)
  apt-get "${apt_opts[@]}" update
  (cd "${out}/jsoncpp-src" && apt-get "${apt_opts[@]}" source "libjsoncpp=${jsoncpp_version}")
  jsoncpp_src=$(find "${out}/jsoncpp-src" -mindepth 1 -maxdepth 1 -type d -name 'libjsoncpp-*' | head -n1)
  cmake -S "${jsoncpp_src}" -B "${out}/jsoncpp-build" "${cross[@]}" "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${prefix}" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_STATIC_LIBS=ON -DBUILD_OBJECT_LIBS=OFF \
    -DJSONCPP_WITH_TESTS=OFF -DJSONCPP_WITH_POST_BUILD_UNITTEST=OFF -DJSONCPP_WITH_PKGCONFIG_SUPPORT=OFF
  cmake --build "${out}/jsoncpp-build" -j"${jobs}" --target install
  echo "${jsoncpp_version}" > "${prefix}/jsoncpp.version"
fi

# GoogleTest from Debian's sources (package googletest, /usr/src/googletest).
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
if [ ! -f "${prefix}/lib/cmake/GTest/GTestConfig.cmake" ] || [ "$(cat "${prefix}/gtest.version" 2>/dev/null)" != "${gtest_version}" ]; then
  step "GoogleTest ${gtest_version} from Debian's sources"
  rm -rf "${out}/gtest-build"
  cmake -S /usr/src/googletest -B "${out}/gtest-build" "${cross[@]}" "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="${prefix}" -DBUILD_SHARED_LIBS=OFF
  cmake --build "${out}/gtest-build" -j"${jobs}" --target install
  echo "${gtest_version}" > "${prefix}/gtest.version"
fi

# Wine in a prefix of this build's own, without the Mono and Gecko installers it would offer,
# without a display, and with the MinGW-w64 runtime DLLs on its search path.
wine=/usr/lib/wine/wine64
[ -x "${wine}" ] || wine=$(command -v wine64 || command -v wine)
wineserver=/usr/lib/wine/wineserver
gcc_dlls=$(dirname "$("${triple}-g++-posix" -print-file-name=libstdc++-6.dll)")
mingw_dlls=/usr/${triple}/lib
export WINEPREFIX=${out}/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export WINEPATH="${gcc_dlls};${mingw_dlls}"
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "${WINEPREFIX}/system.reg" ]; then
  step "Wine prefix"
  "${wine}" wineboot --init
fi
# One Wine server for the whole run (started here, ended on exit): every test is a process of
# its own, and each would otherwise start a server. Debian's wineserver wrapper makes its
# server exit with the last client; the server itself can be told to stay.
"${wineserver}" --wait
"${wineserver}64" --persistent
# Wine's own service processes start with the first program and stay with the server: started
# here, they hold no test's output pipe open (ctest would wait for it to close).
"${wine}" cmd.exe /c ver </dev/null >/dev/null 2>&1
trap '"${wineserver}" --kill 2>/dev/null || true' EXIT

step "qor_host for Windows"
qor_build=${out}/qor
cmake -S . -B "${qor_build}" "${cross[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQOR_BUILD_PYTHON=OFF -DQOR_BUILD_BENCH=OFF -DQOR_BUILD_EXAMPLES=ON
cmake --build "${qor_build}" -j"${jobs}"

step "tests under Wine"
# Tests that cannot run on Windows or under Wine, one per line with the reason after a '#'.
excluded=$(sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' tests/windows-excluded.txt | paste -sd'|')
exclude_args=()
[ -z "${excluded}" ] || exclude_args=(-E "^(${excluded})\$")
ctest --test-dir "${qor_build}" -j"${test_jobs}" --output-on-failure -LE "install|docs|python" "${exclude_args[@]}"

step "zip"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "${qor_build}/CMakeCache.txt")
name=qor_host-${version}-windows-x86_64
stage=${out}/${name}
rm -rf "${stage}" "${out}/${name}.zip"
cmake --install "${qor_build}" --prefix "${stage}"
# The MinGW-w64 runtime the DLL and the programs load, beside them.
for dll in libstdc++-6.dll libgcc_s_seh-1.dll; do cp "${gcc_dlls}/${dll}" "${stage}/bin/"; done
for dll in libwinpthread-1.dll zlib1.dll; do cp "${mingw_dlls}/${dll}" "${stage}/bin/"; done
(cd "${out}" && cmake -E tar cf "${name}.zip" --format=zip "${name}")
step "done: ${out}/${name}.zip"
