# Options for the sanitizer leg's test runs: ctest reads this file before it starts any test.
# Every report fails its test, and leak checking stays on: the plug-ins are dlopen'ed and dlclose'd,
# and so far that has given LeakSanitizer no false positives. Only what fontconfig loses inside
# itself is suppressed (lsan.supp beside this file).
if(ZEMLO_SANITIZE)
  set(asan_options "halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1")
  set(ubsan_options "halt_on_error=1:print_stacktrace=1")
  set(env_script ${CMAKE_BINARY_DIR}/sanitizer_env.cmake)
  file(WRITE ${env_script}
    "# Generated: the sanitizer leg's options; options given in the environment come later and win.\n"
    "set(ENV{ASAN_OPTIONS} \"${asan_options}:\$ENV{ASAN_OPTIONS}\")\n"
    "set(ENV{UBSAN_OPTIONS} \"${ubsan_options}:\$ENV{UBSAN_OPTIONS}\")\n"
    "set(ENV{LSAN_OPTIONS} \"suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:\$ENV{LSAN_OPTIONS}\")\n")
  set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY TEST_INCLUDE_FILES ${env_script})
endif()
