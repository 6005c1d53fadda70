# Run by `cmake --install` and by cpack: installs both manual pages naming
# the bundled indices under the prefix chosen now, which may not be the one
# the build was configured with (`--prefix`, or /usr for the package).
# Reads QUELLAR_MAN_SOURCES, QUELLAR_MAN_WORK, QUELLAR_MANDIR and
# QUELLAR_DATADIR, set beside it in the install script.
include(${CMAKE_CURRENT_LIST_DIR}/manual_page.cmake)

foreach(dir QUELLAR_MANDIR QUELLAR_DATADIR)
  if(NOT IS_ABSOLUTE "${${dir}}")
    set(${dir} "${CMAKE_INSTALL_PREFIX}/${${dir}}")
  endif()
endforeach()
set(pages)
foreach(page quellar.1 quellar-db.1)
  quellar_manual_page("${QUELLAR_MAN_SOURCES}/${page}" "${QUELLAR_MAN_WORK}/${page}"
    "${QUELLAR_DATADIR}/quellar/")
  list(APPEND pages "${QUELLAR_MAN_WORK}/${page}")
endforeach()
file(INSTALL DESTINATION "${QUELLAR_MANDIR}/man1" TYPE FILE FILES ${pages})
