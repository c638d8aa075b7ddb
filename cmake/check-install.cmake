# cmake --install puts every file where a desktop expects it, and the manual page formats
# without a warning. Run: cmake -DBUILD=<build folder> -DDEST=<empty folder> -P check-install.cmake
file(REMOVE_RECURSE ${DEST})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${DEST}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${out}")
endif()

set(want bin/zorv share/applications/zorv.desktop share/icons/hicolor/scalable/apps/zorv.svg
         share/mime/packages/zorv.xml share/doc/zorv/README.md share/doc/zorv/examples/us_mi_southwest.dat)
file(GLOB man ${DEST}/share/man/man1/zorv.1*)
if(NOT man)
  list(APPEND want share/man/man1/zorv.1.gz)
endif()
foreach(f ${want})
  if(NOT EXISTS ${DEST}/${f})
    message(FATAL_ERROR "cmake --install did not write ${f}")
  endif()
endforeach()

# The installed page names the prefix it was installed to.
if(man)
  list(GET man 0 installed)
  if(installed MATCHES "\\.gz$")
    execute_process(COMMAND gzip -dc ${installed} OUTPUT_VARIABLE text RESULT_VARIABLE rc)
  else()
    file(READ ${installed} text)
  endif()
  string(FIND "${text}" "${DEST}/share/doc/zorv" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the installed manual page does not name ${DEST}/share/doc/zorv")
  endif()
endif()

# The page as man shows it: tbl, the man macros, every warning.
find_program(groff groff)
if(groff AND man)
  set(page ${BUILD}/packaging/zorv.1)
  execute_process(COMMAND ${groff} -t -man -ww -z -Tutf8 ${page} RESULT_VARIABLE rc ERROR_VARIABLE warnings)
  if(NOT rc EQUAL 0 OR warnings)
    message(FATAL_ERROR "groff on zorv.1:\n${warnings}")
  endif()
endif()
file(REMOVE_RECURSE ${DEST})
