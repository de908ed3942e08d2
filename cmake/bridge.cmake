# Embeds the scripts the shell injects into the page, src/shell/bridge/*.js, exactly as the files
# are: a generated header per script holds its bytes, written again whenever the file changes.

function(pm_embed_script target file name)
  set(source ${CMAKE_SOURCE_DIR}/src/shell/bridge/${file}.js)
  set(header ${CMAKE_BINARY_DIR}/generated/shell/${file}_script.hpp)
  add_custom_command(
    OUTPUT ${header}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${header} -DNAME=${name}
            -P ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    DEPENDS ${source} ${CMAKE_SOURCE_DIR}/cmake/embed_text.cmake
    COMMENT "Embedding the page's script from src/shell/bridge/${file}.js"
    VERBATIM)
  target_sources(${target} PRIVATE ${header})
endfunction()

pm_embed_script(pm_shell bridge BRIDGE_SOURCE)
pm_embed_script(pm_shell print_signing PRINT_SIGNING_SOURCE)
