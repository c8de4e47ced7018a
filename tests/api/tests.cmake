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

# Every source, header, script, CMake and man page file names its licence
# in its first line (after a shebang).
add_test(NAME api_spdx_headers
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/spdx_headers.sh ${PROJECT_SOURCE_DIR})

# The header's version macros are the one version: the soname, the .pc file,
# the CMake package and the Debian changelog say the same.
add_test(NAME api_version_agrees
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/version_agrees.sh ${PROJECT_SOURCE_DIR}/include/taskrover.h
          $<TARGET_SONAME_FILE_NAME:taskrover> ${PROJECT_BINARY_DIR}/taskrover.pc
          ${PROJECT_BINARY_DIR}/taskroverConfigVersion.cmake ${PROJECT_SOURCE_DIR}/debian/changelog)
