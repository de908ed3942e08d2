# The font tests read the built custom families from fonts/ beside the executable.
if(TARGET pm_fonts)
  add_dependencies(test_pdf pm_fonts)
endif()
# Pictures in the image formats (JPEG with an orientation, ...) come from the image suite's writers.
target_sources(test_pdf PRIVATE ${CMAKE_SOURCE_DIR}/tests/image/fixtures.cpp)
