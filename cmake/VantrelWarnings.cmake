# Warnings for the project's own targets.
function(vek_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow)
  if(VEK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
