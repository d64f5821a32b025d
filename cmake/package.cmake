# Install rules and the packages cpack makes: a Debian package and a tarball on Linux, a zip that
# runs on its own on Windows.

include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME inibale)
set(CPACK_PACKAGE_VENDOR "inibale developers")
# Whoever builds the package for a distribution sets their own address here.
set(INIBALE_MAINTAINER "inibale developers <inibale@example.org>" CACHE STRING "Maintainer of the Debian package")
set(CPACK_PACKAGE_CONTACT "${INIBALE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Debian wants the long description in lines of at most 80 characters.
set(CPACK_PACKAGE_DESCRIPTION [[
Lists, unpacks and packs the coalesced Config and Localization files of UDK
and UE3 games: one binary file that holds many INI-style text files (.ini
configuration, .int, .deu, .jpn and other localization). An archive unpacks
into a folder with an order file, can be edited as plain text and packs back
byte for byte; single entries can be extracted. Both byte orders are read and
written, and names follow the Windows path rules on every platform.]])
set(CPACK_RESOURCE_FILE_LICENSE "${PROJECT_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)

if(WIN32)
    # Everything in one folder, so that files can be dropped onto inibale.exe from Explorer.
    install(TARGETS inibale RUNTIME DESTINATION .)
    install(FILES LICENSE README.md DESTINATION .)
    # The README's links lead into docs/, so the documents keep that place beside it.
    install(FILES docs/guide.md docs/format.md DESTINATION docs)
    # INIBALE_MINGW_DLLS: the folders of the mingw-w64 runtime DLLs, set by the cross build
    # (scripts/test-windows); a build on Windows deploys with windeployqt instead.
    set(INIBALE_MINGW_DLLS "" CACHE STRING "Folders holding the mingw-w64 runtime DLLs to ship")
    if(INIBALE_MINGW_DLLS)
        install(FILES "$<TARGET_FILE:Qt6::Core>" DESTINATION .)
        foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
            find_file(INIBALE_DLL_${dll} ${dll} PATHS ${INIBALE_MINGW_DLLS} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
            install(FILES "${INIBALE_DLL_${dll}}" DESTINATION .)
        endforeach()
        # Debian ships the runtime DLLs with their debugging information (20 MB of libstdc++).
        install(CODE "
            foreach(dll Qt6Core.dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
                execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${dll}\")
            endforeach()")
        # The licences of what ships beside the tool, from the Debian packages it was built from:
        # Qt (LGPL 3, which builds on the GPL 3), GCC's runtime (GPL 3 with the runtime library
        # exception) and winpthreads (MIT).
        install(FILES /usr/share/doc/libqt6core6/copyright DESTINATION licenses/Qt RENAME copyright.txt)
        install(FILES /usr/share/common-licenses/LGPL-3 DESTINATION licenses/Qt RENAME LGPL-3.txt)
        install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses/Qt RENAME GPL-3.txt)
        install(FILES /usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright
            DESTINATION licenses/gcc-runtime RENAME copyright.txt)
        install(FILES /usr/share/common-licenses/GPL-3 DESTINATION licenses/gcc-runtime RENAME GPL-3.txt)
        install(FILES /usr/share/doc/mingw-w64-x86-64-dev/copyright
            DESTINATION licenses/mingw-w64 RENAME copyright.txt)
    endif()
    set(CPACK_GENERATOR ZIP)
else()
    install(TARGETS inibale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

    # Debian wants the manual page and the changelog compressed, reproducibly (no name or time).
    set(docdir ${CMAKE_INSTALL_DATADIR}/doc/inibale)
    foreach(pair "inibale.1|inibale.1.gz" "packaging/deb/changelog|changelog.Debian.gz")
        string(REPLACE "|" ";" pair "${pair}")
        list(GET pair 0 source)
        list(GET pair 1 compressed)
        add_custom_command(OUTPUT ${compressed}
            COMMAND gzip -9 -n -c ${PROJECT_SOURCE_DIR}/${source} > ${compressed}
            DEPENDS ${PROJECT_SOURCE_DIR}/${source} VERBATIM)
    endforeach()
    add_custom_target(inibale_docs ALL DEPENDS inibale.1.gz changelog.Debian.gz)
    install(FILES ${PROJECT_BINARY_DIR}/inibale.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.Debian.gz packaging/deb/copyright README.md
        DESTINATION ${docdir})
    install(FILES docs/guide.md docs/format.md DESTINATION ${docdir}/docs)

    set(CPACK_GENERATOR "TGZ;DEB")
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_SECTION utils)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
endif()

include(CPack)
