find_package(Zint REQUIRED)
labels_add_test(engine_tests
  engine/layout_test.cpp
  engine/records_test.cpp
  engine/table_test.cpp
  engine/text_test.cpp
  engine/qr_test.cpp
  engine/qr_mask_test.cpp
  engine/ean13_test.cpp
  engine/linear_test.cpp
  engine/matrix_test.cpp
  engine/image_test.cpp
  engine/job_test.cpp
  engine/check_test.cpp
  engine/check_traps_test.cpp
  engine/picture_memory_test.cpp
  engine/job_watch_test.cpp
  engine/shipped_test.cpp
  engine/digest_test.cpp
  engine/hostile_test.cpp
  engine/shaping_test.cpp
  engine/embedded_text_test.cpp
  engine/cli_test.cpp
  engine/hand_over_test.cpp
  engine/decode_errors_test.cpp
  engine/layout_errors_test.cpp
  engine/job_outcome_test.cpp
  engine/sheet_test.cpp
  engine/label_values_test.cpp
  engine/label_values_check_test.cpp
  engine/label_values_job_test.cpp
  engine/job_fixture.cpp)
# The tests reach the layers' own headers and internals.
target_link_libraries(engine_tests PRIVATE labels::engine labels::cli labels::render labels::records Stb::Image Zint::Zint)
target_include_directories(engine_tests PRIVATE ${PROJECT_SOURCE_DIR}/engine)
target_compile_definitions(engine_tests PRIVATE LABELS_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures")
target_compile_definitions(engine_tests PRIVATE LABELS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_compile_definitions(engine_tests PRIVATE LABELGEN_PATH="$<TARGET_FILE:labelgen>")
if(LABELS_BUILD_GUI)
  target_compile_definitions(engine_tests PRIVATE LABELS_PRINT)  # labelgen prints (Qt)
  # labelgen hands printing over to labelgen-print, built beside it.
  target_compile_definitions(engine_tests PRIVATE LABELGEN_PRINT_PATH="$<TARGET_FILE:labelgen-print>")
  add_dependencies(engine_tests labelgen-print)
  # labelgen itself loads no Qt: it starts fast and stays small.
  if(NOT WIN32)
    add_test(NAME Labelgen.LoadsNoQt
             COMMAND sh -c "ldd \"$1\" >/dev/null && ! ldd \"$1\" | grep -i qt" sh $<TARGET_FILE:labelgen>)
  endif()
endif()
add_dependencies(engine_tests labelgen labels_resources)  # the shipped sheet catalogue beside the programs

# The shipped sheet catalogue passes its own checker.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME SheetCatalogue.CheckerPasses
           COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/check_sheets.py
                   ${PROJECT_SOURCE_DIR}/resources/sheets.json)
endif()
