# What `cmake --install` puts in place, and the Debian package `cpack -G DEB`
# makes of it: the program, its manual page, shell completion, and the
# copyright and change log a package carries.

set(VORN_MAINTAINER "VORN maintainers <maintainers@vorn.example>"
    CACHE STRING "The maintainer the package names: Name <address>")

# Debian keeps manual pages and change logs compressed at the highest level,
# with no name or time stamp inside, so the same text gives the same bytes.
function(vorn_gzip source output)
  get_filename_component(plain ${output} NAME_WLE)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${plain}
    COMMAND gzip -9nf ${plain}
    DEPENDS ${source}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    VERBATIM)
endfunction()
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog.in
               ${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog @ONLY)
vorn_gzip(${CMAKE_CURRENT_SOURCE_DIR}/vorn.1 vorn.1.gz)
vorn_gzip(${CMAKE_CURRENT_BINARY_DIR}/packaging/changelog changelog.gz)
add_custom_target(vorn_compressed_docs ALL DEPENDS
  ${CMAKE_CURRENT_BINARY_DIR}/vorn.1.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)

# Directories made on the way get the usual modes whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS vorn RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/vorn.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Where each shell looks for a command's completion on its own.
install(FILES packaging/completion/vorn.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vorn)
install(FILES packaging/completion/_vorn
        DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
install(FILES packaging/copyright ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME vorn)
set(CPACK_PACKAGE_VENDOR "VORN maintainers")
set(CPACK_PACKAGE_CONTACT "${VORN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "run several interactive shells on one terminal and switch among them")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "VORN runs up to eight interactive processes, each on a pseudo-terminal of
its own, and moves the terminal among them with two-key commands. What the
processes not on the screen write is saved, shown anyway, discarded or held
back, as chosen per process, so nothing is lost while the user works
elsewhere.
.
It can also keep running as a session that outlives its terminal and be
attached again from another one, log each process's output, record
keystrokes and play them back at another speed, pass lines of one process's
output as input to another, catch broadcast messages, and drive a
multi-window terminal emulator that speaks the UW protocol.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Tells the installing user which sessions still run the program installed
# before, and that `vorn upgrade` moves them; it moves none itself.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_LIST_DIR}/postinst")
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
