# What is installed besides the executables (each executable's own CMakeLists installs
# it) and the Debian package that CPack makes of the install:
#   cmake --install build --prefix PREFIX
#   xargs -d '\n' rm -f -- < build/install_manifest.txt     (uninstalls it again)
#   cpack --config build/CPackConfig.cmake -B build/package
add_subdirectory(${CMAKE_CURRENT_LIST_DIR}/../man ${CMAKE_BINARY_DIR}/man)

# The licence, in any prefix; the package has it as Debian's copyright file instead.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT licence)

# The tools as installed carry no compiler notes (.comment sections); the viewer images
# have none already. A package strips the tools' symbols besides (CPACK_STRIP_FILES).
foreach(tool lumarex-doc lumarex-pack)
  install(CODE "execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${tool}\"
                COMMAND_ERROR_IS_FATAL ANY)")
endforeach()

# What only the Debian package holds, in the places where Debian looks for it: the
# copyright, the changelog (compressed as the manual pages) and lintian's overrides.
# They are a component of their own that a plain cmake --install leaves out.
set(lumarex_debian ${CMAKE_CURRENT_LIST_DIR}/debian)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/debian
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\"" ${lumarex_debian}/changelog ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  DEPENDS ${lumarex_debian}/changelog
  COMMENT "Compressing the Debian changelog"
  VERBATIM)
add_custom_target(lumarex-debian-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${lumarex_debian}/copyright ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian EXCLUDE_FROM_ALL)
install(FILES ${lumarex_debian}/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME lumarex
        COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME lumarex)
set(CPACK_PACKAGE_VENDOR "Lumarex Text Works")
set(CPACK_PACKAGE_CONTACT "Lumarex developers <lumarex@lumarex.example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen viewer for colour-coded text documents")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Lumarex shows one colour-coded text document in a fixed 80x25 frame in the\n"
    "terminal, with code page 437 glyphs, 16 colours, the keys and the mouse on the\n"
    "scroll bar. lumarex-doc makes documents from UTF-8 text (ANSI colours included)\n"
    "and checks them; lumarex-pack packs a document into a viewer of its own, for\n"
    "this machine or another architecture whose viewer is shipped in lib/lumarex.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://lumarex.example.org")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The Debian revision: the package is made here, from the source as it is.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# The package: everything of the default component and the Debian files, not the
# licence file (the copyright file carries it).
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};lumarex;Unspecified;/;${CMAKE_BINARY_DIR};lumarex;debian;/")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The libraries the executables link (the C and C++ runtimes; lumarex-doc's Markdown and
# Unicode libraries), as the system knows them; without dpkg-shlibdeps (package
# dpkg-dev), the versions that Debian 12 has.
find_program(LUMAREX_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(LUMAREX_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), \
libcmark-gfm0.29.0.gfm.6, libcmark-gfm-extensions0.29.0.gfm.6, libutf8proc2 (>= 2.5)")
endif()

include(CPack)
