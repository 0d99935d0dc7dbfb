# Installs the build tree BUILD_DIR into a fresh prefix under WORK_DIR, then uses what was
# installed from that prefix alone, the way MODE says:
#   cmake      configure, build and run the consumer project SOURCE_DIR with find_package, and
#              run its tests with CTEST when that is given
#   pkgconfig  compile and run SOURCE_DIR/main.cpp with the flags of qor_host.pc (CXX, PKG_CONFIG)
#   python     run CHECK_SCRIPT with the clean interpreter PYTHON (-I -S), the prefix's
#              PYTHON_DIR as its only path beyond the standard library
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DWORK_DIR=... -DCLOSED_PORT=... -DVERSION=...
#         [-DMODE=...] -P run_consumer.cmake
if(NOT DEFINED MODE)
  set(MODE cmake)
endif()
set(required_cmake SOURCE_DIR CLOSED_PORT)
set(required_pkgconfig SOURCE_DIR CLOSED_PORT CXX PKG_CONFIG VERSION)
set(required_python PYTHON PYTHON_DIR CHECK_SCRIPT VERSION)
if(NOT DEFINED required_${MODE})
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()
foreach(var BUILD_DIR WORK_DIR ${required_${MODE}})
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok\n${out}")
  set(output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE "${WORK_DIR}")
set(prefix "${WORK_DIR}/prefix")
set(consumer_build "${WORK_DIR}/consumer")
run("install" ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}")
# The Wireshark dissector is part of every installation.
if(NOT EXISTS "${prefix}/share/qor_host/wireshark/qor_host.lua")
  message(FATAL_ERROR "the installation lacks share/qor_host/wireshark/qor_host.lua")
endif()

if(MODE STREQUAL "cmake")
  # Only the prefix: no package registry, no other prefix may supply the package.
  run("configure the consumer" ${CMAKE_COMMAND} -S "${SOURCE_DIR}" -B "${consumer_build}"
      "-DCMAKE_PREFIX_PATH=${prefix}" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCMAKE_BUILD_TYPE=Release)
  run("build the consumer" ${CMAKE_COMMAND} --build "${consumer_build}")
  run("run the consumer" "${consumer_build}/consumer" "${CLOSED_PORT}")
  # Its test against qor-sim (qor_add_sim_test), when the prefix has qor-sim.
  if(DEFINED CTEST AND EXISTS "${prefix}/bin/qor-sim")
    run("test the consumer against qor-sim" "${CTEST}" --test-dir "${consumer_build}" --output-on-failure)
    if(NOT output MATCHES "consumer\\.sim \\.+ +Passed")
      message(FATAL_ERROR "the consumer's qor_add_sim_test did not run:\n${output}")
    endif()
  endif()
elseif(MODE STREQUAL "pkgconfig")
  # Only the prefix's .pc files: the search path is replaced, not extended.
  set(ENV{PKG_CONFIG_LIBDIR} "")
  file(GLOB pc_dirs "${prefix}/lib*/pkgconfig" "${prefix}/lib/*/pkgconfig")
  string(REPLACE ";" ":" pc_path "${pc_dirs}")
  set(ENV{PKG_CONFIG_PATH} "${pc_path}")
  run("package version" ${PKG_CONFIG} --modversion qor_host)
  string(STRIP "${output}" modversion)
  if(NOT modversion STREQUAL VERSION)
    message(FATAL_ERROR "qor_host.pc gives version ${modversion}, the project is ${VERSION}")
  endif()
  run("static link flags" ${PKG_CONFIG} --static --libs qor_host)
  if(NOT output MATCHES "-ljsoncpp")
    message(FATAL_ERROR "static link flags lack the library's dependencies: ${output}")
  endif()
  run("compile flags" ${PKG_CONFIG} --cflags --libs qor_host)
  separate_arguments(flags UNIX_COMMAND "${output}")
  run("library directory" ${PKG_CONFIG} --variable=libdir qor_host)
  string(STRIP "${output}" libdir)
  file(MAKE_DIRECTORY "${consumer_build}")
  run("build the consumer" ${CXX} -std=c++17 "${SOURCE_DIR}/main.cpp" -o "${consumer_build}/consumer"
      ${flags} "-Wl,-rpath,${libdir}")
  run("run the consumer" "${consumer_build}/consumer" "${CLOSED_PORT}")
else()
  run("import the installed module" ${PYTHON} -I -S "${CHECK_SCRIPT}" "${prefix}/${PYTHON_DIR}" "${prefix}" "${VERSION}")
endif()
