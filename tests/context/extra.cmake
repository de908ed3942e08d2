# The shell-open table names the donation host the build was configured with.
target_compile_definitions(test_context PRIVATE PAGEMINT_TEST_DONATION_HOST="${PAGEMINT_DONATION_HOST}")
# The start-up sound's test runs its generator.
add_dependencies(test_context pm_make_startup_sound)
target_compile_definitions(test_context PRIVATE PAGEMINT_SOUND_GENERATOR="$<TARGET_FILE:pm_make_startup_sound>")
