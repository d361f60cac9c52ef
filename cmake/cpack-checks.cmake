# Read by cpack before each package is made. A Debian package without
# dpkg-shlibdeps would have no Depends at all and install where it cannot
# run, so the package is refused instead of made half. CPack's Debian
# generator also runs file, to find the binaries among the files, and stops
# without it; this says what to install before anything is made.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(NORVELTA_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(NOT NORVELTA_DPKG_SHLIBDEPS)
    message(FATAL_ERROR "dpkg-shlibdeps not found: install dpkg-dev "
                        "(apt-get install dpkg-dev) to make the Debian package")
  endif()
  find_program(NORVELTA_FILE file)
  if(NOT NORVELTA_FILE)
    message(FATAL_ERROR "file not found: install file "
                        "(apt-get install file) to make the Debian package")
  endif()
endif()
