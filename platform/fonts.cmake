# Glyph tables from Debian's console fonts, generated at build time: nothing of the
# font data lives in the repository. console-data gives the 8x16 set in CP437 order
# (its Unicode table names the character of every code) and the PC 8x8 design (kept
# in a 9-row cell); console-setup-linux's VGA 8x8 set fills any character the first
# lacks. Defines kavel_fonts.

find_package(ZLIB REQUIRED)

set(KAVEL_FONT_DIR /usr/share/consolefonts CACHE PATH "Where the console fonts are")
set(KAVEL_FONT_8X16 ${KAVEL_FONT_DIR}/default8x16.psf.gz)
set(KAVEL_FONTS_8X8 ${KAVEL_FONT_DIR}/default8x9.psf.gz ${KAVEL_FONT_DIR}/Uni2-VGA8.psf.gz)

foreach(font ${KAVEL_FONT_8X16} ${KAVEL_FONTS_8X8})
  if(NOT EXISTS ${font})
    message(FATAL_ERROR
      "Console font ${font} is missing. Install the Debian packages console-data and "
      "console-setup-linux (scripts/install-deps.sh does), or point KAVEL_FONT_DIR at "
      "a directory that holds default8x16.psf.gz, default8x9.psf.gz and Uni2-VGA8.psf.gz.")
  endif()
endforeach()

add_executable(kavel_fontgen ${CMAKE_SOURCE_DIR}/platform/fontgen/fontgen.cpp)
target_link_libraries(kavel_fontgen PRIVATE ZLIB::ZLIB)
set_target_properties(kavel_fontgen PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fontgen)

set(KAVEL_FONT_TABLES ${CMAKE_BINARY_DIR}/generated/platform/font_tables.cpp)
add_custom_command(
  OUTPUT ${KAVEL_FONT_TABLES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/generated/platform
  COMMAND kavel_fontgen ${KAVEL_FONT_TABLES} ${KAVEL_FONT_8X16} ${KAVEL_FONTS_8X8}
  DEPENDS kavel_fontgen ${KAVEL_FONT_8X16} ${KAVEL_FONTS_8X8}
  COMMENT "Generating the CP437 glyph tables from the console fonts"
  VERBATIM)

add_library(kavel_fonts STATIC ${KAVEL_FONT_TABLES})
target_include_directories(kavel_fonts PUBLIC ${CMAKE_SOURCE_DIR})
