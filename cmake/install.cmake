# Installing Kavel as a system program: the programs in bin/, the alphabet they look for
# in ../share/kavel/ from their own directory, a manual page for each, the desktop entry,
# the icon at the usual sizes, the AppStream metadata, and the README, copyright notice
# and changelog under share/doc/kavel/. The directories are fixed rather than taken from
# GNUInstallDirs: the programs find the alphabet by the bin/ to share/kavel/ step, so the
# two may not be moved apart.

set(KAVEL_PROGRAMS kavel kavel-modem kavel-decode kavel-encode)
set(KAVEL_ICON_SIZES 16 22 24 32 48 64 128 256)

# Directories made by installing are 755 whatever the umask, as a package needs them.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

find_program(KAVEL_GZIP gzip REQUIRED)
find_program(KAVEL_RSVG_CONVERT rsvg-convert REQUIRED)

# Manual pages: the version and release date filled in at configure time, compressed
# at build time (gzip -n: no name or time stamp, so the same source gives the same file).
set(kavel_docs_outputs)
foreach(program ${KAVEL_PROGRAMS})
  set(page ${CMAKE_BINARY_DIR}/man/${program}.1)
  configure_file(${CMAKE_SOURCE_DIR}/docs/man/${program}.1.in ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz
                     COMMAND ${KAVEL_GZIP} -9nkf ${page}
                     DEPENDS ${page}
                     COMMENT "Compressing the manual page ${program}(1)"
                     VERBATIM)
  list(APPEND kavel_docs_outputs ${page}.gz)
  install(FILES ${page}.gz DESTINATION share/man/man1)
endforeach()

# The changelog the package ships, compressed as Debian keeps it.
set(kavel_changelog ${CMAKE_BINARY_DIR}/doc/changelog)
configure_file(${CMAKE_SOURCE_DIR}/docs/changelog ${kavel_changelog} COPYONLY)
add_custom_command(OUTPUT ${kavel_changelog}.gz
                   COMMAND ${KAVEL_GZIP} -9nkf ${kavel_changelog}
                   DEPENDS ${kavel_changelog}
                   VERBATIM)
list(APPEND kavel_docs_outputs ${kavel_changelog}.gz)

# The icon is drawn once, as SVG; the bitmap sizes are rendered from it.
set(kavel_icon_svg ${CMAKE_SOURCE_DIR}/data/icons/kavel.svg)
foreach(size ${KAVEL_ICON_SIZES})
  set(png ${CMAKE_BINARY_DIR}/icons/${size}x${size}/kavel.png)
  add_custom_command(OUTPUT ${png}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/icons/${size}x${size}
                     COMMAND ${KAVEL_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${kavel_icon_svg}
                     DEPENDS ${kavel_icon_svg}
                     COMMENT "Rendering the ${size}x${size} icon"
                     VERBATIM)
  list(APPEND kavel_docs_outputs ${png})
  install(FILES ${png} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${kavel_icon_svg} DESTINATION share/icons/hicolor/scalable/apps)

# Bash completion of kavel's options, made from the option table of the built program.
set(kavel_completion ${CMAKE_BINARY_DIR}/completion/kavel)
add_custom_command(OUTPUT ${kavel_completion}
                   COMMAND ${CMAKE_COMMAND} -DKAVEL=$<TARGET_FILE:kavel>
                           -DTEMPLATE=${CMAKE_SOURCE_DIR}/data/completion/kavel.bash.in
                           -DOUT=${kavel_completion} -P ${CMAKE_SOURCE_DIR}/cmake/completion.cmake
                   DEPENDS kavel ${CMAKE_SOURCE_DIR}/data/completion/kavel.bash.in
                           ${CMAKE_SOURCE_DIR}/cmake/completion.cmake
                   COMMENT "Writing the bash completion of kavel's options"
                   VERBATIM)
list(APPEND kavel_docs_outputs ${kavel_completion})
install(FILES ${kavel_completion} DESTINATION share/bash-completion/completions)

# Part of the default build, so that an install finds them made; `make run` builds the
# terminal alone and does not wait for them.
add_custom_target(kavel_docs ALL DEPENDS ${kavel_docs_outputs})

configure_file(${CMAKE_SOURCE_DIR}/data/kavel.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/metainfo/kavel.metainfo.xml @ONLY)

install(TARGETS ${KAVEL_PROGRAMS} RUNTIME DESTINATION bin)
install(FILES ${CMAKE_SOURCE_DIR}/data/alphabet.dat DESTINATION share/kavel)
install(FILES ${CMAKE_SOURCE_DIR}/data/kavel.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/metainfo/kavel.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/copyright
              ${kavel_changelog}.gz
        DESTINATION share/doc/kavel)

# The installed tree, checked as a user or the package would meet it: every program
# answering from it, from another directory, with the alphabet it brought.
if(KAVEL_TESTS)
  find_program(KAVEL_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
  find_program(KAVEL_APPSTREAMCLI appstreamcli REQUIRED)
  add_test(NAME install_tree
           COMMAND sh ${CMAKE_SOURCE_DIR}/tests/install/check_install.sh ${CMAKE_COMMAND}
                   ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${PROJECT_VERSION}
                   ${KAVEL_DESKTOP_FILE_VALIDATE} ${KAVEL_APPSTREAMCLI})
  set_tests_properties(install_tree PROPERTIES TIMEOUT 300)
endif()
