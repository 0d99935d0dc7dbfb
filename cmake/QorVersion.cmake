# The library's version text, what get_library_version() returns: the version number of
# project(), the build date and the source revision, joined by "-".
#
# By default the date and revision are a fixed stamp, "20250312" and "c24a7bb": the text the
# library has always reported, which tools on the controller side compare whole. A fixed stamp
# says nothing about when or from what a build was made, and the build says so itself:
# QOR_HOST_BUILD_STAMP_FIXED is 1 in qor_host/version.h. With -DQOR_BUILD_STAMP=ON the stamp is
# the build's own: the date of configuring in UTC (the date of SOURCE_DATE_EPOCH when that is
# set, for reproducible builds) and the abbreviated git revision of the source tree ("unknown"
# outside a git checkout). QOR_BUILD_DATE and QOR_SOURCE_REVISION, when not empty, are taken as
# given instead.
#
# Sets QOR_VERSION_TEXT and QOR_BUILD_STAMP_FIXED (1 or 0). Also runs as a script, for tests:
#   cmake -DPROJECT_VERSION=2.0.4 [-DQOR_BUILD_STAMP=ON] -P cmake/QorVersion.cmake
# prints the text.

set(qor_fixed_build_date "20250312")
set(qor_fixed_source_revision "c24a7bb")

if(CMAKE_SCRIPT_MODE_FILE)
  get_filename_component(qor_version_source_dir "${CMAKE_CURRENT_LIST_DIR}" DIRECTORY)
else()
  set(qor_version_source_dir "${PROJECT_SOURCE_DIR}")
  option(QOR_BUILD_STAMP "Stamp the library version text with this build's date and source revision" OFF)
  set(QOR_BUILD_DATE "" CACHE STRING
    "Build date in the library version text (YYYYMMDD); empty: as QOR_BUILD_STAMP chooses")
  set(QOR_SOURCE_REVISION "" CACHE STRING
    "Source revision in the library version text; empty: as QOR_BUILD_STAMP chooses")
endif()

if(QOR_BUILD_STAMP)
  # string(TIMESTAMP) takes SOURCE_DATE_EPOCH from the environment when it is set.
  string(TIMESTAMP qor_build_date "%Y%m%d" UTC)
  set(qor_source_revision "unknown")
  find_package(Git QUIET)
  if(GIT_FOUND)
    execute_process(COMMAND "${GIT_EXECUTABLE}" rev-parse --short=7 HEAD
      WORKING_DIRECTORY "${qor_version_source_dir}"
      OUTPUT_VARIABLE qor_git_revision RESULT_VARIABLE qor_git_result
      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(qor_git_result EQUAL 0 AND qor_git_revision)
      set(qor_source_revision "${qor_git_revision}")
    endif()
  endif()
  set(QOR_BUILD_STAMP_FIXED 0)
else()
  set(qor_build_date "${qor_fixed_build_date}")
  set(qor_source_revision "${qor_fixed_source_revision}")
  set(QOR_BUILD_STAMP_FIXED 1)
endif()
if(QOR_BUILD_DATE)
  set(qor_build_date "${QOR_BUILD_DATE}")
endif()
if(QOR_SOURCE_REVISION)
  set(qor_source_revision "${QOR_SOURCE_REVISION}")
endif()
if(NOT qor_build_date STREQUAL qor_fixed_build_date OR NOT qor_source_revision STREQUAL qor_fixed_source_revision)
  set(QOR_BUILD_STAMP_FIXED 0)
endif()
set(QOR_VERSION_TEXT "${PROJECT_VERSION}-${qor_build_date}-${qor_source_revision}")

if(CMAKE_SCRIPT_MODE_FILE)
  message("${QOR_VERSION_TEXT}")
endif()
