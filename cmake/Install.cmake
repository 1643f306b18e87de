# What `cmake --install` puts into the prefix (paths from Layout.cmake):
#   bin/                              torchlet, torchlet-dock, torchlet-sandbox
#   lib/torchlet/lib/                 libtorchlet-platform.so
#   lib/torchlet/plugins/             Torchlet.so, its resources attached
#   libexec/torchlet-sandbox/         the sandbox's helpers
#   share/man/man1/                   torchlet.1.gz, torchlet-dock.1.gz, torchlet-sandbox.1.gz
#   share/applications/              the desktop entry (it starts torchlet)
#   share/icons/hicolor/NxN/apps/     the flame as torchlet.png: 24, 48 (the plug-in's), 16, 32 and 256
#   share/metainfo/                   the AppStream metadata of the entry
#   share/doc/torchlet/               README.md, DOCK.md, SANDBOX.md
# Every path a program holds to another is relative to its own file
# ($ORIGIN), so the tree works wherever it is unpacked. Tests, benchmarks,
# fuzzers, test plug-ins and the developer tools stay in the build.

set(TORCHLET_DOC_INSTALL_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/torchlet)

set_target_properties(torchlet-dock PROPERTIES INSTALL_RPATH "$ORIGIN/${TORCHLET_BIN_TO_LIB}")
set_target_properties(Torchlet PROPERTIES INSTALL_RPATH "$ORIGIN/${TORCHLET_PLUGIN_TO_LIB}")

install(TARGETS torchlet-dock RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS platform LIBRARY DESTINATION ${TORCHLET_LIB_INSTALL_DIR})
# The installed file is the one the build attached the resources to.
install(TARGETS Torchlet LIBRARY DESTINATION ${TORCHLET_PLUGIN_INSTALL_DIR})

# A target, so that the package strips it as it strips the other programs.
install(TARGETS torchlet_sandbox_installed RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
get_property(_launcher GLOBAL PROPERTY TORCHLET_LAUNCHER)
install(PROGRAMS ${_launcher} DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS torchlet_sandbox_standin torchlet_sandbox_verify RUNTIME DESTINATION ${TORCHLET_HELPERS_INSTALL_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/sandbox/torchlet-recorder DESTINATION ${TORCHLET_HELPERS_INSTALL_DIR})

# The manual pages, with the version and the install's paths filled in,
# compressed (without a name or time, so the same page gives the same file).
find_program(TORCHLET_GZIP gzip REQUIRED)
set(_pages)
foreach(page torchlet torchlet-dock torchlet-sandbox)
  set(_page ${CMAKE_BINARY_DIR}/man/${page}.1)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${page}.1.in ${_page} @ONLY)
  add_custom_command(
    OUTPUT ${_page}.gz
    COMMAND ${TORCHLET_GZIP} -9 -n -k -f ${_page}
    DEPENDS ${_page}
    COMMENT "Compressing the manual page ${page}(1)"
    VERBATIM)
  list(APPEND _pages ${_page}.gz)
endforeach()
add_custom_target(torchlet-man ALL DEPENDS ${_pages})
install(FILES ${_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/DOCK.md
        DESTINATION ${TORCHLET_DOC_INSTALL_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/sandbox/README.md
        DESTINATION ${TORCHLET_DOC_INSTALL_DIR} RENAME SANDBOX.md)

# The desktop's menu entry, its icon in the hicolor theme at the plug-in's
# own sizes, 16 and 32 drawn from the same shapes (tools/make-icons.cpp)
# and a larger one from the same flame (packaging/icons/make-icon.sh), and the entry's AppStream metadata, whose
# release is the changelog's newest.
set(TORCHLET_DESKTOP_ID org.example.torchlet)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/${TORCHLET_DESKTOP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
foreach(size 24 48)
  install(FILES ${CMAKE_SOURCE_DIR}/resources/icon${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps RENAME torchlet.png)
endforeach()
foreach(size 16 32 256)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/icons/torchlet-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps RENAME torchlet.png)
endforeach()

file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog _trailer REGEX "^ -- " LIMIT_COUNT 1)
string(REGEX MATCH "([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9])" _date "${_trailer}")
set(_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND _months "${CMAKE_MATCH_2}" _month)
if(_month LESS 0)
  message(FATAL_ERROR "packaging/changelog's newest entry has no date that can be read: '${_trailer}'")
endif()
math(EXPR _month "${_month} + 1")
string(LENGTH "${CMAKE_MATCH_1}" _length)
set(_day ${CMAKE_MATCH_1})
if(_length EQUAL 1)
  set(_day 0${_day})
endif()
if(_month LESS 10)
  set(_month 0${_month})
endif()
set(TORCHLET_RELEASE_DATE ${CMAKE_MATCH_3}-${_month}-${_day})
configure_file(${CMAKE_SOURCE_DIR}/packaging/${TORCHLET_DESKTOP_ID}.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/packaging/${TORCHLET_DESKTOP_ID}.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${TORCHLET_DESKTOP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)
