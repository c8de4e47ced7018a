# SPDX-License-Identifier: MIT
# The test helper as the library starts it, where the build links it
# statically (sanitizer builds do not).
if(TASKROVER_PROBE_LINK_OPTIONS)
  add_test(NAME helper_static_helper
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/static_helper.sh $<TARGET_FILE:taskrover_probe>)
endif()
