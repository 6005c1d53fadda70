# A manual page as installed: the source from man/ with the folder of the
# bundled daily indices where this installation keeps them in place of the
# default folder the sources name, so that its paths and examples work as
# printed. DATA_DIR is that folder as the page writes it, ending in its
# separator: /usr/share/quellar/, or quellar-1.0-windows-x86_64\edata\e.
#
# Included, it defines quellar_manual_page(SOURCE OUTPUT DATA_DIR); run as
# cmake -DSOURCE=... -DOUTPUT=... -DDATA_DIR=... -P manual_page.cmake, it
# makes that one page.

function(quellar_manual_page source output data_dir)
  file(READ "${source}" text)
  string(REPLACE "/usr/local/share/quellar/" "${data_dir}" text "${text}")
  file(WRITE "${output}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quellar_manual_page("${SOURCE}" "${OUTPUT}" "${DATA_DIR}")
endif()
