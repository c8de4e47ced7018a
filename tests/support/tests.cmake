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
