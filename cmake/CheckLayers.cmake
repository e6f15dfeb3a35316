# Fails when a source file includes a header of a layer above its own: the folders of src/ are
# layers, each allowed to include only its own folder and the layers below it. Run by the
# build before the libraries compile: cmake -DSOURCE_DIR=<repo>/src -DSTAMP=<file> -P CheckLayers.cmake
#
# Lowest first. Folders of one line share a rank but do not include one another. A folder's
# own folders (model/store, model/journal) are of its layer, but speech/local, a layer of its own.
set(TIRN_LAYERS
  "base"
  "model"
  "media"
  "platform"
  "sync"
  "core"
  "speech/local"
  "speech"
  "ai"
  "stats backup"
  "dictation phonelink"
  "ui"
  "app keeper launcher")

set(rank 0)
foreach(line IN LISTS TIRN_LAYERS)
  string(REPLACE " " ";" folders "${line}")
  foreach(folder IN LISTS folders)
    set(RANK_${folder} ${rank})
  endforeach()
  math(EXPR rank "${rank} + 1")
endforeach()

# The layer folder of a path relative to src/: "speech/local" before "speech".
function(layer_of path out)
  set(${out} "" PARENT_SCOPE)
  if(path MATCHES "^speech/local/")
    set(${out} "speech/local" PARENT_SCOPE)
  elseif(path MATCHES "^([a-z]+)/")
    set(${out} "${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  layer_of("${source}" from)
  if(from STREQUAL "" OR NOT DEFINED RANK_${from})
    continue()
  endif()
  file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^#include \"[^\"]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" header "${line}")
    layer_of("${header}" to)
    if(to STREQUAL "" OR to STREQUAL from OR NOT DEFINED RANK_${to})
      continue()
    endif()
    if(NOT RANK_${to} LESS RANK_${from})
      string(APPEND faults "  src/${source}: #include \"${header}\" (${from} may not include ${to})\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes that run up a layer (see cmake/CheckLayers.cmake):\n${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
