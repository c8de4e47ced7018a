# SPDX-License-Identifier: MIT
# The tool's tests run the built program (found through TASKROVER_BUILD_DIR),
# so it is built with them. Without the tools (cross builds turn them off)
# there is nothing to run, and the test program is not built either.
set(_tool_tests tools_taskrover_cli_test tools_taskrover_store_test tools_tool_listing_test
  tools_tool_credentials_test tools_tool_interrupt_test tools_tool_naming_test
  tools_tool_command_line_test tools_taskrover_test_reasons_test)
if(TARGET taskrover_cli)
  find_package(nlohmann_json 3 REQUIRED)
  foreach(_test ${_tool_tests})
    target_link_libraries(${_test} PRIVATE nlohmann_json::nlohmann_json)
    add_dependencies(${_test} taskrover_cli)
  endforeach()
else()
  set_target_properties(${_tool_tests} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set_tests_properties(${_tool_tests} PROPERTIES DISABLED TRUE)
endif()

# The install check installs the whole build (library, helper, tools).
if(TARGET taskrover_cli)
  add_dependencies(tools_installed_tree_test taskrover_cli taskrover_probe)
endif()
# The stand-in daemon's pieces: the decoder test links its library, and the
# program's own test is told where the program is.
if(TARGET taskrover_frame_decoder)
  target_link_libraries(tools_frame_decoder_test PRIVATE taskrover_frame_decoder)
  set_property(TEST tools_listen_tool_test APPEND PROPERTY ENVIRONMENT
    "TASKROVER_LISTEN=$<TARGET_FILE:taskrover-listen>")
  add_dependencies(tools_listen_tool_test taskrover-listen)
  if(TARGET taskrover_cli)
    add_dependencies(tools_tool_command_line_test taskrover-listen)
  endif()
else()
  # Tools not built: the decoder is compiled into its test directly, and the
  # program's test skips itself.
  find_package(nlohmann_json 3 REQUIRED)
  set(_listen ${PROJECT_SOURCE_DIR}/tools/taskrover-listen)
  target_sources(tools_frame_decoder_test PRIVATE
    ${_listen}/frame_decoder.cpp ${_listen}/message_format.cpp ${_listen}/command_fifo.cpp
    ${_listen}/listener.cpp ${PROJECT_SOURCE_DIR}/src/platform/scratch_folder.cpp)
  target_include_directories(tools_frame_decoder_test PRIVATE ${_listen} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tools_frame_decoder_test PRIVATE nlohmann_json::nlohmann_json)
endif()
# The bash completion script, sourced into bash and asked for completions;
# with the tool built, it completes task names through the tool (started
# through the emulator of a cross build).
set(_completion_tool "")
if(TARGET taskrover_cli)
  set(_completion_tool $<TARGET_FILE:taskrover_cli>)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 _completion_emulator)
    list(APPEND _completion_tool ${_completion_emulator})
  endif()
endif()
add_test(NAME tools_bash_completion
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bash_completion.sh
          ${PROJECT_SOURCE_DIR}/tools/taskrover/taskrover.bash ${_completion_tool})
# Its scratch store lives in the build tree, not in the machine's /tmp.
set_tests_properties(tools_bash_completion PROPERTIES ENVIRONMENT "TMPDIR=${PROJECT_BINARY_DIR}")
