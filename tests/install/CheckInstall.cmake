# Installs the build into a fresh prefix and checks what the desktop needs to show Tirn in its
# application menu: the program in bin/, a desktop entry that desktop-file-validate accepts,
# named with the id the program gives itself, and the icon it names in the hicolor theme.
# cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<repo> -DPREFIX=<scratch folder> -DVALIDATE=<desktop-file-validate> -P CheckInstall.cmake

if(NOT VALIDATE OR NOT EXISTS "${VALIDATE}")
  message(FATAL_ERROR "desktop-file-validate is missing: run scripts/deps.sh")
endif()
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE installed OUTPUT_QUIET)
if(NOT installed EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${installed})")
endif()

set(faults "")
if(NOT EXISTS "${PREFIX}/bin/tirn" OR IS_DIRECTORY "${PREFIX}/bin/tirn")
  string(APPEND faults "  no program at bin/tirn\n")
endif()
# What bin/tirn loads once it has grabbed the dictation shortcut.
if(NOT EXISTS "${PREFIX}/lib/tirn/libtirn-app.so")
  string(APPEND faults "  no program library at lib/tirn/libtirn-app.so\n")
endif()

# The id the program gives itself names the entry (and the autostart entry).
file(STRINGS "${SOURCE_DIR}/src/app/main.cpp" named REGEX "setDesktopFileName\\(QStringLiteral\\(\"[^\"]+\"\\)\\)")
string(REGEX REPLACE ".*setDesktopFileName\\(QStringLiteral\\(\"([^\"]+)\"\\)\\).*" "\\1" id "${named}")
set(entry "${PREFIX}/share/applications/${id}.desktop")
if(id STREQUAL "" OR NOT EXISTS "${entry}")
  string(APPEND faults "  no desktop entry share/applications/${id}.desktop\n")
else()
  execute_process(COMMAND "${VALIDATE}" "${entry}" RESULT_VARIABLE valid OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT valid EQUAL 0 OR NOT said STREQUAL "")
    string(APPEND faults "  desktop-file-validate ${entry}:\n${said}\n")
  endif()
  file(STRINGS "${entry}" exec REGEX "^Exec=")
  if(NOT exec STREQUAL "Exec=tirn")
    string(APPEND faults "  the entry runs \"${exec}\", not the installed program\n")
  endif()
  file(STRINGS "${entry}" icon REGEX "^Icon=")
  string(REGEX REPLACE "^Icon=" "" icon "${icon}")
  file(GLOB icons "${PREFIX}/share/icons/hicolor/*/apps/${icon}.svg" "${PREFIX}/share/icons/hicolor/*/apps/${icon}.png")
  if(icon STREQUAL "" OR NOT icons)
    string(APPEND faults "  no icon \"${icon}\" in share/icons/hicolor/<size>/apps\n")
  endif()
endif()

file(REMOVE_RECURSE "${PREFIX}")
if(faults)
  message(FATAL_ERROR "The installation is not what the desktop needs:\n${faults}")
endif()
