# The stand-in daemon's pieces: the decoder test links its library, and the
# program's own test is told where the program is.
if(TARGET taskrover_frame_decoder)
  target_link_libraries(control_frame_decoder_test PRIVATE taskrover_frame_decoder)
  set_property(TEST control_listen_tool_test APPEND PROPERTY ENVIRONMENT
    "TASKROVER_LISTEN=$<TARGET_FILE:taskrover-listen>")
  add_dependencies(control_listen_tool_test taskrover-listen)
else()
  # Tools not built: the decoder is compiled into its test directly, and the
  # program's test skips itself.
  find_package(nlohmann_json 3 REQUIRED)
  set(_listen ${PROJECT_SOURCE_DIR}/tools/taskrover-listen)
  target_sources(control_frame_decoder_test PRIVATE
    ${_listen}/frame_decoder.cpp ${_listen}/message_format.cpp ${_listen}/command_fifo.cpp
    ${_listen}/listener.cpp ${PROJECT_SOURCE_DIR}/src/util/scratch_folder.cpp)
  target_include_directories(control_frame_decoder_test PRIVATE ${_listen} ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(control_frame_decoder_test PRIVATE nlohmann_json::nlohmann_json)
endif()
