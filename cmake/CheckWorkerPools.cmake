# Fails when work is sent off the main thread onto Qt's shared thread pool. Qt's raster painter
# splits a large fill over that pool and waits for it on the main thread: a long task of ours
# there holds the window still on a machine with one core. Every QtConcurrent::run in src/
# names its pool first (base/WorkerPool's `workerPool()`, or a pool, worker or queue of the
# caller's own), and src/ never starts anything on the shared pool. Run by the build before the
# libraries compile: cmake -DSOURCE_DIR=<repo>/src -DSTAMP=<file> -P CheckWorkerPools.cmake
file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
set(faults "")
foreach(source IN LISTS sources)
  file(READ "${SOURCE_DIR}/${source}" text)
  string(REGEX MATCHALL "QtConcurrent::run\\([ \t\r\n]*[^,)]*" calls "${text}")
  foreach(call IN LISTS calls)
    string(REGEX REPLACE "^QtConcurrent::run\\([ \t\r\n]*" "" first "${call}")
    if(NOT first MATCHES "^&?[A-Za-z_:]*([Pp]ool|[Ww]orker|[Qq]ueue)[A-Za-z_]*\\(?$")
      string(APPEND faults "  src/${source}: QtConcurrent::run(${first}... runs on Qt's shared pool\n")
    endif()
  endforeach()
  string(FIND "${text}" "QThreadPool::globalInstance" shared)
  if(NOT shared EQUAL -1)
    string(APPEND faults "  src/${source}: uses Qt's shared pool (QThreadPool::globalInstance)\n")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Work sent to Qt's shared thread pool (see src/base/WorkerPool.h):\n${faults}")
endif()
if(STAMP)
  file(TOUCH "${STAMP}")
endif()
