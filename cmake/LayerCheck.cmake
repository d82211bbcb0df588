# The engine's layers and the order they stand in: a unit may include the
# headers of its own layer and of the layers below it, never of one above.
# labels_layer_check(<target> <layer>) makes the target's build fail on a
# wrong-way include, naming the file, the header and both layers.
set(LABELS_LAYERS layout records render job check cli)
# The owners of the public face's headers (engine/include/labels/).
set(LABELS_PUBLIC_layout errors.h layout.h warning.h sheets.h quantities.h)
set(LABELS_PUBLIC_records record.h)
set(LABELS_PUBLIC_job job.h)
set(LABELS_PUBLIC_check check.h)

set(_labels_layer_script "${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake")

function(labels_layer_check target layer)
  get_target_property(_sources ${target} SOURCES)
  get_target_property(_dir ${target} SOURCE_DIR)
  set(_files)
  foreach(_s IN LISTS _sources)
    cmake_path(ABSOLUTE_PATH _s BASE_DIRECTORY "${_dir}")
    list(APPEND _files "${_s}")
  endforeach()
  # Headers of the layer's folder are checked too, included or not.
  file(GLOB _headers "${_dir}/*.h")
  list(APPEND _files ${_headers})
  foreach(_l IN LISTS LABELS_LAYERS)
    if(DEFINED LABELS_PUBLIC_${_l})
      foreach(_h IN LISTS LABELS_PUBLIC_${_l})
        if(_l STREQUAL layer)
          list(APPEND _files "${PROJECT_SOURCE_DIR}/engine/include/labels/${_h}")
        endif()
      endforeach()
    endif()
  endforeach()
  set(_stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}.layers")
  string(REPLACE ";" "|" _layers "${LABELS_LAYERS}")
  set(_public)
  foreach(_l IN LISTS LABELS_LAYERS)
    foreach(_h IN LISTS LABELS_PUBLIC_${_l})
      list(APPEND _public "${_h}=${_l}")
    endforeach()
  endforeach()
  string(REPLACE ";" "|" _public "${_public}")
  string(REPLACE ";" "|" _filelist "${_files}")
  add_custom_command(OUTPUT "${_stamp}"
    COMMAND ${CMAKE_COMMAND} "-DLAYER=${layer}" "-DLAYERS=${_layers}" "-DPUBLIC=${_public}"
            "-DFILES=${_filelist}" "-DSTAMP=${_stamp}" -P "${_labels_layer_script}"
    DEPENDS ${_files} "${_labels_layer_script}"
    COMMENT "Checking the includes of the ${layer} layer" VERBATIM)
  add_custom_target(${target}_layers DEPENDS "${_stamp}")
  add_dependencies(${target} ${target}_layers)
endfunction()
