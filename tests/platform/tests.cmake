# SPDX-License-Identifier: MIT
# The atomic writer's test sees the writer's fsync, close, rename and linkat calls
# through wrappers of its own; --wrap redirects only the calls of the objects
# linked into the program (the archive's among them), not libc's own.
if(TARGET platform_atomic_file_order_internal_test)
  target_link_options(platform_atomic_file_order_internal_test PRIVATE
    "LINKER:--wrap=fsync,--wrap=close,--wrap=rename,--wrap=linkat")
endif()
