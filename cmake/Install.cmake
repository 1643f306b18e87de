# What `cmake --install` puts into the prefix (paths from Layout.cmake):
#   bin/                              torchlet-dock, torchlet-sandbox
#   lib/torchlet/lib/                 libtorchlet-platform.so
#   lib/torchlet/plugins/             Torchlet.so, its resources attached
#   libexec/torchlet-sandbox/         the sandbox's helpers
#   share/man/man1/                   torchlet-dock.1.gz, torchlet-sandbox.1.gz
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

install(PROGRAMS ${CMAKE_BINARY_DIR}/sandbox/install/torchlet-sandbox DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS torchlet_sandbox_standin RUNTIME DESTINATION ${TORCHLET_HELPERS_INSTALL_DIR})
install(PROGRAMS ${CMAKE_SOURCE_DIR}/sandbox/torchlet-recorder DESTINATION ${TORCHLET_HELPERS_INSTALL_DIR})

# The manual pages, with the version and the install's paths filled in,
# compressed (without a name or time, so the same page gives the same file).
find_program(TORCHLET_GZIP gzip REQUIRED)
set(_pages)
foreach(page torchlet-dock torchlet-sandbox)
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
