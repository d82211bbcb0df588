# Finds libspng (Debian's libspng-dev; vcpkg's libspng; any prefix with spng.h
# and the library, a cross prefix included) and defines SPNG::SPNG.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(PC_SPNG QUIET spng)
endif()
find_path(SPNG_INCLUDE_DIR spng.h HINTS ${PC_SPNG_INCLUDE_DIRS})
find_library(SPNG_LIBRARY NAMES spng spng_static libspng libspng_static HINTS ${PC_SPNG_LIBRARY_DIRS})
include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(SPNG REQUIRED_VARS SPNG_LIBRARY SPNG_INCLUDE_DIR)
if(SPNG_FOUND AND NOT TARGET SPNG::SPNG)
  add_library(SPNG::SPNG UNKNOWN IMPORTED)
  set_target_properties(SPNG::SPNG PROPERTIES
    IMPORTED_LOCATION "${SPNG_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${SPNG_INCLUDE_DIR}")
  # A static libspng needs zlib after it, and on Windows its declarations
  # must not ask for a DLL.
  if(SPNG_LIBRARY MATCHES "_static|\\.a$")
    find_package(ZLIB REQUIRED)
    set_property(TARGET SPNG::SPNG APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
    set_property(TARGET SPNG::SPNG APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS SPNG_STATIC)
  endif()
endif()
mark_as_advanced(SPNG_INCLUDE_DIR SPNG_LIBRARY)
