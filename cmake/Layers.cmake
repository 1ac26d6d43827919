# SPDX-License-Identifier: MIT
# One static library per layer. A layer shows only its own folder to what
# links it, and links what it uses PRIVATE, so an include of a layer it
# does not depend on (above it, or skipped over) fails to build.
set(SOWILAK_LAYERS "" CACHE INTERNAL "")
function(sowilak_layer target folder)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPENDS" ${ARGN})
  add_library(${target} STATIC ${ARG_SOURCES})
  # The include root holds one link, named as the folder, to the folder.
  set(root ${CMAKE_BINARY_DIR}/layers/${target})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PRIVATE ${ARG_DEPENDS})
  sowilak_warnings(${target})
  set(SOWILAK_LAYERS ${SOWILAK_LAYERS} ${target} CACHE INTERNAL "")
endfunction()
