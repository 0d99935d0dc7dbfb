# qor_add_sim_test: tests of a program against qor-sim, the virtual controller installed with
# the library. Included by qor_hostConfig.cmake.
#
#   qor_add_sim_test(NAME name COMMAND command [argument...]
#                    [SIM_ARGS argument...] [WORKING_DIRECTORY dir] [QOR_SIM path])
#
# adds the test `name`, which starts qor-sim on a port of the system's choice, runs `command`
# with the simulator's address in its environment (QOR_SIM_HOST and QOR_SIM_PORT; also
# QOR_SIM_SERVO_PORT, QOR_SIM_FILE_PORT and QOR_SIM_CONTROL_PORT for the services that are on)
# and stops the simulator. The test passes when the command exits 0 and the simulator stopped
# cleanly; otherwise it shows what the simulator printed. A command that names an executable
# target of the project runs that target's file. SIM_ARGS go to qor-sim (for example
# `--robots 2`, `--reply-delay-ms 100`); QOR_SIM names another qor-sim than the package's
# (QOR_SIM_EXECUTABLE). Needs a Python 3 interpreter (found here when the project has none).

set(_qor_sim_test_runner "${CMAKE_CURRENT_LIST_DIR}/qor_sim_run.py")

function(qor_add_sim_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;WORKING_DIRECTORY;QOR_SIM" "COMMAND;SIM_ARGS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "qor_add_sim_test: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_NAME OR NOT arg_COMMAND)
    message(FATAL_ERROR "qor_add_sim_test: NAME and COMMAND are required")
  endif()
  if(NOT arg_QOR_SIM)
    set(arg_QOR_SIM "${QOR_SIM_EXECUTABLE}")
  endif()
  if(NOT arg_QOR_SIM)
    message(FATAL_ERROR "qor_add_sim_test: this qor_host package has no qor-sim; pass QOR_SIM path")
  endif()
  if(NOT TARGET Python3::Interpreter)
    find_package(Python3 REQUIRED COMPONENTS Interpreter)
  endif()
  list(GET arg_COMMAND 0 program)
  if(TARGET "${program}")
    get_target_property(type "${program}" TYPE)
    if(type STREQUAL "EXECUTABLE")
      list(REMOVE_AT arg_COMMAND 0)
      list(PREPEND arg_COMMAND "$<TARGET_FILE:${program}>")
    endif()
  endif()
  set(sim_args "")
  foreach(argument IN LISTS arg_SIM_ARGS)
    list(APPEND sim_args "--sim-arg=${argument}")
  endforeach()
  set(directory "")
  if(arg_WORKING_DIRECTORY)
    set(directory WORKING_DIRECTORY "${arg_WORKING_DIRECTORY}")
  endif()
  add_test(NAME "${arg_NAME}"
    COMMAND Python3::Interpreter "${_qor_sim_test_runner}" --qor-sim "${arg_QOR_SIM}" ${sim_args} -- ${arg_COMMAND}
    ${directory})
endfunction()
