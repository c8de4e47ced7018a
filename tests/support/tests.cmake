# SPDX-License-Identifier: MIT
# Without namespaces (unshare refused) a test program skips all its tests
# with the reason instead of failing.
add_library(support_refuse_unshare MODULE ${CMAKE_CURRENT_LIST_DIR}/refuse_unshare.c)
set_target_properties(support_refuse_unshare PROPERTIES PREFIX "")
# Plain, so that it loads in front of a sanitizer runtime too.
target_compile_options(support_refuse_unshare PRIVATE -fno-sanitize=all)
set(_support_emulator "")
if(CMAKE_CROSSCOMPILING_EMULATOR)
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _support_emulator)
endif()
add_test(NAME support_sandbox_unavailable
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/sandbox_unavailable.sh $<TARGET_FILE:support_sandbox_test>
          $<TARGET_FILE:support_refuse_unshare> ${_support_emulator})

# Seccomp filters for the tests (syscall_filter.h), with libseccomp where it
# is installed: as-linux-3.10 runs a program, and the suite, as on a kernel
# of that age.
target_sources(taskrover_test_support PRIVATE ${CMAKE_CURRENT_LIST_DIR}/syscall_filter.cpp)
pkg_check_modules(TASKROVER_SECCOMP QUIET IMPORTED_TARGET libseccomp)
if(TASKROVER_SECCOMP_FOUND)
  target_compile_definitions(taskrover_test_support PRIVATE TASKROVER_TEST_SECCOMP)
  target_link_libraries(taskrover_test_support PRIVATE PkgConfig::TASKROVER_SECCOMP)
  add_executable(support_as_linux_3_10 ${CMAKE_CURRENT_LIST_DIR}/as_linux_3_10.cpp
                 ${CMAKE_CURRENT_LIST_DIR}/syscall_filter.cpp)
  set_target_properties(support_as_linux_3_10 PROPERTIES OUTPUT_NAME as-linux-3.10)
  target_compile_definitions(support_as_linux_3_10 PRIVATE TASKROVER_TEST_SECCOMP)
  target_link_libraries(support_as_linux_3_10 PRIVATE taskrover_warnings
                        PkgConfig::TASKROVER_SECCOMP)
endif()
