# Optimised builds (make build, make package, make bench) take Debian's
# hardening flags: what dpkg-buildflags adds with hardening=+all (stack
# protector, fortify, format security, relro, immediate binding, and PIE
# where the compiler does not build it already). Reading them from
# dpkg-buildflags rather than listing them keeps the build in step with the
# Debian release it runs on.
#
# Debug, sanitizer and fuzz builds stay unhardened: fortify needs the
# optimiser, and it and the stack protector get in the sanitizers' way.
#
# Sets LINKHAUL_HARDENED (ON or OFF) for the package checks.
set(LINKHAUL_HARDENED OFF)
if(NOT CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$"
   OR LINKHAUL_FUZZ OR NOT LINKHAUL_SANITIZE STREQUAL "")
  return()
endif()

find_program(LINKHAUL_DPKG_BUILDFLAGS dpkg-buildflags)
if(NOT LINKHAUL_DPKG_BUILDFLAGS)
  message(WARNING "dpkg-buildflags not found (make deps installs dpkg-dev): the build is not hardened")
  return()
endif()

# The flags of one kind (CPPFLAGS, CXXFLAGS, LDFLAGS) as a list.
function(linkhaul_buildflags maintOptions kind out)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=${maintOptions}
            ${LINKHAUL_DPKG_BUILDFLAGS} --get ${kind}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(${out} ${flags} PARENT_SCOPE)
endfunction()

# What only hardening=+all adds is the hardening. The base flags (-g -O2,
# the prefix map) are the build type's business and are left out.
function(linkhaul_hardening_flags kind out)
  linkhaul_buildflags(hardening=+all ${kind} hardened)
  linkhaul_buildflags(hardening=-all ${kind} plain)
  if(plain)
    list(REMOVE_ITEM hardened ${plain})
  endif()
  set(${out} ${hardened} PARENT_SCOPE)
endfunction()

linkhaul_hardening_flags(CPPFLAGS cppFlags)
linkhaul_hardening_flags(CXXFLAGS cxxFlags)
linkhaul_hardening_flags(LDFLAGS ldFlags)
add_compile_options(${cppFlags} ${cxxFlags})
add_link_options(${ldFlags})
set(LINKHAUL_HARDENED ON)
set(shown ${cppFlags} ${cxxFlags} ${ldFlags})
list(JOIN shown " " shown)
message(STATUS "Hardening (dpkg-buildflags): ${shown}")
