# The tracer's output is judged by an outside renderer.
target_link_libraries(test_trace PRIVATE PkgConfig::RSVG)
