# Where an install puts things (GNUInstallDirs), and the paths between them
# that the programs carry, all relative, so that an installed tree works
# wherever it is unpacked. Included before the targets are made.
include(GNUInstallDirs)

# Relative path from the installed folder `from` to the installed folder
# `to` (each a GNUInstallDirs value, relative or absolute), into `out`.
function(torchlet_install_relative out from to)
  foreach(dir from to)
    if(IS_ABSOLUTE "${${dir}}")
      set(${dir}_full "${${dir}}")
    else()
      set(${dir}_full "/prefix/${${dir}}")
    endif()
  endforeach()
  file(RELATIVE_PATH rel "${from_full}" "${to_full}")
  string(REGEX REPLACE "/$" "" rel "${rel}")
  if(rel STREQUAL "")
    set(rel .)
  endif()
  set(${out} "${rel}" PARENT_SCOPE)
endfunction()

# The platform library is private to Torchlet's programs and plug-in, so it
# lives in Torchlet's own folder, not among the system's libraries (which
# would call for a versioned name and ldconfig at each install): lib/torchlet/
# holds lib/ and plugins/ as the build tree holds them.
set(TORCHLET_LIB_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/torchlet/lib)
set(TORCHLET_PLUGIN_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/torchlet/plugins)
set(TORCHLET_HELPERS_INSTALL_DIR ${CMAKE_INSTALL_LIBEXECDIR}/torchlet-sandbox)
torchlet_install_relative(TORCHLET_BIN_TO_LIB ${CMAKE_INSTALL_BINDIR} ${TORCHLET_LIB_INSTALL_DIR})
torchlet_install_relative(TORCHLET_PLUGIN_TO_LIB ${TORCHLET_PLUGIN_INSTALL_DIR} ${TORCHLET_LIB_INSTALL_DIR})
torchlet_install_relative(TORCHLET_BIN_TO_PLUGIN ${CMAKE_INSTALL_BINDIR} ${TORCHLET_PLUGIN_INSTALL_DIR})
torchlet_install_relative(TORCHLET_BIN_TO_HELPERS ${CMAKE_INSTALL_BINDIR} ${TORCHLET_HELPERS_INSTALL_DIR})

# The version lives in project(). The plug-in's texts carry it as a fixed
# text of their own; a release that changes one must change both.
file(STRINGS ${CMAKE_SOURCE_DIR}/plugin/TorchletNames.h _plugin_version
     REGEX "TORCHLET_VERSION = \"[^\"]*\"")
string(REGEX REPLACE ".*\"([^\"]*)\".*" "\\1" _plugin_version "${_plugin_version}")
if(NOT _plugin_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "plugin/TorchletNames.h says version '${_plugin_version}', "
                      "the project says '${PROJECT_VERSION}': make them agree")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/plugin/TorchletNames.h)
