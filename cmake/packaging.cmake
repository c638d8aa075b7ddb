# Installation where a Linux desktop expects the program, and its Debian package.
#
#   cmake --install BUILD [--prefix DIR]   program, desktop entry, icon, MIME type, manual page, README
#   tools/package                          zorv_<version>_<arch>.deb in the source folder
include(GNUInstallDirs)

set(ZORV_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(ZORV_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DOCDIR}/examples)
set(pkgdir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zorv.1.in ${pkgdir}/zorv.1 @ONLY)

# Debian ships manual pages compressed; -n keeps the archive free of a time stamp.
find_program(ZORV_GZIP gzip)
set(manpage ${pkgdir}/zorv.1)
if(ZORV_GZIP)
  add_custom_command(OUTPUT ${pkgdir}/zorv.1.gz
                     COMMAND ${ZORV_GZIP} -9nkf zorv.1
                     DEPENDS ${pkgdir}/zorv.1
                     WORKING_DIRECTORY ${pkgdir}
                     COMMENT "Compressing the manual page")
  add_custom_target(zorv_manpage ALL DEPENDS ${pkgdir}/zorv.1.gz)
  set(manpage ${pkgdir}/zorv.1.gz)
endif()

target_compile_definitions(zorv_cli PRIVATE ZORV_VERSION="${PROJECT_VERSION}")

install(TARGETS zorv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/zorv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/zorv.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/zorv-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME zorv.xml)
install(FILES ${manpage} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png")
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

# The Debian package. dpkg-shlibdeps turns the linked shared libraries into their runtime
# packages; the Qt platform plugins (loaded, not linked) and the font of the figures are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zorv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "ZORV developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "frequency analysis of annual maximum flood flows")
set(CPACK_PACKAGE_DESCRIPTION
    "ZORV fits flood frequency distributions (GEV, Pearson III, lognormal, generalized logistic,\n\
Gumbel, Wakeby and others) to the annual maximum flows of a region's gauging stations by maximum\n\
likelihood, moments or probability weighted moments, at-site and by the index-flood method. It\n\
reports quantiles with standard errors, goodness-of-fit tests, probability plots, moment ratio\n\
diagrams and a homogeneity test, in a desktop window or on the command line.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(ZORV_GUI)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-liberation")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)

if(ZORV_TESTS)
  add_test(NAME packaging.desktop_entry
           COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -P ${CMAKE_SOURCE_DIR}/cmake/check-desktop.cmake)
  set_tests_properties(packaging.desktop_entry PROPERTIES SKIP_RETURN_CODE 77)
  add_test(NAME packaging.install
           COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DDEST=${CMAKE_BINARY_DIR}/install-check
                   -P ${CMAKE_SOURCE_DIR}/cmake/check-install.cmake)
  if(TARGET test_cli)
    target_compile_definitions(test_cli PRIVATE ZORV_MANPAGE="${CMAKE_SOURCE_DIR}/packaging/zorv.1.in"
                                                ZORV_VERSION="${PROJECT_VERSION}")
  endif()
endif()
