# The task file tests parse written files back with libxml2 itself, apart
# from the library's own reader.
if(TARGET store_task_file_test)
  target_link_libraries(store_task_file_test PRIVATE PkgConfig::LIBXML2)
endif()
# The hostile-file tests set the caller's own libxml2 handlers and settings.
if(TARGET store_hostile_files_test)
  target_link_libraries(store_hostile_files_test PRIVATE PkgConfig::LIBXML2)
endif()
