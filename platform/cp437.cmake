# The Unicode to code page 437 table for typed text, generated at configure time from
# console-data's screen font map for CP437 (every code with the Unicode characters
# its glyph shows). Only the upper half is taken: below 128 the codes are ASCII, and
# the dingbats that CP437 draws for 1..31 and 127 are control codes when typed.
# Makes the generated header visible to kavel_sdl (the key mapper).

set(KAVEL_CP437_MAP /usr/share/consoletrans/cp437.sfm.gz CACHE FILEPATH
    "console-data's Unicode map of code page 437")
if(NOT EXISTS ${KAVEL_CP437_MAP})
  message(FATAL_ERROR
    "${KAVEL_CP437_MAP} is missing. Install the Debian package console-data "
    "(scripts/install-deps.sh does), or point KAVEL_CP437_MAP at cp437.sfm.gz.")
endif()
find_program(KAVEL_GZIP gzip REQUIRED)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KAVEL_CP437_MAP})

execute_process(COMMAND ${KAVEL_GZIP} -dc ${KAVEL_CP437_MAP}
                OUTPUT_VARIABLE kavel_cp437_map RESULT_VARIABLE kavel_cp437_rc)
if(NOT kavel_cp437_rc EQUAL 0)
  message(FATAL_ERROR "Cannot read ${KAVEL_CP437_MAP}: ${kavel_cp437_rc}")
endif()

set(kavel_cp437_entries "")
set(kavel_cp437_count 0)
string(REGEX MATCHALL "0x[0-9a-fA-F][0-9a-fA-F][ \t]+U\\+[0-9a-fA-F]+([ \t]+U\\+[0-9a-fA-F]+)*"
       kavel_cp437_lines "${kavel_cp437_map}")
foreach(line IN LISTS kavel_cp437_lines)
  string(REGEX MATCH "^0x[0-9a-fA-F]+" code "${line}")
  math(EXPR value "${code}")
  if(value LESS 128)
    continue()
  endif()
  string(REGEX MATCHALL "U\\+[0-9a-fA-F]+" unicodes "${line}")
  foreach(unicode IN LISTS unicodes)
    string(SUBSTRING "${unicode}" 2 -1 hex)
    string(APPEND kavel_cp437_entries "    {0x${hex}, ${code}},\n")
    math(EXPR kavel_cp437_count "${kavel_cp437_count} + 1")
  endforeach()
endforeach()
if(kavel_cp437_count LESS 128)
  message(FATAL_ERROR "${KAVEL_CP437_MAP} maps only ${kavel_cp437_count} characters above 127")
endif()

set(KAVEL_CP437_TABLE ${CMAKE_BINARY_DIR}/generated/platform/cp437_unicode.inc)
file(WRITE ${KAVEL_CP437_TABLE}.new
     "// Generated from ${KAVEL_CP437_MAP} by platform/cp437.cmake. Do not edit.\n"
     "// {Unicode character, CP437 code} for the codes 128..255.\n"
     "${kavel_cp437_entries}")
# Copied only when changed, so a new configure rebuilds nothing.
configure_file(${KAVEL_CP437_TABLE}.new ${KAVEL_CP437_TABLE} COPYONLY)
target_include_directories(kavel_sdl PRIVATE ${CMAKE_BINARY_DIR}/generated)
