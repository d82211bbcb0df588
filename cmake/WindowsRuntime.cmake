# MinGW builds of the window: what it needs beside it to start, here and in
# the installed folder.
#
# The build folder gets the MinGW runtime DLLs Qt's DLLs link to, Qt's DLLs,
# the plugins under plugins/ and a qt.conf naming that folder. Test
# discovery starts the window's test program, so all of it is in place
# before the programs link. Some of it serves the tests only (Qt6Test.dll,
# the offscreen platform).
#
# The installed folder gets only what the shipped programs load: the plugins
# cmake/windows/qt-plugins.txt names, and the DLLs that the programs and
# those plugins import, found at install time by reading their import tables
# (file(GET_RUNTIME_DEPENDENCIES) with MinGW's objdump) among the build
# folder's copies. A module the window starts to link is shipped with it.
# (vcpkg builds copy their own.)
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

# The plugins the window ships with.
file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/windows/qt-plugins.txt" _labels_plugin_lines REGEX "^[a-z]")
set(LABELS_SHIPPED_PLUGINS)
foreach(line ${_labels_plugin_lines})
  string(REGEX MATCH "^[^ ]+" plugin "${line}")
  if(NOT EXISTS "${_labels_qt_prefix}/plugins/${plugin}.dll")
    message(FATAL_ERROR "Qt has no plugin ${plugin} (${_labels_qt_prefix}/plugins), which the window needs")
  endif()
  list(APPEND LABELS_SHIPPED_PLUGINS ${plugin})
endforeach()

set(_labels_runtime_files)
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                  OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
    message(FATAL_ERROR "The MinGW runtime ${dll} was not found")
  endif()
  list(APPEND _labels_runtime_files "${_path}|${dll}")
endforeach()
# Every Qt module the window or its tests may link; the install step ships
# those that are imported.
foreach(module Core Gui Widgets PrintSupport Test)
  if(EXISTS "${_labels_qt_bin}/Qt6${module}.dll")
    list(APPEND _labels_runtime_files "${_labels_qt_bin}/Qt6${module}.dll|Qt6${module}.dll")
  endif()
endforeach()
foreach(plugin ${LABELS_SHIPPED_PLUGINS} platforms/qoffscreen)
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
foreach(target labels_gui labelgen-gui labelgen-print gui_tests)
  if(TARGET ${target})
    add_dependencies(${target} labels_windows_runtime)
  endif()
endforeach()

# The installed folder: the shipped plugins, the qt.conf, and the DLLs the
# programs and those plugins import (Windows' own DLLs are not in the build
# folder, so they stay unresolved and are left to the system).
set(_labels_bin "${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
set(_labels_plugin_files)
foreach(plugin ${LABELS_SHIPPED_PLUGINS})
  get_filename_component(kind "${plugin}" DIRECTORY)
  install(FILES "${_labels_bin}/plugins/${plugin}.dll" DESTINATION ${CMAKE_INSTALL_BINDIR}/plugins/${kind})
  list(APPEND _labels_plugin_files "${_labels_bin}/plugins/${plugin}.dll")
endforeach()
install(FILES "${_labels_bin}/qt.conf" DESTINATION ${CMAKE_INSTALL_BINDIR})
# (file(GET_RUNTIME_DEPENDENCIES) looks for Windows' lower-cased names, so a
# DLL such as Qt6Core.dll comes back unresolved on a case-sensitive file
# system: those are matched here without regard to case and read in turn.)
install(CODE "
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
  set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
  file(GLOB _labels_built \"${_labels_bin}/*.dll\")
  set(_labels_dlls)
  set(_labels_more)
  while(1)
    file(GET_RUNTIME_DEPENDENCIES
      EXECUTABLES \"$<TARGET_FILE:labelgen>\" \"$<TARGET_FILE:labelgen-print>\" \"$<TARGET_FILE:labelgen-gui>\"
      LIBRARIES \${_labels_dlls}
      MODULES ${_labels_plugin_files}
      DIRECTORIES \"${_labels_bin}\"
      RESOLVED_DEPENDENCIES_VAR _labels_found
      UNRESOLVED_DEPENDENCIES_VAR _labels_unresolved)
    set(_labels_before \${_labels_dlls})
    foreach(dll \${_labels_found})
      get_filename_component(dir \"\${dll}\" DIRECTORY)
      if(NOT dir STREQUAL \"${_labels_bin}\")
        message(FATAL_ERROR \"A shipped program loads \${dll}, from outside ${_labels_bin}\")
      endif()
      list(APPEND _labels_dlls \"\${dll}\")
    endforeach()
    foreach(name \${_labels_unresolved})
      foreach(dll \${_labels_built})
        get_filename_component(built \"\${dll}\" NAME)
        string(TOLOWER \"\${built}\" built)
        string(TOLOWER \"\${name}\" name)
        if(built STREQUAL name)
          list(APPEND _labels_dlls \"\${dll}\")
        endif()
      endforeach()
    endforeach()
    list(REMOVE_DUPLICATES _labels_dlls)
    if(_labels_dlls STREQUAL _labels_before)
      break()
    endif()
  endwhile()
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" TYPE SHARED_LIBRARY
       FILES \${_labels_dlls})
")
