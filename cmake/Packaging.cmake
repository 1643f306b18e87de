# The Debian package: `cpack -G DEB` in the build folder (scripts/package.sh)
# makes torchlet_<version>_<arch>.deb from what Install.cmake installs, under
# /usr, plus the files only a Debian package carries (component "debian",
# left out of a plain `cmake --install`). No maintainer scripts: installing
# runs nothing.

set(TORCHLET_MAINTAINER "The Torchlet developers <torchlet@torchlet.example.org>" CACHE STRING
    "Maintainer line of the Debian package")

# The changelog's newest entry names the version being packaged.
file(STRINGS ${CMAKE_SOURCE_DIR}/packaging/changelog _newest LIMIT_COUNT 1)
string(REGEX REPLACE "^torchlet \\(([^)]*)\\).*" "\\1" _newest "${_newest}")
if(NOT _newest STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "packaging/changelog's newest entry is '${_newest}', "
                      "the project says '${PROJECT_VERSION}': add an entry")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog)

# A native package's changelog is changelog.gz, compressed as Debian does.
set(_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
add_custom_command(
  OUTPUT ${_changelog}.gz
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/packaging/changelog ${_changelog}
  COMMAND ${TORCHLET_GZIP} -9 -n -f ${_changelog}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(torchlet-changelog ALL DEPENDS ${_changelog}.gz)

# The copyright file names the build's author line, maintainer and site.
configure_file(${CMAKE_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/packaging/copyright @ONLY)

install(FILES ${CMAKE_BINARY_DIR}/packaging/copyright ${_changelog}.gz
        DESTINATION ${TORCHLET_DOC_INSTALL_DIR} COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torchlet)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Everything installed by default, then the Debian files, into one package.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
    "${CMAKE_BINARY_DIR};${PROJECT_NAME};debian;/")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TORCHLET_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${TORCHLET_WEBSITE}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Dock plug-in that burns CD images and blanks rewritable discs")
# Two sentences, in lines short enough for a package manager's screen.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Torchlet is a Dock plug-in: one flame icon that writes a CD image to disc"
    "with cdrecord and blanks rewritable discs, with a settings window for the"
    "write device and speed. This package holds the plug-in; torchlet, the"
    "command and menu entry that start it on the machine's own drives;"
    "torchlet-dock, a Dock that loads it and plays a user's session from a"
    "script; and torchlet-sandbox, which runs it beside a simulated recorder"
    "and drives.")
# Library dependencies from the binaries (dpkg-shlibdeps). Recommended:
# the tools the sandbox's recorder and the sample images use, and the font
# the screen's texts are drawn in (without it the Dock runs, texts undrawn).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded when needed rather than linked, so shlibdeps does not see them:
# libedit for the console at a terminal, fontconfig to find the font,
# libdbus at the first bus (the desktop's notices, the screen reader).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libedit2 (>= 3.1-20140620-0), libfontconfig1 (>= 2.13), libdbus-1-3 (>= 1.9.14)")
# x11-utils' xdpyinfo lets torchlet tell a display that no longer answers.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cdrskin, xorriso | genisoimage, fonts-dejavu-core, x11-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wodim")

include(CPack)
