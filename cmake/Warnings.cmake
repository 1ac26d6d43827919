# SPDX-License-Identifier: MIT
option(SOWILAK_WERROR "Treat the project's warnings as errors" OFF)
function(sowilak_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow -Wconversion -Wno-sign-conversion)
  if(SOWILAK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
