find_package(GTest REQUIRED)

# Sanitizer builds: the options every test runs with; the programs a test
# starts (linkhaul-sim, linkhaul-cli) inherit them.
set(LINKHAUL_SANITIZER_ENV "")
if(LINKHAUL_SANITIZE STREQUAL "address")
  set(LINKHAUL_SANITIZER_ENV "ASAN_OPTIONS=detect_leaks=1" "UBSAN_OPTIONS=print_stacktrace=1")
elseif(LINKHAUL_SANITIZE STREQUAL "thread")
  set(LINKHAUL_SANITIZER_ENV
    "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${PROJECT_SOURCE_DIR}/tests/sanitizers/tsan.supp")
endif()

# The proxy variables of whoever runs the tests would send the tests'
# requests to their proxy; the tests that want a proxy set their own.
set(LINKHAUL_PROXY_UNSET "")
foreach(variable http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY)
  list(APPEND LINKHAUL_PROXY_UNSET "${variable}=unset:")
endforeach()

# linkhaul_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS l...] [TIMEOUT s])
# One test executable = one CTest test, so a suite's fixtures (a simulator, a
# scripted server) start once per executable rather than once per case.
function(linkhaul_add_gtest name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT_MODIFICATION "${LINKHAUL_PROXY_UNSET}")
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(LINKHAUL_SANITIZER_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${LINKHAUL_SANITIZER_ENV}")
  endif()
endfunction()

# linkhaul_add_qttest(NAME SOURCES a.cpp LIBS lib... [TIMEOUT s] [WRAPPER script])
# A QtTest executable run on the offscreen platform, so it needs no display;
# with WRAPPER, run by that shell script (which exits 77 to skip it).
function(linkhaul_add_qttest name)
  cmake_parse_arguments(ARG "" "TIMEOUT;WRAPPER" "SOURCES;LIBS" ${ARGN})
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
  if(ARG_WRAPPER)
    add_test(NAME ${name} COMMAND sh ${ARG_WRAPPER} $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES SKIP_RETURN_CODE 77)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Settings go to a folder of the test's own, never the user's; and no
  # keyring answers (the session bus is nowhere), so the aria2 secret never
  # reaches the user's keyring: it takes the road of a desktop without one.
  set(environment QT_QPA_PLATFORM=offscreen
    XDG_CONFIG_HOME=${CMAKE_CURRENT_BINARY_DIR}/${name}-config
    DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/linkhaul-test-bus ${LINKHAUL_SANITIZER_ENV})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS gui
    ENVIRONMENT "${environment}" ENVIRONMENT_MODIFICATION "${LINKHAUL_PROXY_UNSET}")
endfunction()
