# The shell-open table names the donation host the build was configured with.
target_compile_definitions(test_context PRIVATE PAGEMINT_TEST_DONATION_HOST="${PAGEMINT_DONATION_HOST}")
