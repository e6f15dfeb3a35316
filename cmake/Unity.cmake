# Unity builds: a target's files are compiled a few at a time in one translation unit. They
# share most of their headers, so a clean build takes a fraction of the time; file-scope
# helpers therefore need names of their own. Xlib's and XCB's macros (None, Status, Bool…)
# would leak into the neighbours: files that include those headers are compiled alone.
option(TIRN_UNITY_BUILD "Compile a few files at a time in one translation unit (faster clean builds)" ON)

function(tirn_unity target)
  if(NOT TIRN_UNITY_BUILD)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # A test fixture in a file's anonymous namespace is fine once that file is included into
  # another: GCC's warning about it only holds for headers.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    if(source MATCHES "\\.cpp$")
      file(READ ${source} text)
      if(text MATCHES "#include [<\"](X11/|xcb/|support/X11Windows|support/X11ClipboardOwner|support/FakeWindowManager|support/WindowPing)")
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endif()
  endforeach()
endfunction()
