# Build rules shared by the code that ends up inside a plug-in module.

# Keeps `target`'s symbols inside whatever links it: only what a source
# marks for export leaves a module. The plug-in's static parts use it so
# that none of their classes escape Torchlet.so.
function(torchlet_hidden_symbols target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

# The Dock's strip window (also its looper) looks at its queue for a while
# before it sleeps, so a module is often loaded or unloaded while it
# runs, and every change to the page tables then interrupts it (on a
# virtual machine, some microseconds each). GNU ld keeps the dynamic
# section writable, so the loader reads that page, then writes into it:
# one more such change per load than needed. lld can place the section in
# the read-only segment (the loader then leaves it as it is); separate
# code pages, RELRO and a non-executable stack are asked for in so many
# words, as lld does not add all of them by itself.
include(CheckLinkerFlag)
set(CMAKE_REQUIRED_LINK_OPTIONS -fuse-ld=lld)
check_linker_flag(CXX "-Wl,-z,rodynamic" TORCHLET_LLD_RODYNAMIC)
unset(CMAKE_REQUIRED_LINK_OPTIONS)

# A plug-in module the Dock loads by its file name:
#   torchlet_plugin_module(<name> OUTPUT_DIRECTORY <dir> RPATH <rpath> SOURCES <file>...)
# The file is <dir>/<name>.so (no "lib"), its symbols are hidden, it finds
# the platform library through <rpath>, and a symbol left undefined fails
# the link rather than the load.
function(torchlet_plugin_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_DIRECTORY;RPATH" "SOURCES")
  add_library(${name} MODULE ${arg_SOURCES})
  torchlet_hidden_symbols(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${arg_OUTPUT_DIRECTORY}
    BUILD_RPATH "${arg_RPATH}")
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  if(TORCHLET_LLD_RODYNAMIC)
    target_link_options(${name} PRIVATE
      -fuse-ld=lld -Wl,-z,rodynamic -Wl,-z,separate-code -Wl,-z,relro -Wl,-z,noexecstack)
  endif()
endfunction()
