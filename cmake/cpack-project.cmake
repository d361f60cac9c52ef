# Read by cpack before each package is made.
#
# A Debian package without dpkg-shlibdeps would have no Depends at all and
# install where it cannot run, so the package is refused instead of made
# half. CPack's Debian generator also runs file, to find the binaries among
# the files, and stops without it; this says what to install before anything
# is made.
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

# The archives stamp every member with the time in SOURCE_DATE_EPOCH when it
# is set, and with the time each file was written or the package made when
# it is not; so without it the time is that of the release being packaged,
# midnight UTC of its date in the release notes, and two builds of the same
# sources give the same bytes.
# A version being made (1.1.0~dev) is dated as the release it follows, the
# first with a date, as its changelog entry is.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  if(CPACK_PACKAGE_VERSION MATCHES "~dev$")
    file(STRINGS "${CPACK_NORVELTA_NEWS}" heading REGEX "^## [^ ]+ \\([0-9]+-[0-9]+-[0-9]+\\)" LIMIT_COUNT 1)
  else()
    file(STRINGS "${CPACK_NORVELTA_NEWS}" heading
         REGEX "^## ${CPACK_PACKAGE_VERSION} \\([0-9]+-[0-9]+-[0-9]+\\)")
  endif()
  if(NOT heading MATCHES "\\(([0-9]+)-([0-9]+)-([0-9]+)\\)")
    message(FATAL_ERROR "${CPACK_NORVELTA_NEWS}: no heading "
                        "\"## ${CPACK_PACKAGE_VERSION} (YYYY-MM-DD)\" to date the package by")
  endif()
  # Days since 1970-01-01 of a proleptic Gregorian date, counted in years
  # that start on 1 March so that the leap day comes last.
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "${CMAKE_MATCH_2}")
  math(EXPR d "${CMAKE_MATCH_3}")
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR days "${y} * 365 + ${y} / 4 - ${y} / 100 + ${y} / 400 + (153 * ${m} + 2) / 5 + ${d} - 1 - 719468")
  math(EXPR epoch "${days} * 86400")
  set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
endif()
