# Finds mimalloc's static library (the Windows cross-build's prefix, from
# scripts/windows/deps.sh) and the system libraries it calls.
find_path(Mimalloc_INCLUDE_DIR mimalloc.h)
find_library(Mimalloc_LIBRARY NAMES mimalloc mimalloc-static)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(Mimalloc REQUIRED_VARS Mimalloc_LIBRARY Mimalloc_INCLUDE_DIR)
if(Mimalloc_FOUND AND NOT TARGET Mimalloc::Mimalloc)
  add_library(Mimalloc::Mimalloc UNKNOWN IMPORTED)
  set_target_properties(Mimalloc::Mimalloc PROPERTIES
    IMPORTED_LOCATION "${Mimalloc_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${Mimalloc_INCLUDE_DIR}")
  if(WIN32)
    set_property(TARGET Mimalloc::Mimalloc PROPERTY INTERFACE_LINK_LIBRARIES psapi shell32 user32 advapi32 bcrypt)
  endif()
endif()
