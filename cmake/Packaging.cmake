# Installing pathmere system-wide, and the Debian package made from that install:
#   cmake --build build --target package   ->   build/pathmere_<version>_<arch>.deb
include(GNUInstallDirs)

set(PATHMERE_MAINTAINER "pathmere maintainers <maintainers@users.noreply.c-seed-5be61cc1.example>"
    CACHE STRING "Maintainer field of the Debian package")
set(PATHMERE_MAN_SOURCE_DIR "${PROJECT_SOURCE_DIR}/doc/man"
    CACHE PATH "Folder holding the roff manual pages that get installed")

# pathmere-uninstall must sit beside pathmere: the uninstall links of a game look for it there.
install(TARGETS pathmere pathmere-reg pathmere-uninstall RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Debian wants the manual pages and the changelog compressed, without a name or time stamp in
# the gzip header so that the package is the same from one build to the next. They are
# compressed when installed, so that a plain build needs none of them.
function(pathmere_install_gzipped source destination)
    get_filename_component(name "${source}" NAME)
    set(gzipped "${PROJECT_BINARY_DIR}/packaging/${name}.gz")
    install(CODE "
        if(NOT EXISTS \"${source}\")
            message(FATAL_ERROR \"${source} is missing\")
        endif()
        file(MAKE_DIRECTORY \"${PROJECT_BINARY_DIR}/packaging\")
        execute_process(COMMAND gzip -9n -c \"${source}\" OUTPUT_FILE \"${gzipped}\"
                        RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR \"gzip could not compress ${source}\")
        endif()")
    install(FILES "${gzipped}" DESTINATION "${destination}")
endfunction()

foreach(page pathmere.1 pathmere-reg.1 pathmere-uninstall.1)
    pathmere_install_gzipped("${PATHMERE_MAN_SOURCE_DIR}/${page}" ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
set(docDir ${CMAKE_INSTALL_DATADIR}/doc/${PROJECT_NAME})
pathmere_install_gzipped("${PROJECT_SOURCE_DIR}/packaging/changelog" ${docDir})
install(FILES "${PROJECT_SOURCE_DIR}/packaging/copyright" DESTINATION ${docDir})

# "Open with" for package folders, with the installer's own icon (resource 108).
install(FILES "${PROJECT_SOURCE_DIR}/assets/desktop/pathmere.desktop"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES "${PROJECT_SOURCE_DIR}/assets/skin/icon108.png"
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps RENAME pathmere.png)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Whatever the umask of the build machine, the package's folders and files get the usual modes.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_PACKAGE_CONTACT "${PATHMERE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PATHMERE_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer for Chinese game download packages")
# CPack puts the summary on the first line and this text under it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "pathmere installs the game packages of a Chinese game-download site (a folder
with gametarvel.dat and the game's 7z archives) into a Wine prefix, with the
site's own wizard or silently. It makes the game's shortcuts, Linux desktop
entries and uninstall data, and runs the package's install script.
.
pathmere-reg reads and changes the prefix's registry from the shell, and
pathmere-uninstall lists and removes the installed games.")
# dpkg-shlibdeps finds the libraries the programs link. It cannot see the font that stands in
# for the Windows UI fonts (found through fontconfig at run time), nor the programs started
# through the PATH: Wine for a package's Windows runtime installers, xdg-open for folders and
# web links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-wqy-microhei")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "wine, xdg-utils")
include(CPack)
