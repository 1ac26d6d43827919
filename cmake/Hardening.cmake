# SPDX-License-Identifier: MIT
# Every target is built with the distribution's hardening: the thumbnailer
# parses downloaded files unattended, often outside any sandbox. The flags
# are the ones Debian's dpkg-buildflags gives with every hardening feature
# on (stack protector, _FORTIFY_SOURCE, full RELRO with -z now; PIE is the
# compiler's default and CMAKE_POSITION_INDEPENDENT_CODE asks for it too),
# plus control-flow and stack-clash protection where the compiler has them.
# Without dpkg-buildflags the same set is used.
option(SOWILAK_HARDEN "Build with the distribution's hardening flags" ON)
if(NOT SOWILAK_HARDEN)
  return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

set(sowilak_harden_compile -fstack-protector-strong -Wformat -Werror=format-security)
set(sowilak_harden_fortify -D_FORTIFY_SOURCE=2)
set(sowilak_harden_link -Wl,-z,relro -Wl,-z,now)
find_program(SOWILAK_DPKG_BUILDFLAGS dpkg-buildflags)
if(SOWILAK_DPKG_BUILDFLAGS)
  set(ENV{DEB_BUILD_MAINT_OPTIONS} "hardening=+all")
  foreach(variable CXXFLAGS CPPFLAGS LDFLAGS)
    execute_process(COMMAND ${SOWILAK_DPKG_BUILDFLAGS} --get ${variable}
                    OUTPUT_VARIABLE flags_${variable} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
      set(flags_${variable} "")
    endif()
    separate_arguments(flags_${variable} UNIX_COMMAND "${flags_${variable}}")
  endforeach()
  unset(ENV{DEB_BUILD_MAINT_OPTIONS})
  # Only the hardening: optimisation, debug information and path maps stay
  # the build type's.
  set(sowilak_harden_compile ${flags_CXXFLAGS})
  list(FILTER sowilak_harden_compile INCLUDE REGEX
       "^-f(stack-protector|cf-protection|stack-clash-protection)|^-W(format|error=format-security)")
  set(sowilak_harden_fortify ${flags_CPPFLAGS})
  list(FILTER sowilak_harden_fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE=")
  set(sowilak_harden_link ${flags_LDFLAGS})
  list(FILTER sowilak_harden_link INCLUDE REGEX "^-Wl,-z,(relro|now)$")
endif()

# What newer dpkg-buildflags add, when this compiler has it.
foreach(flag -fcf-protection -fstack-clash-protection)
  string(MAKE_C_IDENTIFIER "SOWILAK_HAS${flag}" have)
  check_cxx_compiler_flag(${flag} ${have})
  if(${have} AND NOT flag IN_LIST sowilak_harden_compile)
    list(APPEND sowilak_harden_compile ${flag})
  endif()
endforeach()

add_compile_options(${sowilak_harden_compile})
add_link_options(${sowilak_harden_link})
# _FORTIFY_SOURCE needs optimisation (glibc warns without it), and the
# sanitizers check the same calls their own way.
if(sowilak_harden_fortify AND NOT SOWILAK_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;${sowilak_harden_fortify}>")
endif()
message(STATUS "Hardening: ${sowilak_harden_compile} ${sowilak_harden_fortify} ${sowilak_harden_link}")
