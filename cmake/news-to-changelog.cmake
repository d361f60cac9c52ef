# Rewrites NEWS.md in the form Debian reads a native package's changelog in:
#   cmake -DNEWS=NEWS.md -DOUT=changelog -DCONTACT="Name <address>" -P news-to-changelog.cmake
# Each "## <version> (<YYYY-MM-DD>)" heading starts an entry, each "- " item
# becomes a "  * " item with its continuation lines kept, and the entry ends
# with the contact and the heading's date at midnight UTC.
file(STRINGS "${NEWS}" lines)
set(out "")
set(entry "")

# Day of the week and month name for a date, as RFC 5322 writes them.
function(rfc_date year month day result)
  set(names Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  set(days Sun Mon Tue Wed Thu Fri Sat)
  math(EXPR m "${month}")
  math(EXPR d "${day}")
  # Sakamoto's method: 0 is Sunday.
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR y "${year}")
  if(m LESS 3)
    math(EXPR y "${y} - 1")
  endif()
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} t)
  math(EXPR w "(${y} + ${y} / 4 - ${y} / 100 + ${y} / 400 + ${t} + ${d}) % 7")
  list(GET days ${w} dayName)
  list(GET names ${i} monthName)
  set(${result} "${dayName}, ${d} ${monthName} ${year} 00:00:00 +0000" PARENT_SCOPE)
endfunction()

macro(close_entry)
  if(entry)
    string(APPEND out "${entry}\n -- ${CONTACT}  ${date}\n\n")
    set(entry "")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+) \\(([0-9]+)-([0-9]+)-([0-9]+)\\)")
    close_entry()
    rfc_date(${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4} date)
    set(entry "norvelta (${CMAKE_MATCH_1}) unstable; urgency=medium\n\n")
  elseif(entry AND line MATCHES "^- (.*)")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
  elseif(entry AND line MATCHES "^  (.*)")
    string(APPEND entry "    ${CMAKE_MATCH_1}\n")
  endif()
endforeach()
close_entry()
if(out STREQUAL "")
  message(FATAL_ERROR "${NEWS}: no release heading such as \"## 1.0.0 (2026-12-22)\"")
endif()
file(WRITE "${OUT}" "${out}")
