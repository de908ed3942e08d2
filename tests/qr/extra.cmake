# Outside judges for the QR suites: zbar and ZXing-C++ decode what we draw.
if(NOT TARGET PkgConfig::ZBAR)
  pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
  pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)
endif()
target_link_libraries(test_${mod} PRIVATE PkgConfig::ZBAR PkgConfig::ZXING)
target_compile_definitions(test_${mod} PRIVATE ZX_USE_UTF8=1)
# librsvg parses the vectoriser's SVG documents.
target_link_libraries(test_${mod} PRIVATE PkgConfig::RSVG)
# The print-and-scan test puts codes on a page through the composer.
pm_link_module(test_${mod} pdf)
# The phone's photos are saved as JPEG, and the print-and-scan test sends its pages through the
# generate_pdf command as the page does.
target_link_libraries(test_${mod} PRIVATE PkgConfig::TURBOJPEG)
pm_link_module(test_${mod} commands)
target_sources(test_${mod} PRIVATE ${CMAKE_SOURCE_DIR}/tests/commands/support.cpp)
