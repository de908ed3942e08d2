# The custom font families, made from their npm packages by fonts/build-fonts.sh and put in
# fonts/ beside the executable, where the PDF composer looks for them; each font's licence
# goes with them into fonts/licenses/.
set(PM_FONT_WORK ${CMAKE_BINARY_DIR}/font-build)
set(PM_FONT_STAMP ${PM_FONT_WORK}/fonts.stamp)
add_custom_command(
  OUTPUT ${PM_FONT_STAMP}
  COMMAND bash ${CMAKE_SOURCE_DIR}/fonts/build-fonts.sh ${PM_FONT_WORK}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PM_FONT_WORK}/ttf ${CMAKE_BINARY_DIR}/fonts
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${PM_FONT_WORK}/licenses ${CMAKE_BINARY_DIR}/fonts/licenses
  COMMAND ${CMAKE_COMMAND} -E touch ${PM_FONT_STAMP}
  DEPENDS ${CMAKE_SOURCE_DIR}/fonts/build-fonts.sh ${CMAKE_SOURCE_DIR}/fonts/font-notice.mjs
          ${CMAKE_SOURCE_DIR}/fonts/families.txt ${CMAKE_SOURCE_DIR}/fonts/page-weights.txt
          ${CMAKE_SOURCE_DIR}/fonts/scripts.txt ${CMAKE_SOURCE_DIR}/fonts/cjk-ranges.txt
          ${CMAKE_SOURCE_DIR}/fonts/package.json
          ${CMAKE_SOURCE_DIR}/fonts/package-lock.json
  COMMENT "Building the custom fonts"
  VERBATIM)
add_custom_target(pm_fonts ALL DEPENDS ${PM_FONT_STAMP})
add_dependencies(pagemint pm_fonts)
