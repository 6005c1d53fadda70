# A manual page as installed: the source from man/ with the folder of the
# bundled daily indices where this installation keeps them in place of the
# default folder the sources name, so that its paths and examples work as
# printed. DATA_DIR is that folder as the page writes it, ending in its
# separator: /usr/share/quellar/, or quellar-1.0-windows-x86_64\edata\e.
# A page for the Windows zip (WINDOWS true) starts by setting the register
# `windows` to 1, which picks the page's cmd.exe examples and its footer;
# elsewhere the register is unset and reads 0.
#
# Included, it defines quellar_manual_page(SOURCE OUTPUT DATA_DIR [WINDOWS]);
# run as cmake -DSOURCE=... -DOUTPUT=... -DDATA_DIR=... [-DWINDOWS=ON]
# -P manual_page.cmake, it makes that one page.

function(quellar_manual_page source output data_dir)
  file(READ "${source}" text)
  string(REPLACE "/usr/local/share/quellar/" "${data_dir}" text "${text}")
  if(ARGV3)
    string(PREPEND text ".nr windows 1\n")
  endif()
  file(WRITE "${output}" "${text}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  quellar_manual_page("${SOURCE}" "${OUTPUT}" "${DATA_DIR}" "${WINDOWS}")
endif()
