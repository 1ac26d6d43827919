# SPDX-License-Identifier: MIT
# Libraries the program opens itself when a command first calls them
# (see src/system/lazy_library.h): the soname of the one the build finds,
# and, for the packages, the Debian package that holds it. Being opened
# rather than linked, dpkg-shlibdeps and rpmbuild cannot see them.
function(sowilak_lazy_library library variable)
  get_filename_component(real "${library}" REALPATH)
  get_filename_component(name "${real}" NAME)
  string(REGEX MATCH "^.+\\.so\\.[0-9]+" soname "${name}")
  if(NOT soname)
    message(FATAL_ERROR "${library}: no versioned shared library found")
  endif()
  set(${variable} "${soname}" PARENT_SCOPE)
  set(package "")
  find_program(SOWILAK_DPKG_QUERY dpkg-query)
  if(SOWILAK_DPKG_QUERY)
    # With merged /usr a library may be listed under /lib rather than the
    # /usr/lib path the build found.
    string(REGEX REPLACE "^/usr/" "/" unmerged "${real}")
    foreach(path IN ITEMS "${real}" "${unmerged}")
      execute_process(COMMAND ${SOWILAK_DPKG_QUERY} -S "${path}" OUTPUT_VARIABLE owner ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      string(REGEX MATCH "^[^:,]+" package "${owner}")
      if(package)
        break()
      endif()
    endforeach()
  endif()
  if(package)
    set_property(GLOBAL APPEND PROPERTY SOWILAK_LAZY_DEB_PACKAGES "${package}")
  endif()
  set_property(GLOBAL APPEND PROPERTY SOWILAK_LAZY_RPM_REQUIRES "${soname}()(64bit)")
endfunction()

# The first shared library of a list of link items.
function(sowilak_first_shared out)
  foreach(item IN LISTS ARGN)
    if(item MATCHES "\\.so($|\\.)")
      set(${out} "${item}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no shared library among ${ARGN}")
endfunction()

sowilak_first_shared(jpeg_library ${JPEG_LIBRARIES})
sowilak_lazy_library("${jpeg_library}" SOWILAK_JPEG_SONAME)
pkg_check_modules(NETTLE REQUIRED IMPORTED_TARGET nettle)
sowilak_first_shared(nettle_library ${NETTLE_LINK_LIBRARIES})
sowilak_lazy_library("${nettle_library}" SOWILAK_NETTLE_SONAME)
sowilak_first_shared(pixman_library ${PIXMAN_LINK_LIBRARIES})
sowilak_lazy_library("${pixman_library}" SOWILAK_PIXMAN_SONAME)
sowilak_first_shared(zlib_library ${ZLIB_LIBRARIES})
sowilak_lazy_library("${zlib_library}" SOWILAK_ZLIB_SONAME)
sowilak_first_shared(png_library ${PNG_LIBRARIES})
sowilak_lazy_library("${png_library}" SOWILAK_PNG_SONAME)
sowilak_first_shared(deflate_library ${LIBDEFLATE_LINK_LIBRARIES})
sowilak_lazy_library("${deflate_library}" SOWILAK_DEFLATE_SONAME)
message(STATUS "Opened at first use: ${SOWILAK_JPEG_SONAME} ${SOWILAK_NETTLE_SONAME} ${SOWILAK_PIXMAN_SONAME} "
               "${SOWILAK_ZLIB_SONAME} ${SOWILAK_PNG_SONAME} ${SOWILAK_DEFLATE_SONAME}")
