# The decoder's libFuzzer target, for a build configured with clang and -DPAGEMINT_FUZZ=ON.
# scripts/fuzz.sh builds the same target on its own, without configuring the whole tree.
if(NOT PAGEMINT_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "PAGEMINT_FUZZ needs clang (for example CXX=clang++-14)")
endif()
file(GLOB fuzz_decode_srcs CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/src/json/*.cpp ${CMAKE_SOURCE_DIR}/src/records/*.cpp)
add_executable(fuzz_records_decode ${CMAKE_SOURCE_DIR}/fuzz/records_decode_fuzz.cpp ${fuzz_decode_srcs}
               ${CMAKE_SOURCE_DIR}/src/util/numfmt.cpp)
target_include_directories(fuzz_records_decode PRIVATE ${CMAKE_SOURCE_DIR}/src)
target_compile_options(fuzz_records_decode PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all
                       -fno-omit-frame-pointer)
target_link_options(fuzz_records_decode PRIVATE -fsanitize=fuzzer,address,undefined)
target_link_libraries(fuzz_records_decode PRIVATE pm_warnings)
