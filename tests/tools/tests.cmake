# The tool's tests run the built program (found through TASKROVER_BUILD_DIR),
# so it is built with them. Without the tools (cross builds turn them off)
# there is nothing to run, and the test program is not built either.
if(TARGET taskrover_cli)
  find_package(nlohmann_json 3 REQUIRED)
  target_link_libraries(tools_taskrover_cli_test PRIVATE nlohmann_json::nlohmann_json)
  add_dependencies(tools_taskrover_cli_test taskrover_cli)
else()
  set_target_properties(tools_taskrover_cli_test PROPERTIES EXCLUDE_FROM_ALL TRUE)
  set_tests_properties(tools_taskrover_cli_test PROPERTIES DISABLED TRUE)
endif()

# The bash completion script, sourced into bash and asked for completions.
add_test(NAME tools_bash_completion
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/bash_completion.sh
          ${PROJECT_SOURCE_DIR}/tools/taskrover/taskrover.bash)
# Its scratch store lives in the build tree, not in the machine's /tmp.
set_tests_properties(tools_bash_completion PROPERTIES ENVIRONMENT "TMPDIR=${PROJECT_BINARY_DIR}")
