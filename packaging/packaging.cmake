# Install rules, the menu entry and the Debian package. Included by the top CMakeLists.txt.
include(GNUInstallDirs)

# Placeholders until the project has a public address of its own.
set(SORVANE_HOMEPAGE "https://example.org/sorvane" CACHE STRING "The project's home page")
set(SORVANE_SCREENSHOT_URL "${SORVANE_HOMEPAGE}/docs/window.png"
    CACHE STRING "Public address of docs/window.png, for the AppStream file")
set(SORVANE_APPSTREAM_ID "org.example.sorvane" CACHE STRING "AppStream component id")
set(SORVANE_MAINTAINER "Sorvane developers <sorvane@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(sorvane_pkg ${CMAKE_CURRENT_LIST_DIR})
set(sorvane_gen ${CMAKE_BINARY_DIR}/packaging)
set(sorvane_datadir ${CMAKE_INSTALL_DATADIR}/sorvane)
set(sorvane_docdir ${CMAKE_INSTALL_DATADIR}/doc/sorvane)

# The program finds its installed icons relative to its own folder, so any prefix works.
file(RELATIVE_PATH sorvane_data_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${sorvane_datadir})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/window/icons.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS SORVANE_DATA_FROM_BIN="${sorvane_data_from_bin}")
# And the PDF module, in a folder of the program's own under the architecture's library folder
# (Debian's place for private libraries: no ldconfig for it).
if(CMAKE_LIBRARY_ARCHITECTURE)
    set(sorvane_libdir lib/${CMAKE_LIBRARY_ARCHITECTURE}/sorvane)
else()
    set(sorvane_libdir ${CMAKE_INSTALL_LIBDIR}/sorvane)
endif()
file(RELATIVE_PATH sorvane_lib_from_bin ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${sorvane_libdir})
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/sources/pdf.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS SORVANE_LIB_FROM_BIN="${sorvane_lib_from_bin}")

# The menu's icon in every size the ICO holds, made from it at build time.
add_executable(icotopng ${sorvane_pkg}/icotopng.cpp)
target_link_libraries(icotopng PRIVATE Qt5::Gui)
add_custom_command(
    OUTPUT ${sorvane_gen}/hicolor.stamp
    COMMAND ${CMAKE_COMMAND} -E remove_directory ${sorvane_gen}/hicolor
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:icotopng> ${CMAKE_SOURCE_DIR}/assets/logo.ico ${sorvane_gen}/hicolor sorvane
    COMMAND ${CMAKE_COMMAND} -E touch ${sorvane_gen}/hicolor.stamp
    DEPENDS icotopng ${CMAKE_SOURCE_DIR}/assets/logo.ico
    COMMENT "Making the menu icons from assets/logo.ico")

# Debian wants its man page and changelog compressed, reproducibly (no name, no time).
find_program(GZIP_EXECUTABLE gzip REQUIRED)
foreach(doc sorvane.1 changelog)
    add_custom_command(
        OUTPUT ${sorvane_gen}/${doc}.gz
        COMMAND ${GZIP_EXECUTABLE} -9nc ${sorvane_pkg}/${doc} > ${sorvane_gen}/${doc}.gz
        DEPENDS ${sorvane_pkg}/${doc})
endforeach()
add_custom_target(sorvane_packaging ALL
    DEPENDS ${sorvane_gen}/hicolor.stamp ${sorvane_gen}/sorvane.1.gz ${sorvane_gen}/changelog.gz)

configure_file(${sorvane_pkg}/sorvane.metainfo.xml.in
               ${sorvane_gen}/${SORVANE_APPSTREAM_ID}.metainfo.xml @ONLY)

install(TARGETS sorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS sorvanepdf LIBRARY DESTINATION ${sorvane_libdir})
install(FILES ${CMAKE_SOURCE_DIR}/assets/exit.png ${CMAKE_SOURCE_DIR}/assets/icontool.png
              ${CMAKE_SOURCE_DIR}/assets/logo.ico
        DESTINATION ${sorvane_datadir})
install(DIRECTORY ${sorvane_gen}/hicolor/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${sorvane_gen}/${SORVANE_APPSTREAM_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/sorvane.example.ini ${sorvane_gen}/changelog.gz
        DESTINATION ${sorvane_docdir})
# The package's copyright file is the license itself: MIT, in one place.
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${sorvane_docdir} RENAME copyright)
install(FILES ${sorvane_gen}/sorvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The menu's command and entry name absolute paths, known only once the prefix is: they are
# written at install time.
set(sorvane_launcher_dir ${CMAKE_INSTALL_LIBEXECDIR}/sorvane)
install(CODE "
    set(SORVANE_BIN \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/sorvane\")
    set(SORVANE_LAUNCHER \"\${CMAKE_INSTALL_PREFIX}/${sorvane_launcher_dir}/sorvane-desktop\")
    configure_file(\"${sorvane_pkg}/sorvane-desktop.in\" \"${sorvane_gen}/sorvane-desktop\" @ONLY)
    configure_file(\"${sorvane_pkg}/sorvane.desktop.in\" \"${sorvane_gen}/sorvane.desktop\" @ONLY)
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${sorvane_launcher_dir}\" TYPE PROGRAM
         FILES \"${sorvane_gen}/sorvane-desktop\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
         TYPE FILE FILES \"${sorvane_gen}/sorvane.desktop\")
")

# The Debian package: sorvane_<version>_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${SORVANE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rewrite Chinese text by round-trip machine translation")
# CPack puts the summary first and indents this below it.
set(CPACK_PACKAGE_DESCRIPTION
    "Sorvane rewrites a passage of Chinese text so that it reads differently while
saying the same. It translates the text to English through a cloud translation
service and back to Chinese. Two services can be chosen, and the text can also
be taken from an image, by a cloud text recognition service or offline by
Tesseract. The cloud services need accounts of the user's own.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at the first request (libcurl), at the first document (libzip) or as a plugin at the
# history's first use (Qt's SQLite driver), so the library scan cannot see them.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcurl4, libzip4, libqt5sql5-sqlite")
# Offline recognition opens Tesseract at its first use and says what to install when it is
# missing: recommended, so that it comes by default and can still be left out.
# poppler-data: the character tables of Chinese PDFs that do not embed them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
    "fonts-noto-cjk | fonts-wqy-microhei, qttranslations5-l10n, libtesseract5, tesseract-ocr-chi-sim, tesseract-ocr-eng, poppler-data")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)
