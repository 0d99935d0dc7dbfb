# The names the shared library exports: every declaration marked QOR_API in the public
# headers, read from the headers themselves, so that a family adding declarations needs no
# list of its own.
function(qor_public_api_names out_var)
  qor_marked_names(names QOR_API ${ARGN})
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The functions with plain C linkage: every declaration marked QOR_C_API.
function(qor_public_c_names out_var)
  qor_marked_names(names QOR_C_API ${ARGN})
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# The names declared by lines that begin with `marker` in the headers matching the globs.
function(qor_marked_names out_var marker)
  file(GLOB headers CONFIGURE_DEPENDS ${ARGN})
  # A declaration added to a header changes the names: configure again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
  set(names "")
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" lines REGEX "^[ \t]*${marker}[ \t]")
    foreach(line IN LISTS lines)
      # The identifier before the first "(" (a function) or ";" (a variable).
      if(line MATCHES "^[ \t]*${marker}[ \t][^(;=]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t]*[(;]")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()

# Writes a linker version script to `output` that keeps the public API names global and
# everything else local: templates of the standard library and of asio instantiated in the
# library, and classes whose headers ask for default visibility, stay inside it.
function(qor_write_version_script output)
  qor_public_api_names(names ${ARGN})
  qor_public_c_names(c_names ${ARGN})
  set(text "{\n  global:\n")
  foreach(name IN LISTS c_names)
    string(APPEND text "    ${name};\n")
  endforeach()
  string(APPEND text "    extern \"C++\" {\n")
  foreach(name IN LISTS names)
    # Demangled: the name alone (a variable), or followed by an ABI tag or the arguments.
    # The glob also takes names the API name is a prefix of; the symbols test checks that
    # each exported name is an API name.
    string(APPEND text "      ${name}*;\n")
  endforeach()
  string(APPEND text "    };\n  local: *;\n};\n")
  file(CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)
endfunction()
