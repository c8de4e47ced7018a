# The task file tests parse written files back with libxml2 itself, apart
# from the library's own reader.
if(TARGET store_task_file_test)
  target_link_libraries(store_task_file_test PRIVATE PkgConfig::LIBXML2)
endif()
