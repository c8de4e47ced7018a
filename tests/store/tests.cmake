# SPDX-License-Identifier: MIT
# The task file tests parse written files back with libxml2 itself, apart
# from the library's own reader.
if(TARGET store_task_file_test)
  target_link_libraries(store_task_file_test PRIVATE PkgConfig::LIBXML2)
endif()
# The hostile-file tests set the caller's own libxml2 handlers and settings.
if(TARGET store_hostile_files_test)
  target_link_libraries(store_hostile_files_test PRIVATE PkgConfig::LIBXML2)
endif()

# The reader tests once more with every file going to libxml2: the same
# sources linked to the internal archive, whose scanner of the writer's form
# is switched off before the first test.
foreach(name task_file_test task_listing_test field_access_test crash_safety_test)
  set(target store_${name}_libxml2)
  add_executable(${target} ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
    ${CMAKE_CURRENT_LIST_DIR}/libxml2_reader.cpp)
  target_compile_definitions(${target} PRIVATE _GNU_SOURCE)
  target_link_libraries(${target} PRIVATE taskrover_test_support taskrover_internal
    PkgConfig::LIBXML2 taskrover_warnings)
  add_test(NAME ${target} COMMAND ${target})
  set_tests_properties(${target} PROPERTIES ENVIRONMENT "${TASKROVER_TEST_ENV}" TIMEOUT 600)
endforeach()
