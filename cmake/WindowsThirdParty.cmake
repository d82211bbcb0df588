# THIRD-PARTY.txt of the Windows package: each component of other projects
# the shipped programs are built with, the version built in (read from the
# headers and package files the build compiles against), its licence texts
# (packaging/windows/LICENSES, collected from Debian's sources by
# packaging/windows/collect-licences.sh) and where its source is. Every
# licence text is named by an entry and every entry's texts exist, or the
# configuration fails.
#
# Sets LABELS_THIRD_PARTY_FILE (the text, LF line ends) and
# LABELS_LICENCE_DIR (the licence texts).
set(LABELS_LICENCE_DIR "${PROJECT_SOURCE_DIR}/packaging/windows/LICENSES")
set(LABELS_THIRD_PARTY_FILE "${CMAKE_BINARY_DIR}/windows/THIRD-PARTY.txt")

# The values of the macros ARGN defined in `header`, joined with dots; empty
# when the header or one of them is missing.
function(_labels_macro_version out header)
  set(parts)
  foreach(name ${ARGN})
    set(line "")
    if(EXISTS "${header}")
      file(STRINGS "${header}" line REGEX "^#[ \t]*define[ \t]+${name}[ \t]")
    endif()
    if(NOT line)
      set(${out} "" PARENT_SCOPE)
      return()
    endif()
    list(GET line 0 line)
    string(REGEX REPLACE "^#[ \t]*define[ \t]+${name}[ \t]+\"?([^\" \t]+)\"?.*$" "\\1" value "${line}")
    list(APPEND parts "${value}")
  endforeach()
  list(JOIN parts "." joined)
  set(${out} "${joined}" PARENT_SCOPE)
endfunction()

# The newest version of Debian source package `package` the configured
# mirrors list, without epoch and Debian revision (what the cross-build's
# recipes fetch); empty without apt.
function(_labels_debian_version out package)
  set(${out} "" PARENT_SCOPE)
  find_program(_labels_apt_cache apt-cache)
  if(NOT _labels_apt_cache)
    return()
  endif()
  execute_process(COMMAND ${_labels_apt_cache} showsrc --only-source ${package}
                  OUTPUT_VARIABLE text ERROR_QUIET RESULT_VARIABLE rc)
  string(REGEX MATCHALL "\nVersion: [^\n]+" versions "\n${text}")
  set(best "")
  foreach(v ${versions})
    string(REGEX REPLACE "^\nVersion: ([0-9]+:)?([^-]+)(-.*)?$" "\\2" v "${v}")
    string(REGEX REPLACE "[+~](dfsg|ds).*$" "" v "${v}")
    if(best STREQUAL "" OR v VERSION_GREATER best)
      set(best "${v}")
    endif()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(_labels_third_party "")
set(_labels_named_licences "")

# One component: NAME, VERSION, USE (lines: what it does and where it is),
# LICENCE (its name), FILES (its texts in LICENSES), SOURCE (lines). No text
# holds a semicolon (a CMake list would split it). FROM names a file of the
# source tree that the one text of FILES is copied from (a licence kept
# beside what it covers); LABELS_EXTRA_LICENCES lists those as name|path.
set(LABELS_EXTRA_LICENCES)
function(labels_third_party)
  cmake_parse_arguments(TP "" "NAME;VERSION;LICENCE;FROM" "USE;FILES;SOURCE" ${ARGN})
  if(TP_VERSION STREQUAL "")
    message(FATAL_ERROR "THIRD-PARTY.txt: the version of ${TP_NAME} was not found")
  endif()
  set(text "${TP_NAME} ${TP_VERSION}\n")
  foreach(line ${TP_USE})
    string(APPEND text "  ${line}\n")
  endforeach()
  set(files "")
  if(TP_FROM)
    if(NOT EXISTS "${TP_FROM}")
      message(FATAL_ERROR "THIRD-PARTY.txt: ${TP_NAME} names ${TP_FROM}, which does not exist")
    endif()
    set(LABELS_EXTRA_LICENCES ${LABELS_EXTRA_LICENCES} "${TP_FILES}|${TP_FROM}" PARENT_SCOPE)
  endif()
  foreach(f ${TP_FILES})
    if(NOT TP_FROM AND NOT EXISTS "${LABELS_LICENCE_DIR}/${f}")
      message(FATAL_ERROR "THIRD-PARTY.txt: ${TP_NAME} names LICENSES/${f}, which does not exist")
    endif()
    list(APPEND files "LICENSES\\${f}")
  endforeach()
  list(JOIN files ", " files)
  string(APPEND text "  Licence: ${TP_LICENCE}\n  Texts:   ${files}\n")
  set(first "Source: ")
  foreach(line ${TP_SOURCE})
    string(APPEND text "  ${first} ${line}\n")
    set(first "        ")
  endforeach()
  set(_labels_third_party "${_labels_third_party}\n${text}" PARENT_SCOPE)
  set(_labels_named_licences ${_labels_named_licences} ${TP_FILES} PARENT_SCOPE)
endfunction()

# The versions built in.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(ICU REQUIRED COMPONENTS uc)
find_package(ZLIB REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(CLI11 REQUIRED)
_labels_macro_version(_v_zint "${Zint_INCLUDE_DIR}/zintconfig.h"
                      ZINT_VERSION_MAJOR ZINT_VERSION_MINOR ZINT_VERSION_RELEASE)
if(_v_zint STREQUAL "")
  # Older zint releases install no zintconfig.h: the source package's version.
  _labels_debian_version(_v_zint zint)
endif()
_labels_macro_version(_v_jpeg "${JPEG_INCLUDE_DIR}/jconfig.h" LIBJPEG_TURBO_VERSION)
_labels_macro_version(_v_gif "${GIF_INCLUDE_DIR}/gif_lib.h" GIFLIB_MAJOR GIFLIB_MINOR GIFLIB_RELEASE)
_labels_macro_version(_v_spng "${SPNG_INCLUDE_DIR}/spng.h" SPNG_VERSION_MAJOR SPNG_VERSION_MINOR SPNG_VERSION_PATCH)
_labels_macro_version(_v_deflate "${Deflate_INCLUDE_DIR}/libdeflate.h" LIBDEFLATE_VERSION_STRING)
_labels_macro_version(_v_zlib "${ZLIB_INCLUDE_DIR}/zlib.h" ZLIB_VERSION)
_labels_macro_version(_v_harfbuzz "${HarfBuzz_INCLUDE_DIR}/hb-version.h" HB_VERSION_STRING)
set(_labels_fonts "${PROJECT_SOURCE_DIR}/resources/fonts")
file(STRINGS "${_labels_fonts}/DejaVuSans.ttf" _v_dejavu ENCODING UTF-16BE REGEX "^Version [0-9.]+$" LIMIT_COUNT 1)
string(REPLACE "Version " "" _v_dejavu "${_v_dejavu}")
# The fonts' name tables hold their version at odd offsets; their licence file names it.
file(STRINGS "${_labels_fonts}/Liberation-LICENSE.txt" _v_liberation REGEX "version [0-9.]+," LIMIT_COUNT 1)
string(REGEX REPLACE ".*version ([0-9.]+),.*" "\\1" _v_liberation "${_v_liberation}")
_labels_macro_version(_v_xxhash "${XxHash_INCLUDE_DIR}/xxhash.h" XXH_VERSION_MAJOR XXH_VERSION_MINOR XXH_VERSION_RELEASE)
# mimalloc's header gives its version as one number: major, then two digits of minor.
find_package(Mimalloc REQUIRED)
_labels_macro_version(_v_mimalloc "${Mimalloc_INCLUDE_DIR}/mimalloc.h" MI_MALLOC_VERSION)
if(_v_mimalloc MATCHES "^([0-9]+)([0-9])([0-9])$")
  set(_v_mimalloc "${CMAKE_MATCH_1}.${CMAKE_MATCH_2}.${CMAKE_MATCH_3}")
endif()
# Debian's MinGW GCC calls itself 12.0.0 (its macros); its package knows the release.
set(_v_gcc "${CMAKE_CXX_COMPILER_VERSION}")
execute_process(COMMAND dpkg-query -W "-f=\${Version}" gcc-mingw-w64-base
                OUTPUT_VARIABLE _labels_gcc_package ERROR_QUIET RESULT_VARIABLE _labels_rc)
if(_labels_rc EQUAL 0 AND _labels_gcc_package MATCHES "^([0-9]+\\.[0-9]+\\.[0-9]+)-")
  if(CMAKE_MATCH_1 VERSION_GREATER_EQUAL CMAKE_CXX_COMPILER_VERSION)
    set(_v_gcc "${CMAKE_MATCH_1}")
  endif()
endif()
find_file(_labels_mingw_mac _mingw_mac.h PATH_SUFFIXES include)
_labels_macro_version(_v_mingw "${_labels_mingw_mac}"
                      __MINGW64_VERSION_MAJOR __MINGW64_VERSION_MINOR __MINGW64_VERSION_BUGFIX)

set(_debian "Debian 12 source package")
labels_third_party(NAME "Qt" VERSION "${Qt6Core_VERSION}"
  USE "The window's toolkit and the printing: the Qt6*.dll files and plugins\\ in bin\\, used by"
      "labelgen-gui.exe and labelgen-print.exe (labelgen.exe loads none), and Qt's entry point of"
      "Windows programs, linked into labelgen-gui.exe."
  LICENCE "GNU Lesser General Public License version 3, and the licences of other projects' code inside Qt's DLLs"
  FILES LGPL-3.0.txt GPL-3.0.txt Qt-bundled.txt
  SOURCE "${_debian} qt6-base (Qt's qtbase ${Qt6Core_VERSION} with Debian's patches), built"
         "as LICENSES\\Qt-build\\qt.sh says" "https://www.qt.io/, Qt's own sources: https://download.qt.io/archive/qt/")
labels_third_party(NAME "GCC runtime (libstdc++, libgcc)" VERSION "${_v_gcc}"
  USE "The C++ runtime: built into the .exe files, and libstdc++-6.dll and libgcc_s_seh-1.dll for Qt's DLLs."
  LICENCE "GNU General Public License version 3 with the GCC Runtime Library Exception 3.1"
  FILES GPL-3.0.txt GCC-runtime-library-exception.txt
  SOURCE "${_debian} gcc-mingw-w64 (GCC ${_v_gcc})" "https://gcc.gnu.org/")
labels_third_party(NAME "MinGW-w64 runtime and winpthreads" VERSION "${_v_mingw}"
  USE "Program start-up and threads: built into the .exe files, and libwinpthread-1.dll for Qt's DLLs."
  LICENCE "MinGW-w64 runtime licence: ZPL 2.1, MIT and BSD parts, some in the public domain"
  FILES MinGW-w64-runtime.txt
  SOURCE "${_debian} mingw-w64" "https://www.mingw-w64.org/")
labels_third_party(NAME "ICU" VERSION "${ICU_VERSION}"
  USE "Unicode: the input encodings, normalisation and bidirectional text, in both programs."
  LICENCE "Unicode License"
  FILES ICU.txt
  SOURCE "${_debian} icu" "https://icu.unicode.org/")
labels_third_party(NAME "zint" VERSION "${_v_zint}"
  USE "Barcode and QR code encoding (its library, libzint), in both programs."
  LICENCE "BSD 3-Clause"
  FILES zint.txt
  SOURCE "${_debian} zint" "https://www.zint.org.uk/")
labels_third_party(NAME "libjpeg-turbo" VERSION "${_v_jpeg}"
  USE "Reads JPEG pictures, in both programs."
  "This software is based in part on the work of the Independent JPEG Group."
  LICENCE "IJG License, BSD 3-Clause and zlib"
  FILES libjpeg-turbo.txt
  SOURCE "${_debian} libjpeg-turbo" "https://libjpeg-turbo.org/")
labels_third_party(NAME "giflib" VERSION "${_v_gif}"
  USE "Reads GIF pictures, in both programs."
  LICENCE "MIT"
  FILES giflib.txt
  SOURCE "${_debian} giflib" "https://giflib.sourceforge.net/")
labels_third_party(NAME "libspng" VERSION "${_v_spng}"
  USE "Reads PNG pictures, in both programs."
  LICENCE "BSD 2-Clause"
  FILES libspng.txt
  SOURCE "${_debian} libspng" "https://libspng.org/")
labels_third_party(NAME "zlib" VERSION "${_v_zlib}"
  USE "Decompression for libspng, in both programs."
  LICENCE "zlib License"
  FILES zlib.txt
  SOURCE "${_debian} zlib" "https://zlib.net/")
labels_third_party(NAME "libdeflate" VERSION "${_v_deflate}"
  USE "Compresses the PDF's streams, in both programs."
  LICENCE "MIT"
  FILES libdeflate.txt
  SOURCE "${_debian} libdeflate" "https://github.com/ebiggers/libdeflate")
labels_third_party(NAME "HarfBuzz" VERSION "${_v_harfbuzz}"
  USE "Text shaping, and the subsets of embedded fonts in the PDF, in both programs."
  LICENCE "MIT (\"Old MIT\")"
  FILES HarfBuzz.txt
  SOURCE "${_debian} harfbuzz" "https://harfbuzz.github.io/")
labels_third_party(NAME "DejaVu fonts" VERSION "${_v_dejavu}"
  USE "DejaVu Sans and DejaVu Sans Bold in bin\\fonts\\, for text set in an embedded font."
  LICENCE "Bitstream Vera Fonts licence (DejaVu's changes are in the public domain)"
  FILES DejaVu-fonts.txt
  FROM "${_labels_fonts}/DejaVu-LICENSE.txt"
  SOURCE "Debian 12 package fonts-dejavu-core" "https://dejavu-fonts.github.io/")
labels_third_party(NAME "Liberation Sans" VERSION "${_v_liberation}"
  USE "Liberation Sans and Liberation Sans Bold in bin\\fonts\\, embedded in the place of Helvetica"
      "and Helvetica-Bold when a layout sets embed_standard_fonts."
  LICENCE "SIL Open Font License 1.1"
  FILES Liberation-fonts.txt
  FROM "${_labels_fonts}/Liberation-LICENSE.txt"
  SOURCE "Debian 12 package fonts-liberation2" "https://github.com/liberationfonts/liberation-fonts")
labels_third_party(NAME "JSON for Modern C++ (nlohmann-json)" VERSION "${nlohmann_json_VERSION}"
  USE "Reads layout.json, in both programs."
  LICENCE "MIT"
  FILES nlohmann-json.txt
  SOURCE "${_debian} nlohmann-json3" "https://github.com/nlohmann/json")
labels_third_party(NAME "CLI11" VERSION "${CLI11_VERSION}"
  USE "Reads the command line of labelgen.exe and labelgen-print.exe."
  LICENCE "BSD 3-Clause"
  FILES CLI11.txt
  SOURCE "${_debian} cli11" "https://github.com/CLIUtils/CLI11")
labels_third_party(NAME "xxHash" VERSION "${_v_xxhash}"
  USE "The hash in the PDF's /ID, in both programs."
  LICENCE "BSD 2-Clause (the library's part)"
  FILES xxHash.txt
  SOURCE "${_debian} xxhash" "https://github.com/Cyan4973/xxHash")
labels_third_party(NAME "mimalloc" VERSION "${_v_mimalloc}"
  USE "The memory allocator of labelgen.exe and labelgen-print.exe."
  LICENCE "MIT"
  FILES mimalloc.txt
  SOURCE "${_debian} mimalloc" "https://github.com/microsoft/mimalloc")

# Every licence text belongs to an entry.
file(GLOB _labels_licence_files RELATIVE "${LABELS_LICENCE_DIR}" "${LABELS_LICENCE_DIR}/*.txt")
foreach(f ${_labels_licence_files})
  if(NOT f IN_LIST _labels_named_licences)
    message(FATAL_ERROR "THIRD-PARTY.txt: no entry names LICENSES/${f}")
  endif()
endforeach()

string(REPEAT "=" 72 _rule)
set(_labels_plugin_names)
foreach(plugin ${LABELS_SHIPPED_PLUGINS})
  string(REPLACE "/" "\\" plugin "${plugin}")
  list(APPEND _labels_plugin_names "${plugin}.dll")
endforeach()
list(JOIN _labels_plugin_names ", " _labels_plugin_names)
file(WRITE "${LABELS_THIRD_PARTY_FILE}" "\
${LABELS_PRODUCT} ${PROJECT_VERSION}: software of other projects inside
${_rule}

labelgen.exe, labelgen-print.exe and labelgen-gui.exe are built with the
software below. Each entry names the version built in, what it does here,
its licence (the texts are in LICENSES\\) and where its source is. The
libraries were compiled for 64-bit Windows from Debian 12 (\"bookworm\")
source packages, Debian's patches included: \"apt-get source <package>\" on
Debian fetches one, and https://snapshot.debian.org/ keeps every version
ever published.
${_labels_third_party}

Replacing the Qt DLLs
${_rule}

The window uses Qt under the GNU Lesser General Public License version 3
(LICENSES\\LGPL-3.0.txt). It loads Qt from the DLLs in bin\\ each time it
starts, so you may replace them with Qt built by yourself: from the source
above, changed as you like, or any later Qt 6 (Qt keeps the programs built
with Qt ${Qt6Core_VERSION} working with every later version of Qt 6):

  1. Build the Qt modules whose DLLs are in bin\\ (Qt6Core.dll,
     Qt6Gui.dll, Qt6Widgets.dll, ...) as DLLs for 64-bit Windows with
     MinGW-w64's GCC (posix threads, SEH exceptions), as
     LICENSES\\Qt-build\\qt.sh does on Debian 12.
  2. Put your Qt6*.dll files in place of those in bin\\, and your plugins
     in place of those in bin\\plugins\\:
     ${_labels_plugin_names}.
  3. Start labelgen-gui.exe. bin\\qt.conf names bin\\plugins as the plugin
     folder; nothing else refers to the DLLs.
")
