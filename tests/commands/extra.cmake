# The busy-pool test serves the page's real files through the runtime, as the shell does.
target_sources(test_commands PRIVATE $<TARGET_OBJECTS:pm_context>)
target_link_libraries(test_commands PRIVATE PkgConfig::BROTLI)
# Pictures in the image formats (TIFF, ...) come from the image suite's writers.
target_sources(test_commands PRIVATE ${CMAKE_SOURCE_DIR}/tests/image/fixtures.cpp)
