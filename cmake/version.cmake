# One version for everything that shows one: project()'s version is what every program's
# --version prints, what the manual pages and the AppStream release carry, and the
# package's version. The tools get it where they are defined; the terminal and the tests
# (which compare the programs' answers with it) get it here.

target_compile_definitions(kavel PRIVATE KAVEL_VERSION="${PROJECT_VERSION}")
if(TARGET kavel_fakes)
  target_compile_definitions(kavel_fakes PUBLIC KAVEL_VERSION="${PROJECT_VERSION}")
endif()

# A release is the newest entry of docs/changelog (Debian's changelog format, which the
# package ships); its date dates the manual pages and the AppStream release, and a
# version raised without an entry stops here rather than shipping a package whose
# changelog names another version.
file(STRINGS ${CMAKE_SOURCE_DIR}/docs/changelog kavel_changelog_heads REGEX "^kavel \\(")
file(STRINGS ${CMAKE_SOURCE_DIR}/docs/changelog kavel_changelog_trailers REGEX "^ -- ")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/docs/changelog)
list(GET kavel_changelog_heads 0 kavel_newest_head)
list(GET kavel_changelog_trailers 0 kavel_newest_trailer)
string(REGEX REPLACE "^kavel \\(([^)]*)\\).*" "\\1" kavel_changelog_version "${kavel_newest_head}")
if(NOT kavel_changelog_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "docs/changelog's newest entry is ${kavel_changelog_version}, the project "
                      "is ${PROJECT_VERSION}: add an entry for ${PROJECT_VERSION}")
endif()
if(NOT kavel_newest_trailer MATCHES "  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "docs/changelog: the newest entry's trailer has no date: ${kavel_newest_trailer}")
endif()
set(kavel_day ${CMAKE_MATCH_1})
set(kavel_year ${CMAKE_MATCH_3})
set(kavel_months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND kavel_months ${CMAKE_MATCH_2} kavel_month)
math(EXPR kavel_month "${kavel_month} + 1")
if(kavel_day LESS 10)
  string(PREPEND kavel_day 0)
endif()
if(kavel_month LESS 10)
  string(PREPEND kavel_month 0)
endif()
set(KAVEL_RELEASE_DATE ${kavel_year}-${kavel_month}-${kavel_day})
