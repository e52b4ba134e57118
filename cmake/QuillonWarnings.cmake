# Warnings are errors on our own code (never on GoogleTest or other third-party code).
function(quillon_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror)
endfunction()
