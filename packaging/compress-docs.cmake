# Run by cpack on the staged files of the Debian package, before it packs
# them: Debian keeps manual pages and the changelog gzip-compressed, without
# a timestamp in the header, so that two packages of one tree are the same.
file(GLOB_RECURSE pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1")
file(GLOB docdir LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/doc/quellar")
if(NOT pages OR NOT docdir)
  message(FATAL_ERROR "no manual pages or no documentation folder under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
file(COPY_FILE "${CPACK_QUELLAR_CHANGELOG}" "${docdir}/changelog")
foreach(file ${pages} "${docdir}/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
