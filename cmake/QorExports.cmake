# The names the shared library exports: every declaration marked QOR_API in the public
# headers, read from the headers themselves, so that a family adding declarations needs no
# list of its own.
function(qor_public_api_names out_var)
  file(GLOB headers CONFIGURE_DEPENDS ${ARGN})
  # A declaration added to a header changes the names: configure again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${headers})
  set(names "")
  foreach(header IN LISTS headers)
    file(STRINGS "${header}" lines REGEX "^[ \t]*QOR_API[ \t]")
    foreach(line IN LISTS lines)
      # The identifier before the first "(" (a function) or ";" (a variable).
      if(line MATCHES "^[ \t]*QOR_API[ \t][^(;=]*[^A-Za-z0-9_]([A-Za-z_][A-Za-z0-9_]*)[ \t]*[(;]")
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
  set(text "{\n  global:\n    extern \"C++\" {\n")
  foreach(name IN LISTS names)
    # Demangled: the name alone (a variable), or followed by an ABI tag or the arguments.
    # The glob also takes names the API name is a prefix of; the symbols test checks that
    # each exported name is an API name.
    string(APPEND text "      ${name}*;\n")
  endforeach()
  string(APPEND text "    };\n  local: *;\n};\n")
  file(CONFIGURE OUTPUT "${output}" CONTENT "${text}" @ONLY)
endfunction()
