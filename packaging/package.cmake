# What `cmake --install` puts beside the program and the template, and the
# Debian package that CPack makes of it (`make package`).

# The man page and the change log carry the project's version, and are
# installed compressed, as Debian has them.
set(man_page ${CMAKE_BINARY_DIR}/man/talvore.1)
configure_file(${CMAKE_SOURCE_DIR}/man/talvore.1.in ${man_page} @ONLY)
set(changelog ${CMAKE_BINARY_DIR}/doc/changelog)
configure_file(${CMAKE_SOURCE_DIR}/packaging/changelog ${changelog} @ONLY)

# `source` compressed as Debian wants it (-9, no name or time stamp), into `out`.
function(talvore_gzip source out)
  get_filename_component(dir ${out} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  add_custom_command(OUTPUT ${out} COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${source} ${out}
                     DEPENDS ${source} VERBATIM)
endfunction()
talvore_gzip(${man_page} ${man_page}.gz)
talvore_gzip(${changelog} ${changelog}.gz)
add_custom_target(talvore_docs ALL DEPENDS ${man_page}.gz ${changelog}.gz)

install(FILES ${man_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Completion of the options, where bash-completion and zsh look for them.
install(FILES ${CMAKE_SOURCE_DIR}/completions/talvore
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
install(FILES ${CMAKE_SOURCE_DIR}/completions/_talvore
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright ${changelog}.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talvore)
set(CPACK_PACKAGE_VENDOR "The TALVORE developers")
set(CPACK_PACKAGE_CONTACT "The TALVORE developers <talvore@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "learns a space-trading game's universe from captured logs")
set(CPACK_PACKAGE_DESCRIPTION
    "TALVORE reads the log that a terminal program captured while a classic\n"
    "text-mode space-trading game was played, one log or several, or as it is\n"
    "written. It keeps the sectors, warps, ports, planets and trade prices it\n"
    "finds in a small database beside the log, with the ports' stock, every\n"
    "trade and where the ship was, and ends on a full-screen summary of the\n"
    "special ports, the planets, the unexplored sectors and the best\n"
    "neighbouring port pairs, or writes a plain-text report.\n"
    "From the command line it answers courses with their turns, the frontier,\n"
    "the nearest ports of a kind, trade routes for the ship's holds capped by\n"
    "the ports' stock, bubbles, back doors and lanes, and draws the map as an\n"
    "SVG, PNG or PDF picture.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# talvore_<version>_<arch>.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from the libraries the program links.
# Graphviz's are recommended, not needed: the program opens them only to
# draw a picture, and every other run and query goes without them (their
# cairo plugin, in libgvc6, draws PNG and PDF).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libgvc6, libcgraph6")
include(CPack)
