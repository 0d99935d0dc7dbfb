# Settings every target of the project shares: C++17, warnings, and the sanitizers chosen
# with QOR_SANITIZE (applied per target, never as global flags).
function(qor_target_defaults target)
  target_compile_features(${target} PRIVATE cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(QOR_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${QOR_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${QOR_SANITIZE})
    if(QOR_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      # asio's fenced blocks use atomic_thread_fence, which GCC warns about under TSan.
      target_compile_options(${target} PRIVATE -Wno-tsan)
    endif()
  endif()
endfunction()
