# Installation where a Linux desktop expects the program, and its Debian package.
#
#   cmake --install BUILD [--prefix DIR]   program, desktop entry, icon, MIME type, manual page, README
#   tools/package                          zorv_<version>_<arch>.deb in the source folder
include(GNUInstallDirs)

# The manual page names the folders of the prefix it is installed to: it is
# configured again at install time (cmake --install --prefix P, cpack), where
# CMAKE_INSTALL_PREFIX is the prefix in use. The build folder keeps a copy for
# the configured prefix (groff checks it).
set(ZORV_DOC_DIR ${CMAKE_INSTALL_FULL_DOCDIR})
set(ZORV_EXAMPLES_DIR ${CMAKE_INSTALL_FULL_DOCDIR}/examples)
set(pkgdir ${CMAKE_BINARY_DIR}/packaging)
configure_file(${CMAKE_SOURCE_DIR}/packaging/zorv.1.in ${pkgdir}/zorv.1 @ONLY)
find_program(ZORV_GZIP gzip)

target_compile_definitions(zorv_cli PRIVATE ZORV_VERSION="${PROJECT_VERSION}")

install(TARGETS zorv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES packaging/zorv.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/zorv.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/zorv-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages RENAME zorv.xml)
set(zorv_gzip_page "")
if(ZORV_GZIP)
  # Debian ships manual pages compressed; -n keeps the archive free of a time stamp.
  set(zorv_gzip_page "
  execute_process(COMMAND \"${ZORV_GZIP}\" -9nf \"\${page}\" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR \"gzip of the manual page failed\")
  endif()
  set(page \"\${page}.gz\")")
endif()
install(CODE "
  set(PROJECT_VERSION \"${PROJECT_VERSION}\")
  set(ZORV_DOC_DIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  set(ZORV_EXAMPLES_DIR \"\${ZORV_DOC_DIR}/examples\")
  set(page \"${pkgdir}/install/zorv.1\")
  configure_file(\"${CMAKE_SOURCE_DIR}/packaging/zorv.1.in\" \"\${page}\" @ONLY)
  ${zorv_gzip_page}
  file(INSTALL \"\${page}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_MANDIR}/man1\")
")

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.png" PATTERN "*.md" PATTERN "*.json")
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
