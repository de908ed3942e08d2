# Embeds the front end: every file of frontend/dist becomes one Brotli stream in a blob that the
# context library pulls in with .incbin, next to a generated index of exact keys. Without a front
# end build a placeholder page is embedded, so native-only builds still run.

set(PM_ASSETS_DIST ${CMAKE_SOURCE_DIR}/frontend/dist)
set(PM_ASSETS_OUT ${CMAKE_BINARY_DIR}/generated/context)

add_executable(pm_pack_assets ${CMAKE_SOURCE_DIR}/tools/assets/pack_assets.cpp)
target_link_libraries(pm_pack_assets PRIVATE PkgConfig::BROTLI Threads::Threads pm_warnings)

# CONFIGURE_DEPENDS re-globs on every build, so files added to or removed from dist (or dist
# appearing after the first configure) re-run the packing.
file(GLOB_RECURSE pm_dist_files CONFIGURE_DEPENDS ${PM_ASSETS_DIST}/*)
if(pm_dist_files)
  set(pm_assets_source ${PM_ASSETS_DIST})
else()
  set(pm_assets_source ${CMAKE_SOURCE_DIR}/tools/assets/placeholder)
  file(GLOB_RECURSE pm_dist_files CONFIGURE_DEPENDS ${pm_assets_source}/*)
endif()
list(SORT pm_dist_files)
# The list itself is an input: a removed file changes it even though no remaining file is newer.
string(REPLACE ";" "\n" pm_dist_list "${pm_assets_source}\n${pm_dist_files}")
file(CONFIGURE OUTPUT ${PM_ASSETS_OUT}/assets.list CONTENT "${pm_dist_list}\n")

add_custom_command(
  OUTPUT ${PM_ASSETS_OUT}/assets.bin ${PM_ASSETS_OUT}/assets_blob.S ${PM_ASSETS_OUT}/assets_index.cpp
  COMMAND pm_pack_assets ${pm_assets_source} ${PM_ASSETS_OUT}
  DEPENDS pm_pack_assets ${pm_dist_files} ${PM_ASSETS_OUT}/assets.list
  COMMENT "Embedding the front end from ${pm_assets_source}"
  VERBATIM)

set_source_files_properties(${PM_ASSETS_OUT}/assets_blob.S PROPERTIES
  GENERATED TRUE LANGUAGE ASM OBJECT_DEPENDS ${PM_ASSETS_OUT}/assets.bin)
set_source_files_properties(${PM_ASSETS_OUT}/assets_index.cpp PROPERTIES GENERATED TRUE)
target_sources(pm_context PRIVATE ${PM_ASSETS_OUT}/assets_blob.S ${PM_ASSETS_OUT}/assets_index.cpp)

# The host the shell-open service admits https addresses on (the donation page).
set(PAGEMINT_DONATION_HOST "donate.example.org" CACHE STRING "Host of the donation site that shell open may hand to the browser")
target_compile_definitions(pm_context PRIVATE PAGEMINT_DONATION_HOST="${PAGEMINT_DONATION_HOST}")
if(PAGEMINT_DEVELOPMENT)
  target_compile_definitions(pm_context PRIVATE PAGEMINT_DEVELOPMENT=1)
endif()
# The shell services' test seam (scripted dialog answers) exists in automation builds only.
if(PAGEMINT_AUTOMATION)
  target_compile_definitions(pm_shell PRIVATE PAGEMINT_AUTOMATION=1)
  target_compile_definitions(pm_shell_gtk PRIVATE PAGEMINT_AUTOMATION=1)
endif()

# The start-up sound is made by a program of ours; `cmake --build <dir> --target startup_sound`
# rewrites the committed file that the front end ships.
add_executable(pm_make_startup_sound EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/sound/make_startup_sound.cpp)
target_link_libraries(pm_make_startup_sound PRIVATE pm_warnings)
add_custom_target(startup_sound
  COMMAND pm_make_startup_sound ${CMAKE_SOURCE_DIR}/frontend/public/sounds/startup-splash.wav
  COMMENT "Writing frontend/public/sounds/startup-splash.wav"
  VERBATIM)
