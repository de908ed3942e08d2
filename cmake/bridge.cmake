# Embeds the page's bridge, src/shell/bridge/bridge.js, into the shell exactly as the file is: a
# generated header holds its bytes, written again whenever the file changes.

set(PM_BRIDGE_SOURCE ${CMAKE_SOURCE_DIR}/src/shell/bridge/bridge.js)
set(PM_BRIDGE_HEADER ${CMAKE_BINARY_DIR}/generated/shell/bridge_script.hpp)

add_custom_command(
  OUTPUT ${PM_BRIDGE_HEADER}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PM_BRIDGE_SOURCE} -DOUTPUT=${PM_BRIDGE_HEADER} -DNAME=BRIDGE_SOURCE
          -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  DEPENDS ${PM_BRIDGE_SOURCE} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
  COMMENT "Embedding the page's bridge from src/shell/bridge/bridge.js"
  VERBATIM)
target_sources(pm_shell PRIVATE ${PM_BRIDGE_HEADER})
