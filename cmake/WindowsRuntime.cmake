# MinGW builds of the window: what it needs beside it to start, here and in
# the installed folder: the MinGW runtime DLLs Qt's DLLs link to, Qt's DLLs,
# the platform, style and icon plugins under plugins/, and a qt.conf naming that
# folder. Test discovery starts the window's test program, so all of it is in
# place before the programs link. (vcpkg builds copy their own.)
if(NOT MINGW OR NOT TARGET labels_gui)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Core)  # its targets are local to gui/

get_target_property(_labels_qt_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
if(NOT _labels_qt_dll)
  get_target_property(_labels_qt_dll Qt6::Core IMPORTED_LOCATION)
endif()
get_filename_component(_labels_qt_bin "${_labels_qt_dll}" DIRECTORY)
get_filename_component(_labels_qt_prefix "${_labels_qt_bin}" DIRECTORY)

set(_labels_runtime_files)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found")
  endif()
  list(APPEND _labels_runtime_files "${_path}|${dll}")
endforeach()
foreach(module Core Gui Widgets Test)
  list(APPEND _labels_runtime_files "${_labels_qt_bin}/Qt6${module}.dll|Qt6${module}.dll")
endforeach()
foreach(plugin platforms/qwindows platforms/qoffscreen styles/qwindowsvistastyle imageformats/qico)
  if(EXISTS "${_labels_qt_prefix}/plugins/${plugin}.dll")
    list(APPEND _labels_runtime_files "${_labels_qt_prefix}/plugins/${plugin}.dll|plugins/${plugin}.dll")
  endif()
endforeach()

set(_labels_runtime_outputs)
foreach(entry ${_labels_runtime_files})
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 from)
  list(GET entry 1 to)
  set(out "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${to}")
  get_filename_component(out_dir "${out}" DIRECTORY)
  add_custom_command(OUTPUT "${out}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${out_dir}"
    COMMAND ${CMAKE_STRIP} --strip-unneeded -o "${out}" "${from}"
    DEPENDS "${from}" VERBATIM)
  list(APPEND _labels_runtime_outputs "${out}")
endforeach()
file(WRITE "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/qt.conf" "[Paths]\nPlugins = plugins\n")
add_custom_target(labels_windows_runtime ALL DEPENDS ${_labels_runtime_outputs}
  COMMENT "Qt and MinGW runtime beside the programs")
foreach(target labels_gui labelgen-gui gui_tests)
  if(TARGET ${target})
    add_dependencies(${target} labels_windows_runtime)
  endif()
endforeach()

# The installed folder: the gui's install rule takes the DLLs and plugins/
# of the build folder along; the qt.conf goes with them.
install(FILES "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/qt.conf" DESTINATION ${CMAKE_INSTALL_BINDIR})
