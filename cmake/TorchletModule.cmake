# Build rules shared by the code that ends up inside a plug-in module.

# Keeps `target`'s symbols inside whatever links it: only what a source
# marks for export leaves a module. The plug-in's static parts use it so
# that none of their classes escape Torchlet.so.
function(torchlet_hidden_symbols target)
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
endfunction()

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
endfunction()
