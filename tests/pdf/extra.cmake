# The font tests read the built custom families from fonts/ beside the executable.
if(TARGET pm_fonts)
  add_dependencies(test_pdf pm_fonts)
endif()
