# The probe programs that need the CIFS stand-in or scripted outside tools.
set(_probe ${CMAKE_CURRENT_LIST_DIR})
target_sources(probe_smb_test PRIVATE ${_probe}/cifs_stand_in.cpp ${_probe}/scripted_tools.cpp)
target_sources(probe_smb_path_test PRIVATE ${_probe}/scripted_tools.cpp)
target_sources(probe_name_query_test PRIVATE ${_probe}/scripted_tools.cpp)
if(TARGET probe_test_dispatcher_test)
  target_sources(probe_test_dispatcher_test PRIVATE ${_probe}/cifs_stand_in.cpp
                 ${_probe}/scripted_tools.cpp)
endif()
