# Read by cpack before each package is made. A Debian package without
# dpkg-shlibdeps would have no Depends at all and install where it cannot
# run, so the package is refused instead of made half.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(NORVELTA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT NORVELTA_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps not found: install dpkg-dev "
                        "(apt-get install dpkg-dev) to make the Debian package")
  endif()
endif()
