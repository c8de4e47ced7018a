# SPDX-License-Identifier: MIT
# Checks of the public surface that are not GoogleTest programs.

# The header compiles as strict C99 and is usable as it stands from C.
add_executable(api_header_c99 ${CMAKE_CURRENT_LIST_DIR}/header_c99.c)
set_target_properties(api_header_c99 PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(api_header_c99 PRIVATE -Wall -Wextra -Wpedantic -Werror -Wstrict-prototypes)
target_link_libraries(api_header_c99 PRIVATE taskrover)
add_test(NAME api_header_c99 COMMAND api_header_c99)

# The library exports exactly the public names, undecorated.
add_test(NAME api_exported_symbols
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/exported_symbols.sh $<TARGET_FILE:taskrover>
          ${PROJECT_SOURCE_DIR}/src/taskrover.map ${PROJECT_SOURCE_DIR}/include/taskrover.h)

# The C interface is one layer: inside the library no exported name is
# called and no unexported C-linkage name is defined.
add_test(NAME api_c_boundary
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/c_boundary.sh $<TARGET_FILE:taskrover_internal>
          ${PROJECT_SOURCE_DIR}/src/taskrover.map)

# Every source, header, script, CMake and man page file names its licence
# in its first line (after a shebang).
add_test(NAME api_spdx_headers
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/spdx_headers.sh ${PROJECT_SOURCE_DIR})

# The section-3 manual pages are made from the header and cover every
# exported name.
add_test(NAME api_man_pages
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/man_pages.sh ${PROJECT_SOURCE_DIR})

# The header's version macros are the one version: the soname, the .pc file,
# the CMake package and the Debian changelog say the same.
add_test(NAME api_version_agrees
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/version_agrees.sh ${PROJECT_SOURCE_DIR}/include/taskrover.h
          $<TARGET_SONAME_FILE_NAME:taskrover> ${PROJECT_BINARY_DIR}/taskrover.pc
          ${PROJECT_BINARY_DIR}/taskroverConfigVersion.cmake ${PROJECT_SOURCE_DIR}/debian/changelog)

# The allocation-failure test fails the library's own malloc, calloc and
# realloc calls through wrappers of its own; --wrap redirects only the calls
# of the objects linked into the program (the internal archive's among
# them), so libxml2's and libc's allocations are left alone. Its SMB case
# mounts through the CIFS stand-in, whose calls it wraps too, and runs as on
# a kernel without openat2 (syscall is wrapped for that).
if(TARGET api_allocation_failure_internal_test)
  target_sources(api_allocation_failure_internal_test PRIVATE
    ${PROJECT_SOURCE_DIR}/tests/probe/cifs_stand_in.cpp)
  target_link_options(api_allocation_failure_internal_test PRIVATE
    "LINKER:--wrap=malloc,--wrap=calloc,--wrap=realloc,--wrap=free,--wrap=mount,--wrap=umount2,--wrap=syscall")
endif()
