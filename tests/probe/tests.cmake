# SPDX-License-Identifier: MIT
# The probe programs that need the CIFS stand-in or scripted outside tools.
set(_probe ${CMAKE_CURRENT_LIST_DIR})
target_sources(probe_smb_probe_test PRIVATE ${_probe}/cifs_stand_in.cpp ${_probe}/scripted_tools.cpp)
target_sources(probe_smb_path_test PRIVATE ${_probe}/scripted_tools.cpp)
target_sources(probe_name_query_test PRIVATE ${_probe}/scripted_tools.cpp)
# The scripted wget (fake_wget.h) is one of the scripted tools.
foreach(_scripted probe_ftp_probe_scripted_test probe_http_probe_scripted_test
        probe_wget_credentials_scripted_test)
  target_sources(${_scripted} PRIVATE ${_probe}/scripted_tools.cpp)
endforeach()
if(TARGET probe_probe_dispatcher_test)
  target_sources(probe_probe_dispatcher_test PRIVATE ${_probe}/cifs_stand_in.cpp
                 ${_probe}/scripted_tools.cpp)
endif()

# White-box programs find the library's test helper beside themselves
# (tests/taskrover/taskrover-probe); theirs serves the CIFS stand-in's shares.
taskrover_add_probe(probe_helper_with_cifs_stand_in ${CMAKE_CURRENT_BINARY_DIR}/taskrover
                    ${_probe}/cifs_stand_in.cpp)
target_include_directories(probe_helper_with_cifs_stand_in PRIVATE ${_probe})
# A helper of a later protocol version, as an upgrade may leave beside a
# library still in memory.
taskrover_add_probe(probe_helper_of_next_version ${CMAKE_CURRENT_BINARY_DIR}/next-version)
target_compile_definitions(probe_helper_of_next_version PRIVATE TASKROVER_PROBE_PROTOCOL_NEXT)
target_sources(probe_probe_child_internal_test PRIVATE ${_probe}/cifs_stand_in.cpp
               ${_probe}/scripted_tools.cpp)
add_dependencies(probe_probe_child_internal_test probe_helper_with_cifs_stand_in
                 probe_helper_of_next_version)
target_sources(probe_probe_reason_internal_test PRIVATE ${_probe}/cifs_stand_in.cpp
               ${_probe}/scripted_tools.cpp)
add_dependencies(probe_probe_reason_internal_test probe_helper_with_cifs_stand_in)
# Against the kernel's CIFS client: a real Samba server of the test's own.
target_sources(probe_smb_probe_kernel_test PRIVATE ${_probe}/samba_server.cpp)
