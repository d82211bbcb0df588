# Finds the header-only stb_image (Debian's libstb-dev puts it under stb/, vcpkg's stb at the top).
find_path(StbImage_INCLUDE_DIR stb_image.h PATH_SUFFIXES stb)
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(StbImage REQUIRED_VARS StbImage_INCLUDE_DIR)
if(StbImage_FOUND AND NOT TARGET Stb::Image)
  add_library(Stb::Image INTERFACE IMPORTED)
  set_target_properties(Stb::Image PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${StbImage_INCLUDE_DIR}")
endif()
