# What the packages hold, and how they are laid out: a Debian package from a
# Linux build, laid out as Debian's policy and lintian want it; a zip from the
# Windows build with the program at the top and Windows text files beside it;
# a plain tarball elsewhere.

set(BRIMWELL_MAINTAINER "Brimwell authors <maintainers@brimwell.example.org>"
    CACHE STRING "Name and address of the packages' maintainer")

set(CPACK_PACKAGE_NAME brimwell)
set(CPACK_PACKAGE_VENDOR "the Brimwell authors")
set(CPACK_PACKAGE_CONTACT "${BRIMWELL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)

if(WIN32)
    # Text for Windows readers: CR LF line ends, and the manual as a plain
    # text page, since Windows has no man.
    find_program(BRIMWELL_GROFF groff)
    set(documents ${PROJECT_BINARY_DIR}/windows)
    file(MAKE_DIRECTORY ${documents})
    set(windows_documents)
    # The README for Windows is a page of its own, on running the program
    # from a console; the Markdown one is about building it.
    foreach(source IN ITEMS packaging/windows/README.txt LICENSE)
        get_filename_component(stem ${source} NAME_WE)
        add_custom_command(OUTPUT ${documents}/${stem}.txt
            COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/${source} -DOUT=${documents}/${stem}.txt
                    -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
            DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
        list(APPEND windows_documents ${documents}/${stem}.txt)
    endforeach()
    if(BRIMWELL_GROFF)
        # -P-cbou: plain characters, no overstriking for bold or underline.
        add_custom_command(OUTPUT ${documents}/brimwell.txt
            COMMAND ${BRIMWELL_GROFF} -man -Tascii -P-cbou ${PROJECT_BINARY_DIR}/brimwell.1 > ${documents}/manual.lf
            COMMAND ${CMAKE_COMMAND} -DIN=${documents}/manual.lf -DOUT=${documents}/brimwell.txt
                    -P ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake
            DEPENDS ${PROJECT_BINARY_DIR}/brimwell.1 ${PROJECT_SOURCE_DIR}/cmake/crlf.cmake)
        list(APPEND windows_documents ${documents}/brimwell.txt)
    else()
        message(WARNING "groff not found: the zip will hold no manual page (Debian package groff-base)")
    endif()
    add_custom_target(windows_documents ALL DEPENDS ${windows_documents})
    install(TARGETS brimwell RUNTIME DESTINATION .)
    install(FILES ${windows_documents} DESTINATION .)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_SYSTEM_NAME win32)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    return()
endif()

include(GNUInstallDirs)
install(TARGETS brimwell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    install(FILES ${PROJECT_BINARY_DIR}/brimwell.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES README.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
    set(CPACK_GENERATOR TGZ)
    return()
endif()

# Debian: the manual and the changelog compressed without a time stamp, the
# license in the machine-readable copyright file, and the override for the
# deliberate static link.
find_program(BRIMWELL_GZIP gzip REQUIRED)
set(debian ${PROJECT_BINARY_DIR}/debian)
configure_file(packaging/debian/changelog.in ${debian}/changelog @ONLY)
configure_file(packaging/debian/copyright.in ${debian}/copyright @ONLY)
add_custom_command(OUTPUT ${debian}/brimwell.1.gz
    COMMAND ${BRIMWELL_GZIP} -9n -c ${PROJECT_BINARY_DIR}/brimwell.1 > ${debian}/brimwell.1.gz
    DEPENDS ${PROJECT_BINARY_DIR}/brimwell.1)
add_custom_command(OUTPUT ${debian}/changelog.gz
    COMMAND ${BRIMWELL_GZIP} -9n -c ${debian}/changelog > ${debian}/changelog.gz
    DEPENDS ${debian}/changelog)
add_custom_target(debian_documents ALL DEPENDS ${debian}/brimwell.1.gz ${debian}/changelog.gz)
install(FILES ${debian}/brimwell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The license the banner points to: beside the README under a prefix; the
# package carries it in its copyright file instead, as Debian wants.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT license)
# What only the package carries: `cmake --install` under a prefix leaves it
# out, and the package takes both components.
install(FILES ${debian}/copyright ${debian}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT debian EXCLUDE_FROM_ALL)
if(BRIMWELL_CAN_LINK_STATIC)
    install(FILES packaging/debian/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
            RENAME brimwell COMPONENT debian EXCLUDE_FROM_ALL)
endif()
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};brimwell;Unspecified;/;${PROJECT_BINARY_DIR};brimwell;debian;/")

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${BRIMWELL_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION "Writes a copy of an Apple II program or text made on a PC whose
name carries its ProDOS file type and auxiliary type (HELLO.BIN#060803),
for archivers and disk-image managers that read such tags. It strips the
DOS 3.3 binary header, unwraps AppleSingle, and converts PC text.")
# A static executable needs no libraries; a dynamic one gets its
# dependencies worked out.
if(NOT BRIMWELL_CAN_LINK_STATIC)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
